/*
 * Translates failed SQL statements into exceptions with engine codes and remembers the latest one.
 * MakeEngineError picks a text and asks EngineCodeOf for the code, which branches on the driver:
 * SQLite result numbers are read there, PostgreSQL states in ServerCodeOf. The Make functions pass
 * their result through Record, which overwrites one shared record that LastEngineError and
 * EngineErrorString read. They return the exception and leave the throw to the caller.
 */
#include "platform/dberror.h"

#include <QRegularExpression>

#include "syslib/liberror.h"

namespace nv {

namespace {
QString FixedDescription(int code);

// One record for the whole process, not one per thread, built on first use.
TEngineErrorInfo& LastError() {
  static TEngineErrorInfo info;
  return info;
}

// Runs when the error is built, so an error that is returned but not thrown still replaces the
// record. The native code and the server state are not kept in it.
EDBEngineError Record(EDBEngineError error) {
  LastError() = TEngineErrorInfo{error.ErrorCode(), error.Message(), error.Context()};
  return error;
}
}  // namespace

EDatabaseError::EDatabaseError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

// The list is cut from its end, so the lines given first are the ones that stay.
EDBEngineError::EDBEngineError(int code, const QString& message, int nativeCode, QStringList context)
    : EDatabaseError(message), code_(code), native_(nativeCode), context_(std::move(context)) {
  while (context_.size() > 4) context_.removeLast();
}

void Abort() { throw EAbort(); }

QString BusyMessage(const QString& user) {
  return QString::fromStdString(FormatErrorText(GetLibErrorText(kBusyLibraryCode), user.toStdString()));
}

EDBEngineError MakeBusyError(const QString& user, const QStringList& context) {
  QStringList lines = context;
  // The user line goes first so that the cut to four lines cannot drop it; if the caller gives
  // four lines, their last one is lost.
  lines.prepend(QStringLiteral("User: ") + user);
  return Record(EDBEngineError(ecDatabaseLocked, BusyMessage(user), 0, lines));
}

bool IsServerError(const QSqlError& error) { return error.driverText().startsWith(QLatin1String("QPSQL")); }

namespace {

// The server's five-character error states (SQLSTATE) in the engine numbering.
int ServerCodeOf(const QSqlError& error, bool deleting) {
  const QString state = error.nativeErrorCode();
  struct TRule {
    const char* state;
    int code;
  };
  static const TRule rules[] = {
      {"23505", ecKeyViolation},   {"23502", ecRequiredField},  {"23514", ecValidityCheck},
      {"55P03", ecDatabaseLocked}, {"40P01", ecDatabaseLocked}, {"40001", ecDatabaseLocked},
      {"42P01", ecTableNotFound},  {"3D000", ecTablesMissing},  {"3F000", ecTablesMissing},
      {"42804", ecValidityCheck},  // a value of another type than the column's
      {"42501", ecNoRights},
  };
  // One state covers both directions of a foreign key. An update of a master's key arrives with
  // deleting false, and there the server's words tell that details still refer to the row.
  if (state == QLatin1String("23503"))
    return deleting || error.databaseText().contains(QLatin1String("still referenced"))
               ? ecMasterHasDetails
               : ecMasterRecordMissing;
  for (const TRule& rule : rules)
    if (state == QLatin1String(rule.state)) return rule.code;
  // Class 22: a value the column's type refuses (a date in another form, a
  // text for a number).
  if (state.startsWith(QLatin1String("22"))) return ecValidityCheck;
  // A connection that could not be made names no state: the server or its
  // database is not where the alias says.
  if (state.isEmpty() && error.type() == QSqlError::ConnectionError) {
    const QString text = error.databaseText();
    for (const char* missing : {"does not exist", "No such file or directory", "Connection refused",
                                "could not translate host name", "could not connect"})
      if (text.contains(QLatin1String(missing))) return ecTablesMissing;
  }
  return ecGeneralSql;
}

}  // namespace

int EngineCodeOf(const QSqlError& error, bool deleting) {
  if (IsServerError(error)) return ServerCodeOf(error, deleting);
  bool ok = false;
  const int native = error.nativeErrorCode().toInt(&ok);
  if (!ok) return ecGeneralSql;
  // These extended codes share the low byte 19, as in 1555 = 6 * 256 + 19, so they must be told
  // apart by their full value before the byte is masked below.
  switch (native) {
    case 1555:  // PRIMARY KEY
    case 2067:  // UNIQUE
      return ecKeyViolation;
    case 787:  // FOREIGN KEY
      return deleting ? ecMasterHasDetails : ecMasterRecordMissing;
    case 1811:  // FOREIGN KEY ... ON DELETE RESTRICT
      return ecMasterHasDetails;
    case 1299:  // NOT NULL
      return ecRequiredField;
    case 275:  // CHECK
      return ecValidityCheck;
    default:
      break;
  }
  // The low byte is the primary result: 517 is 2 * 256 + 5 and so counts as busy.
  switch (native & 0xff) {
    case 5:  // BUSY and its extended forms
    case 6:  // LOCKED
      return ecDatabaseLocked;
    case 14:  // CANTOPEN
      return ecTablesMissing;
    default:
      return ecGeneralSql;
  }
}

EDBEngineError MakeEngineError(const QSqlError& error, const QStringList& context, bool deleting) {
  QString text = error.databaseText();
  if (text.trimmed().isEmpty()) text = error.text();
  // A statement on a connection the driver has closed fails without any text.
  if (text.trimmed().isEmpty())
    text = QStringLiteral("The database gave no reason (%1).")
               .arg(FixedDescription(EngineCodeOf(error, deleting)));
  if (IsServerError(error)) {
    // The server's text without its severity word and the driver's own note.
    static const QRegularExpression severity(QStringLiteral("^(ERROR|FATAL):\\s+"));
    text.remove(severity);
    // With the severity gone, "no such thing\n(1) QPSQL: failed" is cut at the line break to "no
    // such thing". A bracketed last line without the driver's name stays, as it may belong to the
    // server's own text.
    const qsizetype note = text.lastIndexOf(QLatin1String("\n("));
    if (note > 0 && text.indexOf(QLatin1String("QPSQL"), note) > 0) text.truncate(note);
    text = text.trimmed();
    if (error.nativeErrorCode() == QLatin1String("25006"))
      text = QStringLiteral("The database is read-only: ") + text;
    EDBEngineError e(EngineCodeOf(error, deleting), text, 0, context);
    // Has to come before Record, which takes the exception by value and returns that copy.
    e.SetServerState(error.nativeErrorCode());
    return Record(e);
  }
  // SQLITE_READONLY and its extended codes.
  if ((error.nativeErrorCode().toInt() & 0xff) == 8)
    text = QStringLiteral("The database is read-only: ") + text;
  // toInt gives 0 for a code that is not a number, and EngineCodeOf reports such a code as
  // ecGeneralSql.
  return Record(
      EDBEngineError(EngineCodeOf(error, deleting), text, error.nativeErrorCode().toInt(), context));
}

EDBEngineError MakeEngineError(int code, const QString& message, const QStringList& context) {
  return Record(EDBEngineError(code, message, 0, context));
}

TEngineErrorInfo LastEngineError() { return LastError(); }

QString EngineErrorString(int code) {
  // The recorded message says more than the fixed text, but it may stem from an earlier failure
  // with the same code.
  if (LastError().code == code && !LastError().message.isEmpty()) return LastError().message;
  return FixedDescription(code);
}

namespace {

QString FixedDescription(int code) {
  switch (code) {
    case ecNone:
      return QStringLiteral("No error.");
    case ecTablesMissing:
      return QStringLiteral("The database file is missing.");
    case ecRecordNotFound:
      return QStringLiteral("Record not found.");
    case ecKeyViolation:
      return QStringLiteral("Key violation.");
    case ecValidityCheck:
      return QStringLiteral("Validity check failed.");
    case ecRequiredField:
      return QStringLiteral("Field value required.");
    case ecMasterRecordMissing:
      return QStringLiteral("Master record missing.");
    case ecMasterHasDetails:
      return QStringLiteral("Master has detail records. Cannot delete or modify.");
    case ecUnknownAlias:
      return QStringLiteral("Unknown database alias.");
    case ecTableNotFound:
      return QStringLiteral("Table does not exist.");
    case ecTableBusy:
      return QStringLiteral("Table is busy.");
    case ecNoRights:
      return QStringLiteral("Insufficient rights for this operation.");
    case ecDatabaseLocked:
      return QStringLiteral("Database is locked by another connection.");
    case ecFilterSyntax:
      return QStringLiteral("Filter expression is incorrect.");
    default:
      return QStringLiteral("General SQL error.");
  }
}

}  // namespace

}  // namespace nv
