#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

#include <memory>

#include "platform/aliasfile.h"
#include "platform/dberror.h"
#include "platform/fielddef.h"

class QTimer;

namespace nv {

class TDataSet;
class TServerSession;

// The application id the suite writes into the header of every SQLite database
// it creates ("NvDP"), by which Open knows the file as one of the suite's.
inline constexpr int kApplicationId = 0x4E764450;

// One connection to a database: the SQLite file "database.sqlite" in the directory
// that an alias names (or in a directory given directly), or a database on a
// PostgreSQL server when the alias (or the location given) is a server address
// (see TServerAddress). Opening never creates a missing file; CreateDatabase does
// that explicitly. Every SQLite connection has foreign keys on, WAL journaling
// and a busy timeout, so the programs share a database.
//
// On a server the statements the programs write for the embedded engine are
// translated (serverdialect.h), the busy timeout is the server's lock timeout,
// an edit holds a lock on its row (LockRow), and the tables other clients change
// are reported (TablesChanged): the open data sets over them read their rows
// again, as the programs' grids follow their own changes.
// The data sets opened on a database register with it and are closed with it.
//
// A server connection that breaks (the server stops, the network goes away) is
// a state of the database, not an error of each call: the first statement
// that finds it broken marks it lost, and the first call that fails in that
// state tells the user once, for the whole process while the server is out
// of reach (one box naming the server, the database and the reason). Every
// call fails with EConnectionLost, which the programs pass over, until the
// connection is made again: on the next call (at most every second) and on a
// timer. The new connection listens again, takes up the attached schemas, and
// the open data sets read their rows again; an edit keeps what was typed, and
// its post first checks that no one changed the row meanwhile.
class TDatabase : public QObject {
  Q_OBJECT

 public:
  explicit TDatabase(QObject* parent = nullptr);
  ~TDatabase() override;

  // The name the program knows this connection by ("CurrentNorvDataBase").
  const QString& DatabaseName() const { return database_name_; }
  void SetDatabaseName(const QString& name) { database_name_ = name; }
  // The alias the connection opens; changing it closes an open connection first.
  const QString& AliasName() const { return alias_name_; }
  void SetAliasName(const QString& alias);
  // A database directory (or server address) given without an alias (clears
  // the alias).
  const QString& Directory() const { return directory_; }
  void SetDirectory(const QString& directory);
  // The alias file used to resolve aliases (the standard one unless set).
  const TAliasFile& AliasFile() const { return alias_file_; }
  void SetAliasFile(const TAliasFile& file) { alias_file_ = file; }
  // Milliseconds a statement waits for another connection's lock (the default
  // timeout when the database was made).
  int BusyTimeout() const { return busy_timeout_; }
  void SetBusyTimeout(int milliseconds) { busy_timeout_ = milliseconds; }
  // The timeout of databases made from now on, for the whole process (5000).
  static int DefaultBusyTimeout();
  static void SetDefaultBusyTimeout(int milliseconds);

  // Connects. Throws EDBEngineError: ecUnknownAlias (the alias file does not name
  // the alias, or its server address is refused), ecTablesMissing (no database
  // file there, or not a database of the suite; no server, database or schema
  // there), ecDatabaseLocked (another connection holds it), ecGeneralSql
  // otherwise. A database file or folder the user may not write opens read-only
  // (see ReadOnly); in a read-only folder, without its log when the log is empty.
  // A SQLite file is read before anything is written to it: it must carry
  // kApplicationId, or, made by the suite before it marked its files, hold the
  // tables of the measurements or the analysis database (it is marked then,
  // when it can be written); a refused file is left as it was.
  void Open();
  // Closes every registered data set, then the connection.
  void Close();
  bool Connected() const { return connected_; }
  // The connection reads only (the file or its folder may not be written): the
  // programs show it in their captions and disable their editing commands, as
  // every write would be refused. False while not connected.
  bool ReadOnly() const { return read_only_; }
  // Whether rows of the table may be written: always on a writable connection;
  // on a read-only one only when the connection keeps a temporary table of that
  // name, which statements reach in place of the database's own (a scratch list
  // a program keeps while it shows a read-only database).
  bool CanWrite(const QString& table) const;
  // A program's window caption on this database: its title, or, while the
  // connection only reads, "<alias> (read-only) — <title>".
  QString Caption(const QString& title) const;
  // The database file in use (valid while connected); the server address on a
  // server.
  const QString& FileName() const { return file_name_; }
  // Connected to a database server.
  bool IsServer() const { return session_ != nullptr; }
  // The server connection is lost (see above); false otherwise.
  bool Lost() const { return lost_; }
  // Connects a lost server connection again now; true when connected.
  bool Reconnect();
  // The message of a lost connection to the server of an address.
  static QString LostMessage(const QString& location, const QString& reason);
  // True when the location (a directory or an alias's path) is a server address.
  static bool IsServerLocation(const QString& location);

  // Transactions. StartTransaction inside a transaction is a programming error.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;

  // Runs one statement with positional ("?") or named (":Name", by the order of
  // params) values bound; returns the rows it changed. Throws EDBEngineError.
  int Execute(const QString& sql, const QVariantList& params = {});
  // The first column of the first row, or a null value when there is no row.
  QVariant ExecuteScalar(const QString& sql, const QVariantList& params = {});
  // Runs a statement and returns the query positioned before its first row.
  QSqlQuery Run(const QString& sql, const QVariantList& params = {});
  // Prepares a statement to run many times with values bound by position
  // (QSqlQuery::bindValue, exec); on a server it is translated first. Throws
  // EDBEngineError.
  QSqlQuery Prepare(const QString& sql);
  // The engine error of a statement of this connection that failed, as Execute
  // and Run throw it: a write SQLite reports as an I/O error where the system
  // says the disk is full (or the file may grow no further) is a full disk
  // (SQLite's result 13).
  EDBEngineError StatementError(const QSqlError& error, const QString& sql) const;
  // A statement as this connection's engine runs it (translated on a server).
  QString EngineSql(const QString& sql);
  // After a statement of the layer failed with error: throws EConnectionLost
  // when it failed because the server connection broke (see above).
  void ThrowIfLost(const QSqlError& error);
  // Runs a query prepared with EngineSql; false on failure (the query's error).
  // A failed statement inside a transaction is undone alone, on either engine.
  bool ExecQuery(QSqlQuery& q);

  // The user tables (never SQLite's own), in name order.
  QStringList TableNames() const;
  // The table's name as stored when a table of that name (any letter case) exists.
  QString FindTable(const QString& name) const;
  std::vector<TFieldDef> TableFields(const QString& table) const;
  // The result columns of a SELECT without running it (declared types where a
  // column is a plain table column).
  std::vector<TFieldDef> StatementFields(const QString& sql) const;
  // Makes the database of another alias readable in statements as schema.table
  // (read-only). The schema name must be a plain identifier.
  void AttachAlias(const QString& alias, const QString& schema);
  void DetachAlias(const QString& schema);

  QSqlDatabase Connection() const;
  const std::vector<TDataSet*>& DataSets() const { return data_sets_; }
  void CloseDataSets();

  // What identifies a row of a table for edits: "rowid" for SQLite, the key
  // column on a server (or "ctid" for a table without a one-column key).
  QString RowKey(const QString& table);
  // The expression that orders a text column without regard to letter case.
  QString NoCaseOrder(const QString& column) const;
  // The expression that folds a text for comparisons without case.
  QString FoldSql(const QString& expr) const;
  // The tables a statement reads or writes (on a server; empty for SQLite).
  QStringList StatementTables(const QString& sql);

  // Row locks of edits on a server (on SQLite no-ops that always succeed):
  // LockRow holds the row of the table for this connection; it throws the busy
  // error (MakeBusyError, naming the user) when another client holds it.
  // UnlockRow frees it again. RefuseIfHeld throws the same error when another
  // client's open transaction holds the row.
  void LockRow(const QString& table, const QVariant& key);
  void UnlockRow(const QString& table, const QVariant& key);
  void RefuseIfHeld(const QString& table, const QString& keyColumn, const QVariant& key);
  // After a row was written with a key of its own: on a server the table's
  // key sequence continues after the largest key.
  void KeepKeyAhead(const QString& table);
  // The user who last changed the table as the server reported it, or empty.
  QString LastChangedBy(const QString& table) const;
  // Reads the server's change notifications that arrived and lets the data sets
  // over the changed tables read their rows again now (an edit checks this way
  // that it starts from the newest row).
  void ApplyServerChanges();
  // Takes in the notifications that statements brought along (they are applied
  // in the next turn of the event loop). Every statement of the layer calls it.
  void PollServer();

  // The database file of a directory.
  static QString DatabaseFile(const QString& directory);
  // True when the location holds a database: the file of a directory, tables in
  // the schema of a server address. False when it cannot be reached.
  static bool LocationHoldsDatabase(const QString& location);
  // The number of tables in the schema of a server address, 0 while the schema
  // does not exist. Throws EDBEngineError when the server's database cannot be
  // reached.
  static int ServerTableCount(const QString& location);
  // Creates an empty database file in an existing directory with the connection
  // settings in force. Throws EDBEngineError when the file exists or cannot be made.
  // For a server address: the schema is made when missing; it must hold no tables.
  static void CreateDatabase(const QString& directory);
  // Creates the database of an existing directory and lets buildSchema fill it.
  // It is built in a scratch folder inside the directory and renamed into place
  // only when complete, so a failure leaves nothing and no program ever opens a
  // half-made database; an existing database is never replaced (EDBEngineError).
  // For a server address (the server's database must exist) the schema is built
  // in one transaction, so a failure leaves nothing either; a schema that holds
  // tables is never built into (EDBEngineError).
  static void CreateDatabase(const QString& directory, const std::function<void(TDatabase&)>& buildSchema);
  // A SQL identifier in double quotes (quotes inside doubled).
  static QString QuoteIdentifier(const QString& name);

 signals:
  // Other clients of the server changed these tables (as spelled here). The open
  // data sets over them have read their rows again when it is emitted.
  void TablesChanged(const QStringList& tables);

 private:
  friend class TDataSet;
  void RegisterDataSet(TDataSet* dataSet);
  void UnregisterDataSet(TDataSet* dataSet);
  QString ResolveLocation() const;
  QString ResolveFile() const;
  void Connect(const QString& file, const char* mode);
  void ConnectServer(const QString& location);
  void ConfigureConnection();
  void Mark();
  [[noreturn]] void Fail(const QSqlError& error, const QString& sql) const;
  QSqlQuery RunServer(const QString& sql, const QVariantList& params, bool retry);
  void DispatchServerChanges(const QStringList& tables);
  // The lost state: the server session, connected again first when lost
  // (else EConnectionLost); the handler of a connection found broken; the
  // state left on reconnection or close.
  TServerSession& Server() const;
  QString ConnectionBroke(const QString& reason, bool duringCall);
  void LeaveLostState();
  void WireSession();
  void RefreshAfterReconnect();

  QString database_name_;
  QString alias_name_;
  QString directory_;
  QString file_name_;
  QString connection_name_;
  TAliasFile alias_file_;
  int busy_timeout_;
  bool connected_ = false;
  bool read_only_ = false;
  std::vector<TDataSet*> data_sets_;
  std::unique_ptr<TServerSession> session_;
  bool lost_ = false;
  QString lost_message_;
  QString server_key_;  // the server and database, for the one box a process
  std::unique_ptr<QTimer> reconnect_timer_;
  QElapsedTimer last_attempt_;
};

// A transaction for one multi-row change: BEGIN, or a savepoint when the database
// is already in a transaction; rolled back unless Commit is called.
class TTransaction {
 public:
  explicit TTransaction(TDatabase& database);
  ~TTransaction();
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;
  void Commit();

 private:
  TDatabase& database_;
  QString savepoint_;
  bool done_ = false;
};

}  // namespace nv
