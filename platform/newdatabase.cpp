/*
 * Vets the name and location of a new database, then records its alias. AddNewDatabaseAlias tests
 * the name, makes the folder if need be, looks for existing tables through DirectoryHoldsDatabase
 * and writes the alias last, so a refusal leaves the alias file as it was. A refusal travels as an
 * ENewDatabaseError that carries both the reason code and the text for the user.
 */
#include "platform/newdatabase.h"

#include <QDir>
#include <QFileInfo>

#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/serveraddress.h"

namespace nv {

ENewDatabaseError::ENewDatabaseError(TNewDatabaseRefusal refusal, const QString& message)
    : std::runtime_error(message.toStdString()), refusal_(refusal) {}

bool DirectoryHoldsDatabase(const QString& directory) { return TDatabase::LocationHoldsDatabase(directory); }

QString DatabaseExistsMessage(const QString& directory) {
  TServerAddress address;
  // A server location that does not parse falls through to the folder wording. The port is added
  // only when positive: host db1 with port 5433 reads db1:5433.
  if (TDatabase::IsServerLocation(directory) && TServerAddress::Parse(directory, &address))
    return QStringLiteral(
               "The schema \"%1\" of the database \"%2\" on the server %3 holds tables already. Choose the "
               "option 'Create new Alias only' to use them, or name another schema.")
        .arg(address.Schema(), address.database,
             address.host + (address.port > 0 ? QStringLiteral(":%1").arg(address.port) : QString()));
  return QStringLiteral(
      "Database is detected in the spesified directory. Please select other directory or choose "
      "the option 'Create new Alias only'\n\nIf you want to share the Database tables you must "
      "set Network Directory in Options dialog.");
}

QString AddNewDatabaseAlias(const TAliasFile& aliases, const QString& directory, const QString& alias,
                            bool refuseDatabase) {
  if (!TAliasFile::IsValidAliasName(alias))
    throw ENewDatabaseError(
        TNewDatabaseRefusal::InvalidAlias,
        QStringLiteral(
            "Null or invalid alias name. Invalid characters include a colon ':' and backslash ''."));
  if (aliases.Exists(alias))
    throw ENewDatabaseError(TNewDatabaseRefusal::AliasExists,
                            QStringLiteral("Another alias with the same name already exists."));
  const bool server = TDatabase::IsServerLocation(directory);
  // A server address must skip this step, or mkpath would treat it as a local folder to make.
  // mkpath also makes missing parents, and fails when a plain file holds the name.
  if (!server && !QFileInfo(directory).isDir() && !QDir().mkpath(directory))
    throw ENewDatabaseError(TNewDatabaseRefusal::DirectoryNotCreated,
                            QStringLiteral("Directory is not created."));
  if (refuseDatabase && DirectoryHoldsDatabase(directory))
    throw ENewDatabaseError(TNewDatabaseRefusal::DatabaseExists, DatabaseExistsMessage(directory));
  const QString path = server ? directory : QDir(directory).absolutePath();
  // aliases is const, so the write goes through a temporary copy of it.
  TAliasFile(aliases).SetAlias(alias, path, TAliasScope::User);
  return path;
}

}  // namespace nv
