#pragma once
#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "platform/fielddef.h"
#include "platform/serveraddress.h"
#include "platform/serverdialect.h"

class QSocketNotifier;
struct pg_conn;
struct pg_result;

namespace nv {

// What a connection to a PostgreSQL server adds to the Qt connection: the names
// of its schema (read from the server's catalog, for statements and field
// definitions), the translation of statements, the change notifications of the
// other clients and the record locks of edits.
//
// Every table made through the session gets a trigger that notifies the channel
// "nv_change" after each statement that changes it, with "schema.table<TAB>user"
// as payload; the session listens to it and reports the tables others changed
// (TablesChanged), once per turn of the event loop.
//
// Record locks are the server's advisory locks, held by the session from the
// start of an edit to its post or cancel: a second client's edit of the same row
// fails at once, and the holder's user name is read from the server.
class TServerSession : public QObject {
  Q_OBJECT

 public:
  // db is open on the server; the session lives no longer than the connection.
  TServerSession(const QSqlDatabase& db, const TServerAddress& address);
  ~TServerSession() override;

  // Search path, lock timeout, the change channel. Throws EDBEngineError,
  // with the rights message (NoRightsMessage) when the user may not use the
  // schema.
  void Configure(int lockTimeoutMs);

  // The connection to the server broke (the server stopped, the network went
  // away): the library reports it on the handle, and every statement fails.
  bool Broken() const;
  // Told when a statement or the change channel finds the connection broken,
  // with the library's reason; duringCall is false for the change channel,
  // whose notifications are then dropped. During a call the handler returns
  // the message that the call then throws as EConnectionLost.
  // Stops reading the change channel (of a broken connection).
  void StopListening();
  using TLostHandler = std::function<QString(const QString& reason, bool duringCall)>;
  void SetLostHandler(TLostHandler handler) { lost_handler_ = std::move(handler); }
  // The schemas made readable under other names (Attach), in order, to take
  // up on a new connection.
  std::vector<std::pair<QString, QString>> Attachments() const;

  const TServerAddress& Address() const { return address_; }
  const TServerNames& Names();
  // Reads the names again (after a change of the tables).
  void ReloadNames();
  // The statement for the server (kept per text until the names change).
  TServerStatement Translate(const QString& sql);

  // The tables of the connection's schema, in the order of their names' bytes.
  QStringList TableNames();
  // The table of that name (any letter case) in the temporary or the own schema,
  // as the server spells it; empty when there is none.
  QString FindTable(const QString& name);
  bool IsTemporary(const QString& table);
  std::vector<TFieldDef> TableFields(const QString& table);
  // The result columns of a translated statement, found without running it.
  std::vector<TFieldDef> StatementFields(const QString& sql);
  // The column that identifies a row of the table for edits: its key when the
  // key is one column, else the row's place ("ctid", which changes with an
  // update, so an update reads it back).
  QString RowKey(const QString& table);

  bool InTransaction() const;
  // Inside a transaction a failed statement would leave the whole transaction
  // refusing every further statement; the embedded engine undoes the statement
  // alone. BeginStatement sets a savepoint there (true when it did), and
  // EndStatement releases it, or first rolls back to it after a failure.
  bool BeginStatement();
  void EndStatement(bool savepoint, bool ok);
  bool ReadOnly();
  // Makes another schema of the same database readable under a name.
  void Attach(const QString& name, const QString& schema);
  void Detach(const QString& name);

  // Sets up a schema for tables made by the suite: the 0/1 domain nv_boolean and
  // the change-notifying function. Idempotent.
  void PrepareSchemaForTables();
  // Gives a table the change trigger.
  void AddChangeTrigger(const QString& table);
  // Keeps the declared lengths of a new table's text columns as their comments.
  void KeepTextSizes(const QString& table, const std::vector<std::pair<QString, int>>& sizes);
  // After a write that may have given the table's generated key a value of its
  // own: the key's sequence continues after the largest key, so keys are never
  // handed out twice (as on the embedded engine). No-op for a statement that
  // does not name the key.
  void KeepKeyAhead(const QString& table, const QStringList& columns = {});

  // Record locks. LockRow returns an empty text when the lock is held now, else
  // the user name of the session that holds it (or "another user").
  QString LockRow(const QString& table, const QVariant& key);
  void UnlockRow(const QString& table, const QVariant& key);
  // The user of the session whose open transaction holds the row (by its xmax),
  // or "another user".
  QString RowHolder(const QString& table, const QString& keyColumn, const QVariant& key);
  // The user who last changed the table as the notifications tell, or empty.
  QString LastChangedBy(const QString& table) const;

  // Reads the notifications that arrived, without waiting; readSocket also reads
  // what the socket holds (else only what earlier statements brought in).
  void Poll(bool readSocket);
  // The tables other clients changed since the last call (as spelled here).
  QStringList TakeChangedTables();

 signals:
  // Other clients changed these tables (of this schema or an attached one).
  void TablesChanged(const QStringList& tables);

 private:
  struct TTableInfo;
  pg_conn* Conn() const;
  // Runs an internal statement with text values; throws EDBEngineError.
  std::vector<QStringList> Query(const QString& sql, const QStringList& values = {});
  void LoadNames();
  const TTableInfo* Table(const QString& name);
  unsigned TableOid(const QString& table);
  void Deliver();
  [[noreturn]] void FailQuery(pg_result* result, const QString& what, const QString& sql);

  QSqlDatabase db_;
  TServerAddress address_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool names_loaded_ = false;
  TServerNames names_;
  QHash<QString, std::shared_ptr<TTableInfo>> tables_;  // case-folded "schema.table" and "table" (own/temp)
  QHash<QString, TServerStatement> translations_;
  QHash<QString, QString> last_changed_by_;  // case-folded table -> user
  QStringList changed_;
  bool delivery_pending_ = false;
  bool schema_prepared_ = false;
  int backend_pid_ = 0;
  TLostHandler lost_handler_;
};

// The refusal of a login that may not use the schema of the database.
QString NoRightsMessage(const QString& schema, const QString& database);

}  // namespace nv
