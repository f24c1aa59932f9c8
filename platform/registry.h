#pragma once
#include <QByteArray>
#include <QString>

namespace nv {

// The settings store in place of the registry: one INI file a scope,
// "Zentrik/Norv Data Processor Advanced.ini", under $XDG_CONFIG_HOME for the
// user's values and under the first folder of $XDG_CONFIG_DIRS that holds it
// (else the first) for the machine's installed defaults. Every call opens the
// file afresh, so the programs see each other's writes.
//
// Keys are paths of names joined by "\" ("Software\Zentrik\Norv Data Processor
// Advanced\Filters"); key and value names compare without regard to case. A key
// exists once created, also while it holds no value. Values are strings or
// binary.
//
// Every routine is a state routine of the library error state
// (syslib/liberror.h) under its own name: 0 on success; 103 with the key path
// when the key does not exist; 104 with "key\value" when the value does not
// exist or cannot be written; 105 with "key\value" when it has the other type;
// 2 with a description when a key cannot be created or deleted.

enum class TRegRoot { CurrentUser, LocalMachine };

// The INI file of a scope.
QString RegistryFile(TRegRoot root);
// Puts a scope's folder elsewhere (tests); an empty folder restores the XDG one.
void SetRegistryFolder(TRegRoot root, const QString& folder);

// Creates the key and every missing key above it; an existing key is success.
void CreateRegKey(TRegRoot root, const QString& key);
// Deletes a key that has no subkeys, with its values.
void DeleteRegKey(TRegRoot root, const QString& key);
// Whether the value exists (code 0 either way; 103 and false without the key).
bool RegValueExists(TRegRoot root, const QString& key, const QString& value);
void DeleteRegValue(TRegRoot root, const QString& key, const QString& value);
// The string value, or defaultText on any failure.
QString ReadRegString(TRegRoot root, const QString& key, const QString& value, const QString& defaultText);
// Stores a string value under an existing key; a missing key is not created.
bool WriteRegString(TRegRoot root, const QString& key, const QString& value, const QString& text);
// The bytes of a binary value; empty on failure and for a value of 0 bytes
// (LibErrorCode tells them apart).
QByteArray ReadRegBinary(TRegRoot root, const QString& key, const QString& value);
// Stores a binary value under an existing key; a missing key is not created.
bool WriteRegBinary(TRegRoot root, const QString& key, const QString& value, const QByteArray& data);

// Whether the key exists; leaves the error state alone.
bool RegKeyExists(TRegRoot root, const QString& key);

}  // namespace nv
