#pragma once
#include <QString>

namespace nv {

// A database on a PostgreSQL server, as an alias names it. Its text form is
//   postgresql://[user@][host][:port]/database[?schema=name][&sslmode=mode]
// with each part percent-encoded where needed: a host that is a socket folder is
// written %2Fpath%2Fto%2Ffolder. An empty host is the server's local socket, port 0
// the default port, an empty schema "public". A password is never part of an
// address: the client library reads it from the user's password file (~/.pgpass,
// or the file PGPASSFILE names). Needs QtCore only.
struct TServerAddress {
  QString host;
  int port = 0;
  QString database;
  QString user;
  QString schema;   // the tables' schema inside the database; empty: "public"
  QString sslmode;  // the client library's sslmode, empty for its default

  QString Schema() const { return schema.isEmpty() ? QStringLiteral("public") : schema; }
  // The text form (always "postgresql://...").
  QString Text() const;
  // The same database of the same server, whatever its schema.
  bool SameDatabase(const TServerAddress& other) const;

  // True when the text starts like a server address ("postgresql://" or
  // "postgres://", any letter case): such a text never names a folder.
  static bool IsServerText(const QString& text);
  // Reads an address; false with the reason in *error when the text is not one,
  // names no database, holds a password or a parameter other than schema and
  // sslmode, or a port outside 1..65535.
  static bool Parse(const QString& text, TServerAddress* address, QString* error = nullptr);
};

}  // namespace nv
