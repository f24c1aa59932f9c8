#pragma once
// The alias of a new database (either kind): the checks that come before
// anything is made, shared by the new-database commands of the programs.
#include <QString>
#include <stdexcept>

namespace nv {

class TAliasFile;

// Why a new database was refused before anything was made. The message is the
// text the user is shown.
enum class TNewDatabaseRefusal {
  InvalidAlias,         // empty alias name or one the alias file refuses
  AliasExists,          // another alias has that name
  DirectoryNotCreated,  // the directory is missing and cannot be made
  DatabaseExists,       // the directory already holds a database
};

class ENewDatabaseError : public std::runtime_error {
 public:
  ENewDatabaseError(TNewDatabaseRefusal refusal, const QString& message);
  TNewDatabaseRefusal Refusal() const { return refusal_; }
  QString Message() const { return QString::fromStdString(what()); }

 private:
  TNewDatabaseRefusal refusal_;
};

// True when the directory holds a database file (of any content), or the server
// address names a schema that holds tables.
bool DirectoryHoldsDatabase(const QString& directory);
// The refusal of new tables where a database is already: for a folder, or in
// the words of a server address (its schema and database).
QString DatabaseExistsMessage(const QString& directory);

// Adds the alias (user scope) of a new database: makes the directory when it
// is missing (a server address names a database that must exist on the
// server) and, with refuseDatabase, refuses a directory that already holds a
// database. Returns the location the alias names (a folder made absolute).
// Throws ENewDatabaseError for a refusal (nothing made), EAliasError when the
// alias file cannot be written.
QString AddNewDatabaseAlias(const TAliasFile& aliases, const QString& directory, const QString& alias,
                            bool refuseDatabase);

}  // namespace nv
