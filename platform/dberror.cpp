#include "platform/dberror.h"

namespace nv {

namespace {
TEngineErrorInfo& LastError() {
  static TEngineErrorInfo info;
  return info;
}

EDBEngineError Record(EDBEngineError error) {
  LastError() = TEngineErrorInfo{error.ErrorCode(), error.Message(), error.Context()};
  return error;
}
}  // namespace

EDatabaseError::EDatabaseError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

EDBEngineError::EDBEngineError(int code, const QString& message, int nativeCode, QStringList context)
    : EDatabaseError(message), code_(code), native_(nativeCode), context_(std::move(context)) {
  while (context_.size() > 4) context_.removeLast();
}

void Abort() { throw EAbort(); }

int EngineCodeOf(const QSqlError& error, bool deleting) {
  bool ok = false;
  const int native = error.nativeErrorCode().toInt(&ok);
  if (!ok) return ecGeneralSql;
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
  if (text.isEmpty()) text = error.text();
  // SQLITE_READONLY and its extended codes.
  if ((error.nativeErrorCode().toInt() & 0xff) == 8)
    text = QStringLiteral("The database is read-only: ") + text;
  return Record(
      EDBEngineError(EngineCodeOf(error, deleting), text, error.nativeErrorCode().toInt(), context));
}

EDBEngineError MakeEngineError(int code, const QString& message, const QStringList& context) {
  return Record(EDBEngineError(code, message, 0, context));
}

TEngineErrorInfo LastEngineError() { return LastError(); }

QString EngineErrorString(int code) {
  if (LastError().code == code && !LastError().message.isEmpty()) return LastError().message;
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
    case ecDatabaseLocked:
      return QStringLiteral("Database is locked by another connection.");
    case ecFilterSyntax:
      return QStringLiteral("Filter expression is incorrect.");
    default:
      return QStringLiteral("General SQL error.");
  }
}

}  // namespace nv
