#pragma once
#include <cstdint>

// The alias utility library an installer loads to prepare the suite's databases:
// seven plain C exports, looked up by name. Texts are zero-terminated UTF-8; field
// numbers count a table's columns from 1 in declared order; every result is one
// byte, 1 for success. Each failure is also written as one line, with its
// caption, to standard error (an installer has no window to show a box in).
// No export creates a database.
extern "C" {
// 1 when the database engine (SQLite) can open a database; 0, silently, else.
__attribute__((visibility("default"))) unsigned char CheckBDEInstalled();
// Adds the alias (name, directory) to the machine-scope alias file, or changes the
// directory of the alias of that name, keeping its spelling and place. The same
// as AddAliasOfKind(name, "SQLITE", directory).
__attribute__((visibility("default"))) unsigned char AddAlias(const char* name, const char* directory);
// Adds or changes an alias of a kind: "SQLITE" (any letter case) with the folder
// of the database file, or "POSTGRESQL" with the server address of a database,
// postgresql://[user@]host[:port]/database[?schema=name] (see the README). An
// address with a password is refused: the server's password file holds it.
__attribute__((visibility("default"))) unsigned char AddAliasOfKind(const char* name, const char* kind,
                                                                    const char* location);
// Sets one field of the first record (lowest rowid; on a server the lowest key)
// of a table of the database of the alias. The table name may end with ".DB";
// its case does not matter.
__attribute__((visibility("default"))) unsigned char SetFieldValue(const char* database, const char* table,
                                                                   uint16_t field, const char* value);
// Sets two fields of the first record; a refused field is reported and the other
// is still written.
__attribute__((visibility("default"))) unsigned char SetFieldsValues(const char* database, const char* table,
                                                                     uint16_t field1, const char* value1,
                                                                     uint16_t field2, const char* value2);
// Sets a field and a memo field (stored as text) of the first record.
__attribute__((visibility("default"))) unsigned char SetNormalAndBlobFieldValues(
    const char* database, const char* table, uint16_t field, const char* value, uint16_t blobField,
    const char* text);
// Stores the network directory in the alias file "aliases.conf" of the folder.
// Gives 0 in every case (installers rely on it); a failure is reported.
__attribute__((visibility("default"))) unsigned char SetNETDIR(const char* folder,
                                                               const char* networkDirectory);
}
