#pragma once
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>

namespace nv {

// Engine error codes in the numbering that the programs compare with. The SQLite
// result of a failed statement is mapped onto them (see EngineCodeOf).
enum TEngineError : int {
  ecNone = 0,
  ecTablesMissing = 1011,        // the database file of an alias is missing
  ecRecordNotFound = 8710,       // a record, bookmark or key is not there
  ecKeyViolation = 9729,         // UNIQUE or PRIMARY KEY refused the row
  ecValidityCheck = 9730,        // a CHECK constraint refused the row
  ecRequiredField = 9732,        // a required field is empty
  ecMasterRecordMissing = 9733,  // FOREIGN KEY refused an insert or update
  ecMasterHasDetails = 9734,     // FOREIGN KEY refused a delete
  ecUnknownAlias = 10014,        // the alias file does not name the database
  ecTableNotFound = 10024,       // the database has no table of that name
  ecNoRights = 10498,            // the user may not read or write there
  ecTableBusy = 10243,           // the table cannot be locked for an exclusive operation
  ecDatabaseLocked = 10245,      // another connection holds the database
  ecFilterSyntax = 12033,        // a filter text that the grammar or the table refuses
  ecGeneralSql = 13059,          // any other failure of the engine
};

// A failure of the database layer that a user or a file can cause: shown to the
// user by the program, never printed. `what()` is the UTF-8 message.
class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const QString& message);
  QString Message() const { return message_; }

 private:
  QString message_;
};

// A failure reported by the engine, with its code in the numbering above, the
// native SQLite result code (0 when none) and up to four context lines.
class EDBEngineError : public EDatabaseError {
 public:
  EDBEngineError(int code, const QString& message, int nativeCode = 0, QStringList context = {});
  int ErrorCode() const { return code_; }
  int NativeCode() const { return native_; }
  // The database server's error state (SQLSTATE, such as "23505"); empty for
  // the embedded engine.
  const QString& ServerState() const { return state_; }
  void SetServerState(const QString& state) { state_ = state; }
  const QStringList& Context() const { return context_; }

 private:
  int code_;
  int native_;
  QString state_;
  QStringList context_;
};

// Thrown by an event handler (through Abort) to abandon an operation silently;
// the programs' exception display ignores it.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};
[[noreturn]] void Abort();

// A call on a database whose server connection is lost (TDatabase): the
// operation is abandoned like EAbort, as the layer has told the user once;
// `what()` still names the server and the reason for code that shows it.
class EConnectionLost : public EAbort {
 public:
  explicit EConnectionLost(const QString& message) : message_(message.toStdString()) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Maps a SQLite extended result code (as text in QSqlError::nativeErrorCode) to the
// engine numbering. A foreign key refusing a DELETE statement (which SQLite reports
// as 787 or 1811) means the row still has details. An error of the PostgreSQL
// driver carries the server's error state instead, mapped the same way (a lock
// that could not be had is ecDatabaseLocked).
int EngineCodeOf(const QSqlError& error, bool deleting = false);
// True for an error of the PostgreSQL driver.
bool IsServerError(const QSqlError& error);

// The library error code of "Database is busy.\r\nIt is locked by user %s."
inline constexpr int kBusyLibraryCode = 144;
// That text for a user.
QString BusyMessage(const QString& user);
// The refusal of an edit of a row another client holds or changed: ecDatabaseLocked
// with the busy text, its first context line "User: <name>".
EDBEngineError MakeBusyError(const QString& user, const QStringList& context = {});
// Builds the engine error of a failed statement, recording it as the last error.
EDBEngineError MakeEngineError(const QSqlError& error, const QStringList& context = {},
                               bool deleting = false);
// Builds an engine error with a code of our own, recording it as the last error.
EDBEngineError MakeEngineError(int code, const QString& message, const QStringList& context = {});

// The last engine error the layer raised (what the warning box of CheckBDEResult shows).
struct TEngineErrorInfo {
  int code = 0;
  QString message;
  QStringList context;
};
TEngineErrorInfo LastEngineError();
// The engine's own text for a code: the message of the last error when it has that
// code, else a fixed description.
QString EngineErrorString(int code);

}  // namespace nv
