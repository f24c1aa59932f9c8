/*
 * Works on the PostgreSQL connection of a Qt database through libpq: it reads the catalog,
 * translates and describes statements, locks rows and reports the changes other sessions make.
 * Configure comes first, since it checks the schema, sets the search path and starts listening.
 * The catalog is read on first need into a cache of names, tables and translations; ReloadNames
 * marks that cache stale and the next lookup rebuilds it. Triggers put on the tables send a
 * notification for each writing statement, which Poll collects and Deliver hands on as one signal
 * from the event loop. Query serves most internal statements and turns a failure into an
 * exception.
 */
#include "platform/serversession.h"

#include <libpq-fe.h>

#include <QSocketNotifier>
#include <QSqlDriver>
#include <QSqlError>

#include "platform/dberror.h"

namespace nv {

namespace {

// Configure listens on this channel and the trigger function notifies on it, so both take the name
// from here.
const char kChannel[] = "nv_change";
// Stands in for the holder's name when a row is refused but the server no longer shows who holds
// it.
const char kAnotherUser[] = "another user";

// Doubling inner quotes keeps the whole text one identifier: a"b becomes "a""b".
QString Quote(const QString& name) {
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A text array literal for a bound value.
QString ArrayLiteral(const QStringList& items) {
  QStringList quoted;
  for (QString item : items) {
    // Backslashes go first; the other way round, the ones put before quotes would be doubled too.
    // The items x and a"b give {"x","a\"b"}.
    item.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    item.replace(QLatin1Char('"'), QLatin1String("\\\""));
    quoted << QLatin1Char('"') + item + QLatin1Char('"');
  }
  return QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}');
}

// The declared type that the field kinds are read from (see fielddef.h).
QString DeclaredType(const QString& format, const QString& typeName, bool domain, bool generated,
                     const QString& comment) {
  if (domain && typeName == QLatin1String("nv_boolean")) return QStringLiteral("BOOLEAN");
  if (domain && typeName == QLatin1String("nv_date")) return QStringLiteral("DATE");
  struct TRule {
    const char* prefix;
    const char* declared;
  };
  // The first matching prefix wins, so "timestamp" must stand before "time": "timestamp without
  // time zone" begins with both.
  static const TRule rules[] = {
      {"smallint", "SMALLINT"}, {"bigint", "BIGINT"},       {"double precision", "FLOAT"},
      {"real", "REAL"},         {"numeric", "NUMERIC"},     {"text", "TEXT"},
      {"date", "DATE"},         {"timestamp", "TIMESTAMP"}, {"time", "TIME"},
      {"boolean", "BOOLEAN"},   {"bytea", "BLOB"},
  };
  // An integer the server numbers itself is told apart from a plain one here, so that the key test
  // in LoadNames can see the difference.
  if (format == QLatin1String("integer"))
    return generated ? QStringLiteral("INTEGER") : QStringLiteral("INT4");
  // A column without a length of its own takes the one KeepTextSizes left in its comment, such as
  // VARCHAR(40).
  if (format == QLatin1String("character varying") && !comment.isEmpty()) return comment;
  // The 17 letters of "character varying" are cut off, so "character varying(40)" becomes
  // VARCHAR(40). This test must precede the one for "character", which would match as well and
  // give "CHAR varying(40)".
  if (format.startsWith(QLatin1String("character varying")))
    return QStringLiteral("VARCHAR") + format.mid(17);
  if (format.startsWith(QLatin1String("character"))) return QStringLiteral("CHAR") + format.mid(9);
  for (const TRule& rule : rules)
    if (format.startsWith(QLatin1String(rule.prefix))) return QLatin1String(rule.declared);
  return format.toUpper();
}

// Advisory locks take a signed 32-bit number, so the mask keeps 31 bits and the result is never
// negative. A whole number keeps its low bits (5 stays 5, and 2147483653 gives 5 too); other keys
// go through a hash of their text.
unsigned KeyOf(const QVariant& key) {
  bool ok = false;
  const qlonglong number = key.toLongLong(&ok);
  return static_cast<unsigned>((ok ? static_cast<quint64>(number) : qHash(key.toString())) & 0x7fffffffu);
}

// Replaces libpq's own processor, which prints notices to stderr.
void IgnoreNotice(void*, const char*) {}

}  // namespace

// What LoadNames learned of one table or view. fields and attnums run in parallel; the numbers are
// kept because a dropped column leaves a gap, so a position in fields is not the server's column
// number. rowKey is the only primary key column, or "ctid" when there is none or the key has
// several.
struct TServerSession::TTableInfo {
  QString schema;
  QString name;
  unsigned oid = 0;
  bool temporary = false;
  std::vector<TFieldDef> fields;
  std::vector<int> attnums;
  QString rowKey;
};

TServerSession::TServerSession(const QSqlDatabase& db, const TServerAddress& address)
    : db_(db), address_(address) {
  // The database must be open already: Conn throws if the driver has no handle. The process id is
  // kept so that Poll can tell this session's own notifications from those of others.
  pg_conn* conn = Conn();
  PQsetNoticeProcessor(conn, &IgnoreNotice, nullptr);
  backend_pid_ = PQbackendPID(conn);
  names_.schema = address_.Schema();
}

TServerSession::~TServerSession() = default;

// Asks the driver each time instead of keeping the pointer. The type name is checked first because
// the cast below reads the variant's raw storage.
pg_conn* TServerSession::Conn() const {
  const QVariant handle = db_.driver() ? db_.driver()->handle() : QVariant();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "pg_conn*") != 0)
    throw EDatabaseError(QStringLiteral("The database driver gives no server connection."));
  return *static_cast<pg_conn* const*>(handle.constData());
}

// Runs one statement with its values bound as text to $1, $2 and so on, and returns all rows as
// text. A statement without a result set gives an empty list.
std::vector<QStringList> TServerSession::Query(const QString& sql, const QStringList& values) {
  std::vector<QByteArray> bytes;
  // These pointers lead into the byte arrays above, which must stay alive and unchanged until the
  // call returns.
  std::vector<const char*> params;
  for (const QString& v : values) bytes.push_back(v.toUtf8());
  for (const QByteArray& b : bytes) params.push_back(b.constData());
  PGresult* result = PQexecParams(Conn(), sql.toUtf8().constData(), static_cast<int>(params.size()), nullptr,
                                  params.data(), nullptr, nullptr, 0);
  // FailQuery frees the result and throws, so the code after the test has a good result to read
  // and to clear.
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
    FailQuery(result, QStringLiteral("QPSQL: internal statement"), sql);
  std::vector<QStringList> rows;
  for (int r = 0; r < PQntuples(result); ++r) {
    QStringList row;
    // An SQL NULL becomes a null string, which isEmpty() does not tell from an empty text.
    for (int c = 0; c < PQnfields(result); ++c)
      row << (PQgetisnull(result, r, c) ? QString() : QString::fromUtf8(PQgetvalue(result, r, c)));
    rows.push_back(row);
  }
  PQclear(result);
  return rows;
}

// Takes over the result, and leaves only by throwing. The state and the text are copied before
// PQclear because they point into the result. With the connection gone and a handler set, the
// handler gets the text and what it returns goes into EConnectionLost; otherwise the error carries
// the first 200 characters of the statement.
void TServerSession::FailQuery(PGresult* result, const QString& what, const QString& sql) {
  const char* field = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const QString state = QString::fromLatin1(field ? field : "");
  const QString text = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
  PQclear(result);
  if (Broken() && lost_handler_) throw EConnectionLost(lost_handler_(text, true));
  const QSqlError error(what, text, QSqlError::StatementError, state);
  throw MakeEngineError(error, {sql.left(200)});
}

// Makes the same checks as Conn but answers instead of throwing, so it can be asked while an error
// is being handled. A missing handle counts as broken.
bool TServerSession::Broken() const {
  const QVariant handle = db_.driver() ? db_.driver()->handle() : QVariant();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "pg_conn*") != 0) return true;
  pg_conn* conn = *static_cast<pg_conn* const*>(handle.constData());
  return conn == nullptr || PQstatus(conn) == CONNECTION_BAD;
}

void TServerSession::StopListening() {
  if (!notifier_) return;
  // This may run inside the notifier's own signal.
  notifier_->setEnabled(false);
  // Ownership passes to the event loop, which deletes the notifier later. The pointer is empty
  // from here on, so a second call returns at once.
  notifier_.release()->deleteLater();
}

// The hash has no order and holds case-folded names, so the list supplies both the order and the
// spelling.
std::vector<std::pair<QString, QString>> TServerSession::Attachments() const {
  std::vector<std::pair<QString, QString>> attachments;
  for (const QString& name : names_.attachOrder)
    attachments.emplace_back(name, names_.attached.value(name.toCaseFolded()));
  return attachments;
}

// The dash is passed as the third value. One arg call fills all three places in a single pass, so
// a "%2" inside a schema's name is left as it is.
QString NoRightsMessage(const QString& schema, const QString& database) {
  return QStringLiteral(
             "You have no rights on the schema \"%1\" of the database \"%2\" %3 ask the lab's "
             "administrator to add you to the role that owns it.")
      .arg(schema, database, QString(QChar(0x2014)));
}

// Prepares a fresh connection. The schema's existence and the right to use it are tested before
// anything is set, so that each failure gets its own message.
void TServerSession::Configure(int lockTimeoutMs) {
  const QString schema = address_.Schema();
  if (Query(QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = $1"), {schema}).empty())
    throw MakeEngineError(
        ecTablesMissing,
        QStringLiteral("The schema '%1' does not exist in the database '%2'.").arg(schema, address_.database),
        {QStringLiteral("Database: ") + address_.Text()});
  // Without the use of the schema its tables are not even visible: every
  // statement would say that a table does not exist.
  const auto usable = Query(QStringLiteral("SELECT has_schema_privilege($1, 'USAGE')"), {schema});
  if (usable.empty() || usable[0][0] != QLatin1String("t"))
    throw MakeEngineError(ecNoRights, NoRightsMessage(schema, address_.database),
                          {QStringLiteral("Database: ") + address_.Text()});
  // Unqualified names in later statements resolve through this path, so they find the connection's
  // own schema.
  Query(QStringLiteral("SET search_path TO ") + Quote(schema));
  // Dates are "yyyy-MM-dd" texts: the server writes a date so and reads a
  // text year first.
  Query(QStringLiteral("SET datestyle = 'ISO, YMD'"));
  // PostgreSQL takes 0 as "wait without limit", so the least value sent is 1 millisecond.
  Query(QStringLiteral("SET lock_timeout = %1").arg(std::max(lockTimeoutMs, 1)));
  Query(QStringLiteral("LISTEN ") + QLatin1String(kChannel));
  // Wakes the event loop when the server sends something while no statement is running, which is
  // how changes by others arrive at an idle program.
  notifier_ = std::make_unique<QSocketNotifier>(PQsocket(Conn()), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Poll(true); });
}

const TServerNames& TServerSession::Names() {
  if (!names_loaded_) LoadNames();
  return names_;
}

// Only marks the names stale; the next call that needs them reads the catalog. That read replaces
// the table entries, so a pointer obtained from Table must not be used across it.
void TServerSession::ReloadNames() { names_loaded_ = false; }

void TServerSession::LoadNames() {
  // The cached translations were quoted with the old names, so they go together with them.
  translations_.clear();
  tables_.clear();
  names_.known.clear();
  names_.tables.clear();
  // Tables of the attached schemas are read too; the query adds the session's temporary ones.
  QStringList schemas{address_.Schema()};
  for (const QString& attached : names_.attached) schemas << attached;
  // Gives one row per column, sorted so that a table's columns come together and in order. Among
  // the values, 8 tells a domain, 11 a column numbered by the server (identity or a nextval
  // default), 12 a part of the primary key and 14 the length kept in the column's comment. Views
  // are included, dropped columns are not.
  const auto rows = Query(
      QStringLiteral(
          "SELECT n.nspname, c.oid, c.relname, n.oid = pg_my_temp_schema(), a.attnum, a.attname, "
          "format_type(a.atttypid, a.atttypmod), t.typname, t.typtype = 'd', a.attnotnull, a.atthasdef, "
          "a.attidentity <> '' OR coalesce(pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', false), "
          "coalesce(a.attnum = ANY (CAST(i.indkey AS int2[])), false), "
          "coalesce(array_length(CAST(i.indkey AS int2[]), 1), 0), "
          "coalesce(substring(col_description(c.oid, a.attnum) FROM '^VARCHAR\\(\\d+\\)$'), '') "
          "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
          "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
          "JOIN pg_type t ON t.oid = a.atttypid "
          "LEFT JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum "
          "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
          "WHERE c.relkind IN ('r', 'p', 'v') AND (n.nspname = ANY (CAST($1 AS text[])) "
          "OR n.oid = pg_my_temp_schema()) ORDER BY c.oid, a.attnum"),
      {ArrayLiteral(schemas)});
  std::shared_ptr<TTableInfo> table;
  std::vector<int> keyColumns;
  // Completes the table gathered so far and files it. It runs when the next table begins and once
  // more after the last row, because the types depend on how many key columns the table has. With
  // a key of two columns neither counts as the key here, and the row key stays "ctid".
  const auto finish = [&] {
    if (!table) return;
    int keys = 0;
    for (const TFieldDef& f : table->fields) keys += f.primaryKey ? 1 : 0;
    for (size_t i = 0; i < table->fields.size(); ++i) {
      TFieldDef& f = table->fields[i];
      // originColumn holds the declared type up to this point; the next line gives it its real
      // meaning.
      f.type = FieldTypeFromDeclaration(f.originColumn, f.primaryKey && keys == 1, &f.size);
      f.originColumn = f.name;
      // The server fills in such a key, so the user need not.
      if (f.type == TFieldType::AutoInc) f.required = false;
      if (f.primaryKey && keys == 1) table->rowKey = f.name;
    }
    // ctid is the row's physical place. It serves to find a row without a single-column key, but
    // an update of the row changes it.
    if (table->rowKey.isEmpty()) table->rowKey = QStringLiteral("ctid");
    const QString folded = table->name.toCaseFolded();
    const bool own = table->temporary || table->schema == address_.Schema();
    // The temporary table of a name goes before the schema's own.
    if (own && (table->temporary || !tables_.contains(folded))) tables_.insert(folded, table);
    // Each table can also be found by schema and name, and by "#" with its oid. The plain name is
    // kept for the own schema and temporary tables, so a table of an attached schema does not hide
    // one of them.
    tables_.insert(table->schema.toCaseFolded() + QLatin1Char('.') + folded, table);
    tables_.insert(QStringLiteral("#%1").arg(table->oid), table);
    names_.tables.insert(folded, table->name);
    names_.known.insert(folded, table->name);
    for (const TFieldDef& f : table->fields) names_.known.insert(f.name.toCaseFolded(), f.name);
  };
  for (const QStringList& row : rows) {
    const unsigned oid = row[1].toUInt();
    // Rows of one table are adjacent, so a new oid means the previous table is complete.
    if (!table || table->oid != oid) {
      finish();
      table = std::make_shared<TTableInfo>();
      table->schema = row[0];
      table->oid = oid;
      table->name = row[2];
      table->temporary = row[3] == QLatin1String("t");
    }
    TFieldDef f;
    f.name = row[5];
    // A NOT NULL column with a default may be left out of an INSERT, so it is not required.
    f.required = row[9] == QLatin1String("t") && row[10] != QLatin1String("t");
    f.primaryKey = row[12] == QLatin1String("t");
    f.originTable = table->name;
    // The declared type waits here until the table's key is known.
    f.originColumn =
        DeclaredType(row[6], row[7], row[8] == QLatin1String("t"), row[11] == QLatin1String("t"), row[14]);
    table->fields.push_back(f);
    table->attnums.push_back(row[4].toInt());
  }
  finish();
  names_loaded_ = true;
}

// Accepts a plain name, "schema.table" or "#oid", the three forms LoadNames files. An unknown name
// gives null.
const TServerSession::TTableInfo* TServerSession::Table(const QString& name) {
  Names();
  auto it = tables_.find(name.toCaseFolded());
  return it == tables_.end() ? nullptr : it.value().get();
}

TServerStatement TServerSession::Translate(const QString& sql) {
  // Must come before the cache is searched: reading stale names again empties the translations.
  Names();
  if (auto it = translations_.find(sql); it != translations_.end()) return it.value();
  TServerStatement statement = TranslateForServer(sql, names_);
  // Emptying the whole cache once it passes 2000 entries bounds its memory; the texts are simply
  // translated again when needed.
  if (translations_.size() > 2000) translations_.clear();
  translations_.insert(sql, statement);
  return statement;
}

// Asks the server each time, so a table made by another session is seen without a reload. Views
// and temporary tables are left out, and the "C" collation makes the order independent of the
// database's locale.
QStringList TServerSession::TableNames() {
  const auto rows = Query(QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                         "c.relnamespace WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') "
                                         "ORDER BY c.relname COLLATE \"C\""),
                          {address_.Schema()});
  QStringList names;
  for (const QStringList& row : rows) names << row[0];
  return names;
}

// Returns the server's spelling of a name given in any letter case, or an empty string. The
// schema's own tables come first, then the temporary ones, which TableNames does not list.
QString TServerSession::FindTable(const QString& name) {
  for (const QString& t : TableNames())
    if (t.compare(name, Qt::CaseInsensitive) == 0) return t;
  const TTableInfo* table = Table(name);
  return table && table->temporary ? table->name : QString();
}

bool TServerSession::IsTemporary(const QString& table) {
  const TTableInfo* info = Table(table);
  return info && info->temporary;
}

std::vector<TFieldDef> TServerSession::TableFields(const QString& table) {
  const TTableInfo* info = Table(table);
  // The table may be newer than the names, so they are read once more before giving up with an
  // empty list.
  if (!info) {
    ReloadNames();
    info = Table(table);
  }
  return info ? info->fields : std::vector<TFieldDef>();
}

QString TServerSession::RowKey(const QString& table) {
  const TTableInfo* info = Table(table);
  return info ? info->rowKey : QStringLiteral("ctid");
}

// Finds the result columns without running the statement: the server prepares it as the unnamed
// statement and describes it. The next unnamed statement replaces it, so nothing has to be
// released.
std::vector<TFieldDef> TServerSession::StatementFields(const QString& sql) {
  const TServerStatement statement = Translate(sql);
  const QByteArray text = NumberedPlaceholders(statement.sql).toUtf8();
  pg_conn* conn = Conn();
  const QString describe = QStringLiteral("QPSQL: describe");
  PGresult* prepared = PQprepare(conn, "", text.constData(), 0, nullptr);
  if (PQresultStatus(prepared) != PGRES_COMMAND_OK) FailQuery(prepared, describe, sql);
  PQclear(prepared);
  PGresult* described = PQdescribePrepared(conn, "");
  if (PQresultStatus(described) != PGRES_COMMAND_OK) FailQuery(described, describe, sql);
  std::vector<TFieldDef> fields;
  for (int i = 0; i < PQnfields(described); ++i) {
    TFieldDef f;
    f.name = QString::fromUtf8(PQfname(described, i));
    const Oid table = PQftable(described, i);
    const int column = PQftablecol(described, i);
    // A computed column has no table, so its field keeps nothing but its name.
    const TTableInfo* info = table != InvalidOid ? Table(QStringLiteral("#%1").arg(table)) : nullptr;
    // An oid not yet known points to a table made after the names were read.
    if (table != InvalidOid && !info) {
      ReloadNames();
      info = Table(QStringLiteral("#%1").arg(table));
    }
    if (info) {
      // The search goes by column number, not by name, which the statement may have changed. If
      // column 2 was dropped the numbers are 1 and 3, and the server's column 3 is fields[1].
      for (size_t c = 0; c < info->attnums.size(); ++c) {
        if (info->attnums[c] != column) continue;
        // The definition overwrites the whole field, so the result name is saved and put back: for
        // "id AS n" the field is named n and originColumn is id.
        const QString name = f.name;
        f = info->fields[c];
        f.name = name;
        f.originTable = info->name;
        f.originColumn = info->fields[c].name;
      }
    }
    fields.push_back(f);
  }
  PQclear(described);
  return fields;
}

// A transaction with an error in it is still open and waits for its ROLLBACK, so it counts as
// well.
bool TServerSession::InTransaction() const {
  const PGTransactionStatusType status = PQtransactionStatus(Conn());
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

// PostgreSQL refuses everything after an error until the transaction is rolled back; a savepoint
// lets one failed statement be undone alone. The answer must be passed on to EndStatement. Outside
// a transaction, or in a failed one, no savepoint is set.
bool TServerSession::BeginStatement() {
  if (PQtransactionStatus(Conn()) != PQTRANS_INTRANS) return false;
  PQclear(PQexec(Conn(), "SAVEPOINT nv_statement"));
  return true;
}

void TServerSession::EndStatement(bool savepoint, bool ok) {
  if (!savepoint) return;
  // Rolling back to a savepoint leaves it defined, so the RELEASE below follows in both cases.
  if (!ok) PQclear(PQexec(Conn(), "ROLLBACK TO SAVEPOINT nv_statement"));
  PQclear(PQexec(Conn(), "RELEASE SAVEPOINT nv_statement"));
}

bool TServerSession::ReadOnly() {
  const auto rows = Query(QStringLiteral("SHOW transaction_read_only"));
  return !rows.empty() && rows[0][0] == QLatin1String("on");
}

void TServerSession::Attach(const QString& name, const QString& schema) {
  // Checked first, so that a missing schema leaves the attached names as they were.
  if (Query(QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = $1"), {schema}).empty())
    throw MakeEngineError(ecTablesMissing, QStringLiteral("The schema '%1' does not exist.").arg(schema));
  names_.attached.insert(name.toCaseFolded(), schema);
  names_.attachOrder.removeAll(name);
  names_.attachOrder << name;
  ReloadNames();
}

void TServerSession::Detach(const QString& name) {
  // remove tells whether the name was there, so the test and the removal are one step.
  if (!names_.attached.remove(name.toCaseFolded()))
    throw MakeEngineError(ecGeneralSql, QStringLiteral("No database is attached as '%1'.").arg(name));
  names_.attachOrder.removeAll(name);
  ReloadNames();
}

// Creates what the translated CREATE TABLE statements and the change triggers rely on, once per
// session. CREATE DOMAIN has no IF NOT EXISTS, so the blocks swallow the error for a domain that
// is already there.
void TServerSession::PrepareSchemaForTables() {
  if (schema_prepared_) return;
  const QString schema = Quote(address_.Schema());
  // Both statements are plain texts of the session: no placeholders, no dollar
  // quoting inside values.
  // The kinds of field the server has no type of its own for: 0/1 truth
  // values and dates kept as "yyyy-MM-dd" texts (each column's check keeps the form).
  Query(QStringLiteral("DO $nv$ BEGIN CREATE DOMAIN %1.nv_boolean AS smallint CHECK (VALUE IN (0, 1)); "
                       "EXCEPTION WHEN duplicate_object THEN NULL; END $nv$")
            .arg(schema));
  Query(QStringLiteral("DO $nv$ BEGIN CREATE DOMAIN %1.nv_date AS text; "
                       "EXCEPTION WHEN duplicate_object THEN NULL; END $nv$")
            .arg(schema));
  // The payload is the schema, a dot, the table, a tab and the user, as in "lab.DataSets", tab,
  // "user1". Poll takes it apart in the same form, so the two must change together.
  Query(QStringLiteral("CREATE OR REPLACE FUNCTION %1.nv_notify_change() RETURNS trigger LANGUAGE plpgsql AS "
                       "$nv$ BEGIN PERFORM pg_notify('%2', TG_TABLE_SCHEMA || '.' || TG_TABLE_NAME || E'\\t' "
                       "|| session_user); RETURN NULL; END $nv$")
            .arg(schema, QLatin1String(kChannel)));
  // Set last: if a statement above throws, the next call tries them all again.
  schema_prepared_ = true;
}

// The table must exist already. A statement-level trigger sends one notification however many rows
// change, and TRUNCATE allows no other kind. The server delivers notifications at commit, so
// others do not hear of changes that were rolled back.
void TServerSession::AddChangeTrigger(const QString& table) {
  PrepareSchemaForTables();
  const QString schema = Quote(address_.Schema());
  Query(QStringLiteral("CREATE TRIGGER nv_change AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON %1.%2 "
                       "FOR EACH STATEMENT EXECUTE FUNCTION %1.nv_notify_change()")
            .arg(schema, Quote(table)));
}

// Writes the comments that LoadNames reads back. Its pattern accepts exactly VARCHAR, the number
// and the brackets, so this form must not vary.
void TServerSession::KeepTextSizes(const QString& table, const std::vector<std::pair<QString, int>>& sizes) {
  const QString qualified = Quote(address_.Schema()) + QLatin1Char('.') + Quote(table);
  for (const auto& [column, size] : sizes)
    Query(QStringLiteral("COMMENT ON COLUMN %1.%2 IS 'VARCHAR(%3)'")
              .arg(qualified, Quote(column), QString::number(size)));
}

// Moves the key's sequence up after keys were written explicitly. With the sequence at 7 and a
// highest key of 12 it is set to 12, and the next key is 13.
void TServerSession::KeepKeyAhead(const QString& table, const QStringList& columns) {
  const TTableInfo* info = Table(table);
  if (!info || info->temporary) return;
  for (const TFieldDef& f : info->fields) {
    if (f.type != TFieldType::AutoInc) continue;
    // A statement that does not name the key let the server number it, so the sequence is right.
    // An empty list means the columns are not known, and the sequence is checked anyway.
    if (!columns.isEmpty() && !columns.contains(f.name)) return;
    const QString qualified = Quote(info->schema) + QLatin1Char('.') + Quote(info->name);
    // The WHERE drops the only row when the table is empty or the sequence is already far enough,
    // so setval never moves it back. pg_get_serial_sequence reads its first argument as an
    // identifier, which needs quotes, and its second as the bare column name.
    Query(QStringLiteral(
              "SELECT setval(s, m) FROM (SELECT CAST(pg_get_serial_sequence($1, $2) AS regclass) AS s, "
              "(SELECT max(%1) FROM %2) AS m) AS k WHERE m IS NOT NULL AND m > "
              "coalesce(pg_sequence_last_value(s), 0)")
              .arg(Quote(f.name), qualified),
          {qualified, f.name});
    return;
  }
}

// The first half of a row's lock number, cut to 31 bits to fit a signed 32-bit value.
unsigned TServerSession::TableOid(const QString& table) {
  const TTableInfo* info = Table(table);
  return info ? info->oid & 0x7fffffffu : static_cast<unsigned>(qHash(table) & 0x7fffffffu);
}

// Returns an empty string when the lock is taken, else the holder's name, without waiting. The
// lock belongs to the session, not the transaction: it outlives COMMIT and ROLLBACK until
// UnlockRow or the end of the connection. It also counts, so each success needs its own unlock.
QString TServerSession::LockRow(const QString& table, const QVariant& key) {
  const QStringList keys{QString::number(TableOid(table)), QString::number(KeyOf(key))};
  const auto taken =
      Query(QStringLiteral("SELECT pg_try_advisory_lock(CAST($1 AS int4), CAST($2 AS int4))"), keys);
  if (!taken.empty() && taken[0][0] == QLatin1String("t")) return {};
  // The server shows a lock made of two numbers with the first in classid, the second in objid and
  // 2 in objsubid.
  const auto holder = Query(
      QStringLiteral("SELECT a.usename FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                     "WHERE l.locktype = 'advisory' AND l.database = (SELECT oid FROM pg_database WHERE "
                     "datname = current_database()) AND l.classid = CAST($1 AS oid) AND l.objid = CAST($2 AS "
                     "oid) AND l.objsubid = 2 AND l.granted AND l.pid <> pg_backend_pid() LIMIT 1"),
      keys);
  // The holder may have let go between the two queries, which leaves no name to give.
  return holder.empty() || holder[0][0].isEmpty() ? QString::fromLatin1(kAnotherUser) : holder[0][0];
}

// The two numbers must come out as they did in LockRow, or the server finds no such lock to
// release.
void TServerSession::UnlockRow(const QString& table, const QVariant& key) {
  Query(QStringLiteral("SELECT pg_advisory_unlock(CAST($1 AS int4), CAST($2 AS int4))"),
        {QString::number(TableOid(table)), QString::number(KeyOf(key))});
}

// Looks for the user who holds a row, from the surest sign to the weakest: the transaction noted
// in the row, then the session that has been writing to the table longest, then the fixed text.
QString TServerSession::RowHolder(const QString& table, const QString& keyColumn, const QVariant& key) {
  const TTableInfo* info = Table(table);
  const QString qualified = info ? Quote(info->schema) + QLatin1Char('.') + Quote(info->name) : Quote(table);
  // A ctid is compared as a row position, so its text, such as "(0,1)", needs the cast.
  const QString keySql = keyColumn == QLatin1String("ctid") ? QStringLiteral("ctid = CAST($1 AS tid)")
                                                            : Quote(keyColumn) + QStringLiteral(" = $1");
  try {
    // The row's xmax names the (sub)transaction that holds it; each holds the
    // lock of its own id, which tells its session.
    const auto rows =
        Query(QStringLiteral("SELECT a.usename FROM pg_locks l JOIN pg_stat_activity a ON a.pid = "
                             "l.pid WHERE l.locktype = 'transactionid' AND l.granted AND "
                             "l.transactionid = (SELECT xmax FROM ") +
                  qualified + QStringLiteral(" WHERE ") + keySql +
                  QStringLiteral(") AND a.pid <> pg_backend_pid() LIMIT 1"),
              {key.toString()});
    if (!rows.empty() && !rows[0][0].isEmpty()) return rows[0][0];
    // A change made in a savepoint names the savepoint's id, whose lock goes
    // with the savepoint; the session still holds its write lock on the table.
    const auto writers = Query(QStringLiteral("SELECT a.usename FROM pg_locks l JOIN pg_stat_activity a ON "
                                              "a.pid = l.pid WHERE l.locktype = 'relation' AND l.relation = "
                                              "CAST($1 AS oid) AND l.mode IN ('RowExclusiveLock', "
                                              "'RowShareLock') AND l.granted AND a.pid <> pg_backend_pid() "
                                              "ORDER BY a.xact_start LIMIT 1"),
                               {QString::number(info ? info->oid : 0)});
    // A guess by table, not by row: with several writers, the one whose transaction began first is
    // named.
    if (!writers.empty() && !writers[0][0].isEmpty()) return writers[0][0];
  } catch (const EDatabaseError&) {
    // Only the name is missing; the refusal stands.
  }
  return QString::fromLatin1(kAnotherUser);
}

QString TServerSession::LastChangedBy(const QString& table) const {
  return last_changed_by_.value(table.toCaseFolded());
}

// Gathers notifications. With readSocket it first takes in what has arrived; without it, it
// handles only those libpq already collected while running statements.
void TServerSession::Poll(bool readSocket) {
  // Notifications on a broken connection are dropped: its socket reports the
  // end of the stream again and again.
  if (Broken()) {
    StopListening();
    return;
  }
  pg_conn* conn = Conn();
  if (readSocket && PQconsumeInput(conn) == 0 && Broken()) {
    StopListening();
    // Here false tells the handler that no statement was under way; FailQuery passes true.
    if (lost_handler_) lost_handler_(QString::fromUtf8(PQerrorMessage(conn)).trimmed(), false);
    return;
  }
  QStringList schemas{address_.Schema()};
  for (const QString& attached : names_.attached) schemas << attached;
  while (PGnotify* notify = PQnotifies(conn)) {
    const bool own = notify->be_pid == backend_pid_;
    const QString payload = QString::fromUtf8(notify->extra);
    // The values were copied out above because this frees them.
    PQfreemem(notify);
    if (own) continue;
    const qsizetype tab = payload.indexOf(QLatin1Char('\t'));
    // Without a tab the position is -1 and left returns the whole payload, so the table is still
    // reported, only without a user.
    const QString qualified = payload.left(tab);
    const qsizetype dot = qualified.indexOf(QLatin1Char('.'));
    // All schemas of the database share the channel, so changes in schemas neither owned nor
    // attached are skipped.
    if (dot < 0 || !schemas.contains(qualified.left(dot))) continue;
    const QString table = qualified.mid(dot + 1);
    if (tab >= 0) last_changed_by_.insert(table.toCaseFolded(), payload.mid(tab + 1));
    if (!changed_.contains(table)) changed_ << table;
  }
  // However many notifications come in, one delivery is queued, and its signal is emitted from the
  // event loop and not from within the caller of Poll.
  if (!changed_.isEmpty() && !delivery_pending_) {
    delivery_pending_ = true;
    QMetaObject::invokeMethod(this, &TServerSession::Deliver, Qt::QueuedConnection);
  }
}

// Hands over the list and empties it. If a caller takes it before the queued Deliver runs, that
// one finds nothing and emits no signal.
QStringList TServerSession::TakeChangedTables() {
  QStringList tables;
  tables.swap(changed_);
  return tables;
}

void TServerSession::Deliver() {
  // Cleared before the signal, so that a change noticed while the receivers work queues a delivery
  // of its own.
  delivery_pending_ = false;
  const QStringList tables = TakeChangedTables();
  if (!tables.isEmpty()) emit TablesChanged(tables);
}

}  // namespace nv
