#include "platform/database.h"

#include <sqlite3.h>

#include <cerrno>

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "platform/dataset.h"
#include "platform/serveraddress.h"
#include "platform/serversession.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

const char kFileName[] = "database.sqlite";

QString NewConnectionName() {
  static QAtomicInt counter;
  return QStringLiteral("nvdb_%1").arg(counter.fetchAndAddRelaxed(1));
}

// An absolute path gets an empty authority ("file://" + path), so a path that
// starts with "//" is not read as a host name.
QString UriOf(const QString& file, const char* mode) {
  const QString scheme =
      file.startsWith(QLatin1Char('/')) ? QStringLiteral("file://") : QStringLiteral("file:");
  return scheme + QString::fromLatin1(QUrl::toPercentEncoding(file, "/")) + QStringLiteral("?mode=") +
         QLatin1String(mode);
}

sqlite3* HandleOf(const QSqlDatabase& db) {
  const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
  if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(v.constData());
}

// nv_fold(text): the text case-folded over all of Unicode, so that case-insensitive
// filters and searches treat non-ASCII letters as SQLite's own lower() does not.
void FoldFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_value(context, argv[0]);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const QByteArray folded = QString::fromUtf8(text, sqlite3_value_bytes(argv[0])).toCaseFolded().toUtf8();
  sqlite3_result_text(context, folded.constData(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

// NVNOCASE: ordering without regard to case over all of Unicode.
int FoldCollation(void*, int n1, const void* s1, int n2, const void* s2) {
  const QString a = QString::fromUtf8(static_cast<const char*>(s1), n1);
  const QString b = QString::fromUtf8(static_cast<const char*>(s2), n2);
  const int c = a.compare(b, Qt::CaseInsensitive);
  if (c != 0) return c < 0 ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

bool IsPlainIdentifier(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return re.match(name).hasMatch();
}

// The engine error of a failed SQLite call on the handle. SQLite reports some
// writes that the file system refused for want of space (extending the log or
// its index) as an I/O error: the system's own cause tells a full disk, or a
// file that may grow no further, from a fault, and such an error is a full disk.
EDBEngineError SqliteError(sqlite3* h, const QSqlError& error, const QString& sql) {
  const int cause =
      h != nullptr && (error.nativeErrorCode().toInt() & 0xff) == SQLITE_IOERR ? sqlite3_system_errno(h) : 0;
  if (cause != ENOSPC && cause != EFBIG && cause != EDQUOT) return MakeEngineError(error, {sql.left(200)});
  const QSqlError full(error.driverText(),
                       QString::fromUtf8(sqlite3_errstr(SQLITE_FULL)) + QStringLiteral(" (") +
                           error.databaseText() + QLatin1Char(')'),
                       error.type(), QString::number(SQLITE_FULL));
  return MakeEngineError(full, {sql.left(200)});
}

EDBEngineError HandleError(sqlite3* h, const QString& sql) {
  const QSqlError error(QString(), QString::fromUtf8(sqlite3_errmsg(h)), QSqlError::StatementError,
                        QString::number(sqlite3_extended_errcode(h)));
  return SqliteError(h, error, sql);
}

// Tables by which a database the suite made before it marked its files with
// kApplicationId is known: a few of the measurements database's and a few of
// the analysis database's, as every version of them had them.
const char* const kMeasurementsMarks[] = {"DataSets", "Observations", "Relation", "Samples"};
const char* const kAnalysesMarks[] = {"Analysis", "ExpDSMod", "ExpObjects", "Models"};

template <std::size_t N>
bool HoldsAll(const QStringList& tables, const char* const (&names)[N]) {
  for (const char* name : names)
    if (!tables.contains(QLatin1String(name), Qt::CaseInsensitive)) return false;
  return true;
}

// Looks at a database file without writing to it (its own read-only
// connection, in the mode given: "ro" or "ro&immutable=1") and refuses a file
// that is not one of the suite's: no SQLite database (ecTablesMissing), one
// marked by another program, or an unmarked one without the suite's tables.
// Returns whether the file carries the suite's mark.
bool CheckSuiteFile(const QString& file, const char* mode, int busyTimeout) {
  const QStringList context{QStringLiteral("Database: ") + file};
  sqlite3* h = nullptr;
  const QByteArray uri = UriOf(file, mode).toUtf8();
  const int opened = sqlite3_open_v2(uri.constData(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  struct TClose {
    sqlite3* h;
    ~TClose() { sqlite3_close(h); }
  } close{h};
  if (opened != SQLITE_OK) {
    if (h == nullptr) throw MakeEngineError(ecGeneralSql, QStringLiteral("Out of memory."), context);
    throw HandleError(h, QStringLiteral("open ") + file);
  }
  sqlite3_busy_timeout(h, busyTimeout);
  const auto rows = [h, &context](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(h, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt);
    const bool failed = rc != SQLITE_DONE && rc != SQLITE_OK;
    if (!failed) {
      sqlite3_finalize(stmt);
      return;
    }
    // The error is taken before the statement is finalized, which clears it.
    const bool notADatabase = (sqlite3_extended_errcode(h) & 0xff) == SQLITE_NOTADB;
    const EDBEngineError error = HandleError(h, QString::fromLatin1(sql));
    sqlite3_finalize(stmt);
    // SQLite says "not a database" (26) for a file that is something else.
    if (notADatabase) throw MakeEngineError(ecTablesMissing, error.Message(), context);
    throw error;
  };
  int applicationId = 0;
  rows("PRAGMA application_id", [&](sqlite3_stmt* s) { applicationId = sqlite3_column_int(s, 0); });
  if (applicationId == kApplicationId) return true;
  if (applicationId != 0)
    throw MakeEngineError(ecTablesMissing,
                          QStringLiteral("The file %1 is the database of another program (its application id "
                                         "is %2), not one of this suite.")
                              .arg(file, QString::number(applicationId)),
                          context);
  QStringList tables;
  rows("SELECT name FROM sqlite_master WHERE type = 'table'", [&](sqlite3_stmt* s) {
    tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  });
  if (!HoldsAll(tables, kMeasurementsMarks) && !HoldsAll(tables, kAnalysesMarks))
    throw MakeEngineError(
        ecTablesMissing,
        QStringLiteral("The file %1 is not a database of this suite: it holds none of its tables.").arg(file),
        context);
  return false;
}

}  // namespace

namespace {
int g_default_busy_timeout = 5000;
}

int TDatabase::DefaultBusyTimeout() { return g_default_busy_timeout; }
void TDatabase::SetDefaultBusyTimeout(int milliseconds) { g_default_busy_timeout = milliseconds; }

TDatabase::TDatabase(QObject* parent)
    : QObject(parent), connection_name_(NewConnectionName()), busy_timeout_(g_default_busy_timeout) {}

TDatabase::~TDatabase() {
  Close();
  for (TDataSet* ds : data_sets_) ds->database_ = nullptr;
}

void TDatabase::SetAliasName(const QString& alias) {
  if (alias == alias_name_ && directory_.isEmpty()) return;
  Close();
  alias_name_ = alias;
  directory_.clear();
}

void TDatabase::SetDirectory(const QString& directory) {
  Close();
  directory_ = directory;
  alias_name_.clear();
}

QString TDatabase::DatabaseFile(const QString& directory) {
  return QDir(directory).filePath(QLatin1String(kFileName));
}

QString TDatabase::QuoteIdentifier(const QString& name) {
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString TDatabase::ResolveLocation() const {
  if (!directory_.isEmpty()) return directory_;
  const QString path = alias_file_.Path(alias_name_);
  if (path.isEmpty())
    throw MakeEngineError(ecUnknownAlias, QStringLiteral("Unknown database alias '%1'.").arg(alias_name_),
                          {QStringLiteral("Alias: ") + alias_name_});
  return path;
}

QString TDatabase::ResolveFile() const { return DatabaseFile(ResolveLocation()); }

bool TDatabase::IsServerLocation(const QString& location) { return TServerAddress::IsServerText(location); }

void TDatabase::Open() {
  if (connected_) return;
  const QString location = ResolveLocation();
  if (IsServerLocation(location)) {
    ConnectServer(location);
    return;
  }
  const QString file = DatabaseFile(location);
  const QStringList context{QStringLiteral("Database: ") + file};
  const QFileInfo info(file);
  if (!info.isFile())
    throw MakeEngineError(ecTablesMissing, QStringLiteral("The database file %1 does not exist.").arg(file),
                          context);
  // SQLite takes an empty file for an empty database and would write one into
  // it; here it is a damaged database, not a new one.
  if (info.size() == 0)
    throw MakeEngineError(ecTablesMissing, QStringLiteral("The database file %1 is empty.").arg(file),
                          context);
  // A database the user may not write is opened for reading, and writes then
  // report that it is read-only. The log files (-wal, -shm) live beside the
  // database: in a folder the user may not write they cannot be made, and a
  // shared open cannot even read. There the database is opened as immutable,
  // without the log, when the log holds nothing; no one who cannot write that
  // folder can change the database either. A log that holds changes is read
  // through (which needs its -shm file).
  const bool folderWritable = QFileInfo(info.absolutePath()).isWritable();
  const QFileInfo log(file + QStringLiteral("-wal"));
  const bool logHoldsChanges = log.exists() && log.size() > 0;
  const char* mode = info.isWritable() && folderWritable ? "rw"
                     : folderWritable || logHoldsChanges ? "ro"
                                                         : "ro&immutable=1";
  bool marked = false;
  try {
    // Nothing is written to a file before it is known as one of the suite's:
    // it is looked at read-only first, and only then connected to (which
    // switches its journal mode).
    marked = CheckSuiteFile(file, qstrcmp(mode, "rw") == 0 ? "ro" : mode, busy_timeout_);
    Connect(file, mode);
  } catch (const EDBEngineError& e) {
    if (folderWritable || !logHoldsChanges) throw;
    throw MakeEngineError(
        ecGeneralSql,
        QStringLiteral("The database %1 is in a folder you may not write, and its log %1-wal "
                       "holds changes that cannot be read from there. %2")
            .arg(file, e.Message()),
        context);
  }
  if (!marked && !read_only_) Mark();
}

void TDatabase::Mark() {
  sqlite3* h = HandleOf(Connection());
  if (h == nullptr) return;
  // A database of the suite made before its files were marked gets the mark
  // where that is safe: on a connection that writes, when no other connection
  // is writing (no wait), else at a later opening. It is known by its tables
  // meanwhile, so a failure here changes nothing.
  sqlite3_busy_timeout(h, 0);
  sqlite3_exec(h, QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId).toLatin1().constData(),
               nullptr, nullptr, nullptr);
  sqlite3_busy_timeout(h, busy_timeout_);
}

void TDatabase::Connect(const QString& file, const char* mode) {
  const QStringList context{QStringLiteral("Database: ") + file};
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_name_);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busy_timeout_));
    db.setDatabaseName(UriOf(file, mode));
    if (!db.open()) {
      const QSqlError error = db.lastError();
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase(connection_name_);
      throw MakeEngineError(error, context);
    }
  }
  connected_ = true;
  file_name_ = file;
  try {
    ConfigureConnection();
  } catch (const EDBEngineError& e) {
    Close();
    // SQLite says "not a database" (26) for a file that is something else.
    if (e.NativeCode() == 26) throw MakeEngineError(ecTablesMissing, e.Message(), context);
    throw;
  }
  sqlite3* h = HandleOf(Connection());
  read_only_ = h != nullptr && sqlite3_db_readonly(h, "main") == 1;
}

namespace {

// How a value reaches the server: its 0/1 columns take numbers, not truth values.
QVariant ServerValue(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
  return v;
}

}  // namespace

namespace {

// How often a lost connection is tried again, and how long one try may wait.
constexpr int kReconnectIntervalMs = 2000;
constexpr int kReconnectTimeoutSeconds = 3;

// The servers whose loss this process has told its user of, each with the
// number of its databases in the lost state: one box a process and outage.
struct TLostServers {
  QHash<QString, int> lost;
  QHash<QString, bool> told;
};
TLostServers& LostServers() {
  static TLostServers servers;
  return servers;
}

QString ServerKey(const TServerAddress& address) {
  return address.host + QLatin1Char(':') + QString::number(address.port) + QLatin1Char('/') +
         address.database;
}

// The library's reason in one line, without its severity word and error state.
QString ServerReason(QString text) {
  static const QRegularExpression severity(QStringLiteral("^(ERROR|FATAL|WARNING):\\s+"));
  static const QRegularExpression state(QStringLiteral("\\s*\\([0-9A-Z]{5}\\)\\s*$"));
  text = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
  text.remove(severity);
  text.remove(state);
  while (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text.isEmpty() ? QStringLiteral("the server closed the connection") : text;
}

QString ServerPlace(const TServerAddress& address) {
  return address.port > 0 ? address.host + QLatin1Char(':') + QString::number(address.port) : address.host;
}

// A password the server asks for and the password file does not give.
QString PasswordFileProblem(const TServerAddress& address) {
  const QString file = qEnvironmentVariableIsSet("PGPASSFILE")
                           ? qEnvironmentVariable("PGPASSFILE")
                           : QDir::homePath() + QStringLiteral("/.pgpass");
  const QFileInfo info(file);
  QString problem;
  if (!info.exists())
    problem = QStringLiteral(
                  "There is no password file %1 (one line \"host:port:database:user:password\", "
                  "readable by you alone).")
                  .arg(file);
  else if (!info.isReadable())
    problem = QStringLiteral("The password file %1 cannot be read.").arg(file);
  else if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                 QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther))
    problem = QStringLiteral(
                  "The password file %1 is not used, as others may read it: make it readable by "
                  "you alone (chmod 0600 %1).")
                  .arg(file);
  else
    problem = QStringLiteral("The password file %1 holds no password for this server, database and user.")
                  .arg(file);
  return QStringLiteral("The server at %1 asks for the password of the user %2. %3")
      .arg(ServerPlace(address), address.user.isEmpty() ? QStringLiteral("(none given)") : address.user,
           problem);
}

// A connection that could not be made, in the user's words where the
// library's are cryptic: a server out of reach, a missing password.
EDBEngineError ConnectFailure(const TServerAddress& address, const QSqlError& error,
                              const QStringList& context) {
  const QString text = error.databaseText();
  if (text.contains(QLatin1String("no password supplied")))
    return MakeEngineError(ecGeneralSql, PasswordFileProblem(address), context);
  const int code = EngineCodeOf(error);
  if (code == ecTablesMissing && !text.contains(QLatin1String("does not exist")))
    return MakeEngineError(ecTablesMissing,
                           QStringLiteral("The lab server at %1 cannot be reached: %2 (database \"%3\").")
                               .arg(ServerPlace(address), ServerReason(text), address.database),
                           context);
  return MakeEngineError(error, context);
}

}  // namespace

QString TDatabase::LostMessage(const QString& location, const QString& reason) {
  TServerAddress address;
  TServerAddress::Parse(location, &address);
  return QStringLiteral(
             "The lab server at %1 cannot be reached: %2 (database \"%3\", schema \"%4\").\n\nYour "
             "changes are kept; the program reconnects when the server is back.")
      .arg(ServerPlace(address), ServerReason(reason), address.database, address.Schema());
}

void TDatabase::ConnectServer(const QString& location) {
  TServerAddress address;
  QString reason;
  const QStringList context{QStringLiteral("Database: ") + location};
  if (!TServerAddress::Parse(location, &address, &reason))
    throw MakeEngineError(ecUnknownAlias, reason, context);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_name_);
    if (!db.isValid()) {
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase(connection_name_);
      throw MakeEngineError(ecGeneralSql,
                            QStringLiteral("The PostgreSQL driver of Qt is not installed (libqt6sql6-psql)."),
                            context);
    }
    db.setHostName(address.host);
    if (address.port > 0) db.setPort(address.port);
    db.setDatabaseName(address.database);
    db.setUserName(address.user);
    QStringList options{QStringLiteral("connect_timeout=10")};
    const QString program = QCoreApplication::applicationName();
    if (!program.isEmpty() && !program.contains(QLatin1Char(';')) && !program.contains(QLatin1Char(' ')))
      options << QStringLiteral("application_name=") + program;
    if (!address.sslmode.isEmpty()) options << QStringLiteral("sslmode=") + address.sslmode;
    db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db.open()) {
      const QSqlError error = db.lastError();
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase(connection_name_);
      throw ConnectFailure(address, error, context);
    }
  }
  connected_ = true;
  file_name_ = address.Text();
  server_key_ = ServerKey(address);
  try {
    session_ = std::make_unique<TServerSession>(Connection(), address);
    session_->Configure(busy_timeout_);
    WireSession();
  } catch (...) {
    Close();
    throw;
  }
}

// A configured session joins this database.
void TDatabase::WireSession() {
  read_only_ = session_->ReadOnly();
  session_->SetLostHandler(
      [this](const QString& reason, bool duringCall) { return ConnectionBroke(reason, duringCall); });
  connect(session_.get(), &TServerSession::TablesChanged, this, &TDatabase::DispatchServerChanges);
}

// ---- a lost server connection

QString TDatabase::ConnectionBroke(const QString& reason, bool duringCall) {
  if (!lost_) {
    lost_ = true;
    lost_message_ = LostMessage(file_name_, reason);
    ++LostServers().lost[server_key_];
    if (!reconnect_timer_) {
      reconnect_timer_ = std::make_unique<QTimer>();
      reconnect_timer_->setInterval(kReconnectIntervalMs);
      connect(reconnect_timer_.get(), &QTimer::timeout, this, [this] { Reconnect(); });
    }
    reconnect_timer_->start();
    last_attempt_.start();
    session_->StopListening();
  }
  // The first call that fails tells the user, once for every database of the
  // process on that server, after the call has given up (a box inside the
  // statement would run the event loop in the middle of it).
  if (duringCall && !LostServers().told.value(server_key_)) {
    LostServers().told.insert(server_key_, true);
    const std::string text = lost_message_.toStdString();
    if (QCoreApplication::instance() != nullptr)
      QTimer::singleShot(0, QCoreApplication::instance(), [text] {
        Host().ShowBox({text, std::string(), TBoxIcon::kWarning, bbOk, mrOk, TBoxBeep::kIcon});
      });
  }
  return lost_message_;
}

void TDatabase::LeaveLostState() {
  if (!lost_) return;
  lost_ = false;
  if (reconnect_timer_) reconnect_timer_->stop();
  TLostServers& servers = LostServers();
  if (--servers.lost[server_key_] <= 0) {
    servers.lost.remove(server_key_);
    servers.told.remove(server_key_);
  }
}

TServerSession& TDatabase::Server() const {
  if (!connected_ || !session_)
    throw EDatabaseError(QStringLiteral("The database '%1' is not connected.").arg(database_name_));
  if (lost_) {
    auto* self = const_cast<TDatabase*>(this);
    // A call tries at most once a second; the timer keeps trying meanwhile.
    if (last_attempt_.isValid() && last_attempt_.elapsed() < 1000)
      throw EConnectionLost(self->ConnectionBroke({}, true));
    if (!self->Reconnect()) throw EConnectionLost(self->ConnectionBroke({}, true));
  }
  return *session_;
}

bool TDatabase::Reconnect() {
  if (!lost_) return connected_;
  last_attempt_.start();
  const TServerAddress address = session_->Address();
  QSqlDatabase db = QSqlDatabase::database(connection_name_, false);
  db.close();
  // One try waits a few seconds at most: the program waits with it.
  const QString options = db.connectOptions();
  QString quick = options;
  quick.replace(QRegularExpression(QStringLiteral("connect_timeout=\\d+")),
                QStringLiteral("connect_timeout=%1").arg(kReconnectTimeoutSeconds));
  db.setConnectOptions(quick);
  const bool opened = db.open();
  db.setConnectOptions(options);
  if (!opened) return false;
  auto fresh = std::make_unique<TServerSession>(db, address);
  try {
    fresh->Configure(busy_timeout_);
    for (const auto& [name, schema] : session_->Attachments()) fresh->Attach(name, schema);
  } catch (const std::exception&) {
    // Not yet usable (the server still starting): tried again later.
    fresh.reset();
    db.close();
    return false;
  }
  session_ = std::move(fresh);
  WireSession();
  LeaveLostState();
  for (TDataSet* ds : data_sets_) ds->ServerReconnected();
  QTimer::singleShot(0, this, &TDatabase::RefreshAfterReconnect);
  return true;
}

// What others changed while the connection was lost was never notified: the
// open data sets read their rows again (as soon as they are free) and the
// program hears that every table may have changed.
void TDatabase::RefreshAfterReconnect() {
  if (!connected_ || lost_ || !session_) return;
  try {
    const std::vector<TDataSet*> sets = data_sets_;
    for (TDataSet* ds : sets)
      if (std::find(data_sets_.begin(), data_sets_.end(), ds) != data_sets_.end())
        ds->RefreshIfServerChanged();
    emit TablesChanged(session_->TableNames());
  } catch (const EConnectionLost&) {
    // Lost again: the next reconnection refreshes.
  }
}

bool TDatabase::CanWrite(const QString& table) const {
  if (!read_only_) return true;
  if (session_) return session_->IsTemporary(table);
  return const_cast<TDatabase*>(this)
             ->ExecuteScalar(
                 QStringLiteral("SELECT count(*) FROM sqlite_temp_master WHERE type = 'table' AND name = ? "
                                "COLLATE NOCASE"),
                 {table})
             .toInt() > 0;
}

QString TDatabase::Caption(const QString& title) const {
  if (!connected_ || !read_only_) return title;
  // "<database> (read-only) — <title>": the window system shows it as it stands,
  // as the caption ends with the program's title.
  const QString name = alias_name_.isEmpty() ? directory_ : alias_name_;
  return name + QStringLiteral(" (read-only) ") + QChar(0x2014) + QLatin1Char(' ') + title;
}

void TDatabase::ConfigureConnection() {
  QSqlDatabase db = Connection();
  if (sqlite3* h = HandleOf(db)) {
    sqlite3_create_function_v2(h, "nv_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &FoldFunction,
                               nullptr, nullptr, nullptr);
    sqlite3_create_collation_v2(h, "NVNOCASE", SQLITE_UTF8, nullptr, &FoldCollation, nullptr);
  }
  Execute(QStringLiteral("PRAGMA foreign_keys = ON"));
  Execute(QStringLiteral("PRAGMA busy_timeout = %1").arg(busy_timeout_));
  // Reading the schema is the first access that meets another connection's lock.
  ExecuteScalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
  if (sqlite3* h = HandleOf(db); h != nullptr && sqlite3_db_readonly(h, "main") == 1) return;
  const QString mode = ExecuteScalar(QStringLiteral("PRAGMA journal_mode")).toString();
  if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
    ExecuteScalar(QStringLiteral("PRAGMA journal_mode = WAL"));
}

void TDatabase::Close() {
  CloseDataSets();
  if (!connected_) return;
  const bool openTransaction = InTransaction();
  connected_ = false;
  LeaveLostState();
  session_.reset();
  {
    QSqlDatabase db = QSqlDatabase::database(connection_name_, false);
    if (db.isOpen()) {
      if (openTransaction) db.rollback();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(connection_name_);
  file_name_.clear();
  read_only_ = false;
}

void TDatabase::CloseDataSets() {
  const std::vector<TDataSet*> sets = data_sets_;
  for (TDataSet* ds : sets) ds->Close();
}

QSqlDatabase TDatabase::Connection() const {
  if (!connected_)
    throw EDatabaseError(QStringLiteral("The database '%1' is not connected.").arg(database_name_));
  if (lost_) Server();
  return QSqlDatabase::database(connection_name_, false);
}

void TDatabase::ThrowIfLost(const QSqlError& error) {
  if (session_ && connected_ && session_->Broken())
    throw EConnectionLost(ConnectionBroke(error.databaseText(), true));
}

void TDatabase::Fail(const QSqlError& error, const QString& sql) const {
  const_cast<TDatabase*>(this)->ThrowIfLost(error);
  throw StatementError(error, sql);
}

EDBEngineError TDatabase::StatementError(const QSqlError& error, const QString& sql) const {
  if (session_ || !connected_) return MakeEngineError(error, {sql.left(200)});
  return SqliteError(HandleOf(Connection()), error, sql);
}

QSqlQuery TDatabase::RunServer(const QString& sql, const QVariantList& params, bool retry) {
  const TServerStatement statement = Server().Translate(sql);
  QSqlQuery q(Connection());
  // A forward-only query is fetched from the server row by row, and the next
  // statement on the connection would drop the rows not yet read.
  q.setForwardOnly(false);
  if (statement.sql.isEmpty()) {
    if (!q.exec(QStringLiteral("SELECT NULL WHERE false"))) Fail(q.lastError(), sql);
    return q;
  }
  if (!statement.createdTable.isEmpty() || statement.sql.contains(QLatin1String("nv_boolean")) ||
      statement.sql.contains(QLatin1String("nv_date")))
    Server().PrepareSchemaForTables();
  const bool savepoint = !statement.transactionControl && Server().BeginStatement();
  bool ok;
  if (params.isEmpty()) {
    ok = q.exec(statement.sql);
  } else {
    ok = q.prepare(statement.sql);
    for (const QVariant& v : params) q.addBindValue(ServerValue(v));
    ok = ok && q.exec();
  }
  Server().EndStatement(savepoint, ok);
  if (!ok) {
    const QSqlError error = q.lastError();
    const QString state = error.nativeErrorCode();
    // Another program may have made the table since the names were read.
    if (retry && (state == QLatin1String("42P01") || state == QLatin1String("42703")) && !InTransaction()) {
      Server().ReloadNames();
      return RunServer(sql, params, false);
    }
    Fail(error, sql);
  }
  if (!statement.createdTable.isEmpty()) Server().KeepTextSizes(statement.createdTable, statement.textSizes);
  if (statement.changesNames) Server().ReloadNames();
  if (!statement.createdTable.isEmpty()) Server().AddChangeTrigger(statement.createdTable);
  if (!statement.writtenTable.isEmpty() && !statement.columns.isEmpty()) {
    // Best effort, kept to a savepoint: a user who may not move the sequence
    // still has the row written.
    const bool keySavepoint = Server().BeginStatement();
    bool moved = true;
    try {
      Server().KeepKeyAhead(statement.writtenTable, statement.columns);
    } catch (const EDatabaseError&) {
      moved = false;
    }
    Server().EndStatement(keySavepoint, moved);
  }
  Server().Poll(false);
  return q;
}

QSqlQuery TDatabase::Prepare(const QString& sql) {
  QSqlQuery q(Connection());
  q.setForwardOnly(!session_);
  if (!q.prepare(EngineSql(sql))) Fail(q.lastError(), sql);
  return q;
}

QString TDatabase::EngineSql(const QString& sql) {
  if (!session_) return sql;
  Connection();
  return Server().Translate(sql).sql;
}

bool TDatabase::ExecQuery(QSqlQuery& q) {
  if (!session_) return q.exec();
  const bool savepoint = Server().BeginStatement();
  const bool ok = q.exec();
  if (!ok) ThrowIfLost(q.lastError());
  Server().EndStatement(savepoint, ok);
  Server().Poll(false);
  return ok;
}

QSqlQuery TDatabase::Run(const QString& sql, const QVariantList& params) {
  if (session_) return RunServer(sql, params, true);
  QSqlQuery q(Connection());
  q.setForwardOnly(true);
  if (!q.prepare(sql)) Fail(q.lastError(), sql);
  for (const QVariant& v : params) q.addBindValue(v);
  if (!q.exec()) Fail(q.lastError(), sql);
  return q;
}

int TDatabase::Execute(const QString& sql, const QVariantList& params) {
  QSqlQuery q = Run(sql, params);
  const int rows = q.numRowsAffected();
  q.finish();
  return rows;
}

QVariant TDatabase::ExecuteScalar(const QString& sql, const QVariantList& params) {
  QSqlQuery q = Run(sql, params);
  QVariant value;
  if (q.next()) value = q.value(0);
  q.finish();
  return value;
}

bool TDatabase::InTransaction() const {
  if (!connected_) return false;
  if (session_) return !lost_ && session_->InTransaction();
  sqlite3* h = HandleOf(Connection());
  return h && !sqlite3_get_autocommit(h);
}

void TDatabase::StartTransaction() {
  Q_ASSERT_X(!InTransaction(), "TDatabase::StartTransaction", "already in a transaction");
  Execute(QStringLiteral("BEGIN IMMEDIATE"));
}

void TDatabase::Commit() { Execute(QStringLiteral("COMMIT")); }

void TDatabase::Rollback() {
  if (InTransaction()) Execute(QStringLiteral("ROLLBACK"));
}

QStringList TDatabase::TableNames() const {
  if (session_) return Server().TableNames();
  QStringList names;
  QSqlQuery q = const_cast<TDatabase*>(this)->Run(QStringLiteral(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
      "ORDER BY name"));
  while (q.next()) names << q.value(0).toString();
  return names;
}

QString TDatabase::FindTable(const QString& name) const {
  if (session_) return Server().FindTable(name);
  for (const QString& t : TableNames())
    if (t.compare(name, Qt::CaseInsensitive) == 0) return t;
  return {};
}

std::vector<TFieldDef> TDatabase::TableFields(const QString& table) const {
  if (session_) return Server().TableFields(table);
  std::vector<TFieldDef> fields;
  QStringList declared;
  QSqlQuery q = const_cast<TDatabase*>(this)->Run(
      QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)"), {table});
  int keyColumns = 0;
  while (q.next()) {
    TFieldDef f;
    f.name = q.value(0).toString();
    declared << q.value(1).toString();
    f.required = q.value(2).toInt() != 0 && q.value(3).isNull();
    f.primaryKey = q.value(4).toInt() > 0;
    f.originTable = table;
    f.originColumn = f.name;
    keyColumns += f.primaryKey ? 1 : 0;
    fields.push_back(f);
  }
  q.finish();
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDef& f = fields[i];
    f.type = FieldTypeFromDeclaration(declared[i], f.primaryKey && keyColumns == 1, &f.size);
    if (f.type == TFieldType::AutoInc) f.required = false;
  }
  return fields;
}

std::vector<TFieldDef> TDatabase::StatementFields(const QString& sql) const {
  if (session_) return Server().StatementFields(sql);
  sqlite3* h = HandleOf(Connection());
  if (!h) throw EDatabaseError(QStringLiteral("The database driver gives no SQLite handle."));
  sqlite3_stmt* stmt = nullptr;
  const QByteArray text = sql.toUtf8();
  if (sqlite3_prepare_v2(h, text.constData(), static_cast<int>(text.size()), &stmt, nullptr) != SQLITE_OK)
    throw HandleError(h, sql);
  std::vector<TFieldDef> fields;
  const int n = sqlite3_column_count(stmt);
  for (int i = 0; i < n; ++i) {
    TFieldDef f;
    f.name = QString::fromUtf8(sqlite3_column_name(stmt, i));
    const char* decl = sqlite3_column_decltype(stmt, i);
    const char* table = sqlite3_column_table_name(stmt, i);
    const char* column = sqlite3_column_origin_name(stmt, i);
    const char* schema = sqlite3_column_database_name(stmt, i);
    bool primaryKeyAlone = false;
    if (table && column) {
      f.originTable = QString::fromUtf8(table);
      f.originColumn = QString::fromUtf8(column);
      const char* type = nullptr;
      const char* collation = nullptr;
      int notNull = 0, primaryKey = 0, autoInc = 0;
      if (sqlite3_table_column_metadata(h, schema, table, column, &type, &collation, &notNull, &primaryKey,
                                        &autoInc) == SQLITE_OK) {
        f.primaryKey = primaryKey != 0;
        f.required = notNull != 0;
        int keys = 0;
        for (const TFieldDef& tf : TableFields(f.originTable)) keys += tf.primaryKey ? 1 : 0;
        primaryKeyAlone = f.primaryKey && keys == 1;
      }
    }
    f.type = FieldTypeFromDeclaration(decl ? QString::fromUtf8(decl) : QString(), primaryKeyAlone, &f.size);
    if (f.type == TFieldType::AutoInc) f.required = false;
    fields.push_back(f);
  }
  sqlite3_finalize(stmt);
  return fields;
}

void TDatabase::AttachAlias(const QString& alias, const QString& schema) {
  if (!IsPlainIdentifier(schema))
    throw EDatabaseError(QStringLiteral("Invalid schema name '%1'.").arg(schema));
  const QString path = alias_file_.Path(alias);
  if (path.isEmpty())
    throw MakeEngineError(ecUnknownAlias, QStringLiteral("Unknown database alias '%1'.").arg(alias));
  if (session_) {
    // A server joins only the schemas of its own database.
    TServerAddress other;
    if (!IsServerLocation(path) || !TServerAddress::Parse(path, &other) ||
        !other.SameDatabase(Server().Address()))
      throw MakeEngineError(ecGeneralSql,
                            QStringLiteral("The database of the alias '%1' is not in the server database of "
                                           "this connection, so its tables cannot be read beside these.")
                                .arg(alias));
    Connection();
    Server().Attach(schema, other.Schema());
    return;
  }
  if (IsServerLocation(path))
    throw MakeEngineError(ecGeneralSql,
                          QStringLiteral("The database of the alias '%1' is on a server, so its tables "
                                         "cannot be read beside these.")
                              .arg(alias));
  const QString file = DatabaseFile(path);
  if (!QFileInfo(file).isFile())
    throw MakeEngineError(ecTablesMissing, QStringLiteral("The database file %1 does not exist.").arg(file));
  Execute(QStringLiteral("ATTACH DATABASE ? AS ") + QuoteIdentifier(schema), {UriOf(file, "ro")});
}

void TDatabase::DetachAlias(const QString& schema) {
  if (!IsPlainIdentifier(schema))
    throw EDatabaseError(QStringLiteral("Invalid schema name '%1'.").arg(schema));
  if (session_) {
    Server().Detach(schema);
    return;
  }
  Execute(QStringLiteral("DETACH DATABASE ") + QuoteIdentifier(schema));
}

namespace {

// SQLite's quick check of a closed database file, read-only: empty text when it
// passes, else its reason.
QString QuickCheck(const QString& file) {
  const QString name = NewConnectionName();
  QString problem;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    db.setDatabaseName(UriOf(file, "ro"));
    if (!db.open()) {
      problem = db.lastError().text();
    } else {
      QSqlQuery q(db);
      if (!q.exec(QStringLiteral("PRAGMA quick_check")))
        problem = q.lastError().text();
      else if (!q.next() || q.value(0).toString() != QLatin1String("ok"))
        problem = q.value(0).toString().isEmpty() ? QStringLiteral("The quick check gives no answer.")
                                                  : q.value(0).toString();
      q.finish();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return problem;
}

}  // namespace

namespace {

// Opens the server database of an address in its "public" schema, which is
// always there; *address gets the address.
void OpenServerDatabase(TDatabase& database, const QString& location, TServerAddress* address) {
  QString reason;
  if (!TServerAddress::Parse(location, address, &reason))
    throw MakeEngineError(ecUnknownAlias, reason, {QStringLiteral("Database: ") + location});
  TServerAddress base = *address;
  base.schema.clear();
  database.SetDirectory(base.Text());
  database.Open();
}

int CountTables(TDatabase& database, const QString& schema) {
  return database
      .ExecuteScalar(QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                    "c.relnamespace WHERE n.nspname = ? AND c.relkind IN ('r', 'p')"),
                     {schema})
      .toInt();
}

// The role that owns the server database when the connected user is a
// member of it but not the owner (a lab's database and a scientist's login),
// else an empty text. What such a user makes for the lab is the owner's, so
// that every member reads and changes it.
QString LabOwner(TDatabase& database) {
  return database
      .ExecuteScalar(QStringLiteral(
          "SELECT o.rolname FROM pg_database d JOIN pg_roles o ON o.oid = d.datdba JOIN pg_roles u ON "
          "u.rolname = current_user WHERE d.datname = current_database() AND o.oid <> u.oid AND EXISTS "
          "(SELECT 1 FROM pg_auth_members m WHERE m.roleid = o.oid AND m.member = u.oid)"))
      .toString();
}

// The empty schema of a server address, made when missing (the lab's, see
// LabOwner). Throws EDBEngineError when it holds tables. The owner the tables
// are to have, empty for the user's own.
QString PrepareServerSchema(TDatabase& database, const QString& location) {
  TServerAddress address;
  OpenServerDatabase(database, location, &address);
  const QString owner = LabOwner(database);
  database.Execute(
      QStringLiteral("CREATE SCHEMA IF NOT EXISTS ") + TDatabase::QuoteIdentifier(address.Schema()) +
      (owner.isEmpty() ? QString() : QStringLiteral(" AUTHORIZATION ") + TDatabase::QuoteIdentifier(owner)));
  const int tables = CountTables(database, address.Schema());
  database.Close();
  if (tables > 0)
    throw MakeEngineError(ecGeneralSql, QStringLiteral("The database %1 holds tables already.").arg(location),
                          {QStringLiteral("Database: ") + location});
  database.SetDirectory(location);
  return owner;
}

}  // namespace

int TDatabase::ServerTableCount(const QString& location) {
  TDatabase database;
  TServerAddress address;
  OpenServerDatabase(database, location, &address);
  return CountTables(database, address.Schema());
}

bool TDatabase::LocationHoldsDatabase(const QString& location) {
  if (!IsServerLocation(location)) return QFileInfo::exists(DatabaseFile(location));
  try {
    TDatabase database;
    database.SetDirectory(location);
    database.Open();
    return !database.TableNames().isEmpty();
  } catch (const EDatabaseError&) {
    return false;
  }
}

void TDatabase::CreateDatabase(const QString& directory) {
  if (IsServerLocation(directory)) {
    TDatabase database;
    PrepareServerSchema(database, directory);
    return;
  }
  const QString file = DatabaseFile(directory);
  if (!QFileInfo(directory).isDir())
    throw MakeEngineError(ecTablesMissing, QStringLiteral("The directory %1 does not exist.").arg(directory));
  if (QFileInfo::exists(file))
    throw MakeEngineError(ecGeneralSql, QStringLiteral("The database file %1 exists already.").arg(file));
  const QString name = NewConnectionName();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    db.setDatabaseName(UriOf(file, "rwc"));
    QSqlError error;
    if (!db.open()) {
      error = db.lastError();
    } else {
      QSqlQuery q(db);
      if (!q.exec(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId)) ||
          !q.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
        error = q.lastError();
      q.finish();
      db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    if (error.isValid()) throw MakeEngineError(error, {QStringLiteral("Database: ") + file});
  }
}

void TDatabase::CreateDatabase(const QString& directory, const std::function<void(TDatabase&)>& buildSchema) {
  if (IsServerLocation(directory)) {
    TDatabase database;
    const QString owner = PrepareServerSchema(database, directory);
    database.Open();
    // The server's tables, triggers and domain are made in one transaction,
    // as the lab's when the schema is.
    TTransaction transaction(database);
    if (!owner.isEmpty()) database.Execute(QStringLiteral("SET LOCAL ROLE ") + QuoteIdentifier(owner));
    buildSchema(database);
    transaction.Commit();
    return;
  }
  const QString target = DatabaseFile(directory);
  if (!QFileInfo(directory).isDir())
    throw MakeEngineError(ecTablesMissing, QStringLiteral("The directory %1 does not exist.").arg(directory));
  if (QFileInfo::exists(target))
    throw MakeEngineError(ecGeneralSql, QStringLiteral("The database file %1 exists already.").arg(target));

  // Same file system as the target, so the final move is a rename.
  QTemporaryDir scratch(QDir(directory).filePath(QStringLiteral(".newdatabase-XXXXXX")));
  if (!scratch.isValid())
    throw MakeEngineError(
        ecGeneralSql,
        QStringLiteral("No scratch folder can be made in %1: %2").arg(directory, scratch.errorString()));
  const QStringList context{QStringLiteral("Database: ") + target};
  const auto fail = [&](const QString& reason) {
    return MakeEngineError(ecGeneralSql,
                           QStringLiteral("Cannot create the database %1.\n%2").arg(target, reason), context);
  };
  const QString built = DatabaseFile(scratch.path());
  QString mode;
  try {
    CreateDatabase(scratch.path());
    TDatabase database;
    database.SetDirectory(scratch.path());
    database.Open();
    buildSchema(database);
    // Leaving WAL mode moves the log into the file and reports a failure, which
    // the close of a WAL database would swallow (on a full disk the schema then
    // lives only in the log, which goes with the scratch folder). The new file
    // is complete by itself; the first connection that opens it returns to WAL.
    mode = database.ExecuteScalar(QStringLiteral("PRAGMA journal_mode = DELETE")).toString();
    database.Close();
  } catch (const EDatabaseError& e) {
    throw fail(e.Message());
  }
  if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
    throw fail(QStringLiteral("The write-ahead log cannot be moved into the database file."));
  if (QFileInfo::exists(built + QLatin1String("-wal")) ||
      QFileInfo::exists(built + QLatin1String("-journal")))
    throw fail(QStringLiteral("The database file was not completed."));
  const QString check = QuickCheck(built);
  if (!check.isEmpty()) throw fail(check);
  // QFile::rename never replaces an existing file: a database that appeared
  // meanwhile is kept and this one goes with the scratch folder.
  if (!QFile::rename(built, target)) throw fail(QStringLiteral("The file cannot be renamed into place."));
}

QString TDatabase::RowKey(const QString& table) {
  Connection();
  return session_ ? Server().RowKey(table) : QStringLiteral("rowid");
}

QString TDatabase::NoCaseOrder(const QString& column) const {
  return session_ ? QStringLiteral("lower(") + column + QLatin1Char(')')
                  : column + QStringLiteral(" COLLATE NVNOCASE");
}

QString TDatabase::FoldSql(const QString& expr) const {
  return (session_ ? QStringLiteral("lower(") : QStringLiteral("nv_fold(")) + expr + QLatin1Char(')');
}

QStringList TDatabase::StatementTables(const QString& sql) {
  if (!session_) return {};
  Connection();
  return Server().Translate(sql).tables;
}

void TDatabase::LockRow(const QString& table, const QVariant& key) {
  if (!session_) return;
  Connection();
  const QString holder = Server().LockRow(table, key);
  if (!holder.isEmpty()) throw MakeBusyError(holder, {QStringLiteral("Table: ") + table});
}

void TDatabase::UnlockRow(const QString& table, const QVariant& key) {
  // A lost connection took its locks with it.
  if (!session_ || !connected_ || lost_) return;
  try {
    session_->UnlockRow(table, key);
  } catch (const EDatabaseError&) {
    // The server frees the locks of a session that ends.
  }
}

void TDatabase::RefuseIfHeld(const QString& table, const QString& keyColumn, const QVariant& key) {
  // A read-only session writes only its own temporary tables, which no one else sees.
  if (!session_ || read_only_) return;
  Connection();
  const QString keySql =
      keyColumn == QLatin1String("ctid") ? QStringLiteral("ctid") : QuoteIdentifier(keyColumn);
  // NOWAIT fails at once on a row another transaction holds; inside a
  // transaction of ours the failure is kept to a savepoint.
  const bool inTransaction = InTransaction();
  if (inTransaction) Execute(QStringLiteral("SAVEPOINT nv_probe"));
  try {
    Execute(QStringLiteral("SELECT 1 FROM ") + QuoteIdentifier(table) + QStringLiteral(" WHERE ") + keySql +
                QStringLiteral(" = ? FOR UPDATE NOWAIT"),
            {key});
    if (inTransaction) Execute(QStringLiteral("RELEASE nv_probe"));
  } catch (const EDBEngineError& e) {
    if (inTransaction) {
      Execute(QStringLiteral("ROLLBACK TO nv_probe"));
      Execute(QStringLiteral("RELEASE nv_probe"));
    }
    if (e.ErrorCode() != ecDatabaseLocked) throw;
    throw MakeBusyError(Server().RowHolder(table, keyColumn, key), {QStringLiteral("Table: ") + table});
  }
}

void TDatabase::KeepKeyAhead(const QString& table) {
  if (!session_ || !connected_) return;
  const bool savepoint = Server().BeginStatement();
  bool moved = true;
  try {
    Server().KeepKeyAhead(table);
  } catch (const EDatabaseError&) {
    moved = false;  // the row is written; only the sequence stays behind
  }
  Server().EndStatement(savepoint, moved);
}

QString TDatabase::LastChangedBy(const QString& table) const {
  return session_ ? session_->LastChangedBy(table) : QString();
}

void TDatabase::ApplyServerChanges() {
  if (!session_) return;
  Server().Poll(true);
  const QStringList tables = Server().TakeChangedTables();
  if (!tables.isEmpty()) DispatchServerChanges(tables);
}

void TDatabase::PollServer() {
  if (session_ && connected_ && !lost_) session_->Poll(false);
}

void TDatabase::DispatchServerChanges(const QStringList& tables) {
  const std::vector<TDataSet*> sets = data_sets_;
  for (TDataSet* ds : sets)
    if (std::find(data_sets_.begin(), data_sets_.end(), ds) != data_sets_.end())
      ds->ServerTablesChanged(tables);
  emit TablesChanged(tables);
}

void TDatabase::RegisterDataSet(TDataSet* dataSet) {
  if (std::find(data_sets_.begin(), data_sets_.end(), dataSet) == data_sets_.end())
    data_sets_.push_back(dataSet);
}

void TDatabase::UnregisterDataSet(TDataSet* dataSet) {
  data_sets_.erase(std::remove(data_sets_.begin(), data_sets_.end(), dataSet), data_sets_.end());
}

TTransaction::TTransaction(TDatabase& database) : database_(database) {
  if (database_.InTransaction()) {
    static int counter = 0;
    savepoint_ = QStringLiteral("nv_sp_%1").arg(++counter);
    database_.Execute(QStringLiteral("SAVEPOINT ") + savepoint_);
  } else {
    database_.StartTransaction();
  }
}

TTransaction::~TTransaction() {
  if (done_) return;
  try {
    if (savepoint_.isEmpty()) {
      database_.Rollback();
    } else {
      database_.Execute(QStringLiteral("ROLLBACK TO ") + savepoint_);
      database_.Execute(QStringLiteral("RELEASE ") + savepoint_);
    }
  } catch (const std::exception&) {
    // The connection may already be gone (EConnectionLost); nothing more can be undone.
  }
}

void TTransaction::Commit() {
  if (savepoint_.isEmpty())
    database_.Commit();
  else
    database_.Execute(QStringLiteral("RELEASE ") + savepoint_);
  done_ = true;
}

}  // namespace nv
