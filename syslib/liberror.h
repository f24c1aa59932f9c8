#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace nv {

// The library error state: the outcome of the last state routine of the system
// library. One state per thread (fits may run in several threads at once); the
// caller tests LibErrorCode right after the call, in the same thread.
// Codes: 0 success, 1 a routine was entered and has not finished, else a code
// of the table of GetLibErrorText.
extern thread_local std::uint8_t LibErrorCode;
extern thread_local std::string LibErrorRoutine;   // initially "Global unit"
extern thread_local std::string LibErrorArgument;  // initially "No error"; the %s of the code's text

// Entry step of a state routine: code 1, the routine's name, empty argument.
void LibErrorEnter(const std::string& routine);
// Sets code, routine and argument at once (a failure, or code 0 on success).
void LibErrorSet(std::uint8_t code, const std::string& routine, const std::string& argument = std::string());

// The library table's text of a code; "Undefined error." for codes without a text.
std::string GetLibErrorText(int code);
// The message of the current state: optionally the routine line ("Error in
// function \"R\".\r\n", or "Function \"R\".\r\n" when the code is 0), then the
// code's text with its %s replaced by the argument (withArgument) or by "".
std::string GetLibErrorMessage(bool withRoutine, bool withArgument);

// Fills the one %s of a message pattern (every "%s"; "%%" gives "%"). A pattern
// without %s ignores the argument.
std::string FormatErrorText(const std::string& pattern, const std::string& argument);

// Raised by the error objects in raise mode.
class ELibraryError : public std::runtime_error {
 public:
  explicit ELibraryError(const std::string& message) : std::runtime_error(message) {}
};

// An error object: a code, the reporting routine and the argument of the code's
// text, reported by a box (through the host services), by raising, or silently.
class TBaseError {
 public:
  TBaseError() = default;
  virtual ~TBaseError();

  // The text of a code in the base table; "Undefined error." outside it.
  virtual std::string GetErrorText(int code) const;
  virtual void Raise(const std::string& text) = 0;

  // The routine line and an empty line (when Code is not 0), then the code's
  // text filled with Argument.
  std::string GetMessage() const;
  // Reports the current Code (nothing when it is 0): sets Routine, composes the
  // debug text with sourceFile and line and the message, then raises (mode 1),
  // shows an error box with a beep (mode 2, or mode 0 with ShowErrors), or keeps
  // quiet (mode 0 without ShowErrors).
  void Report(const std::string& routine, const std::string& sourceFile, int line);
  void Clear() { Code = 0; }

  std::int32_t Code = 0;
  std::string Routine;
  std::string Argument;
  std::uint8_t ReportMode = 0;  // 0 box when ShowErrors, 1 raise, 2 always a box
  bool ShowErrors = true;
};

// The library's error object: the library table for its codes, the base table
// for the others; raising throws ELibraryError.
class TZentrikLibError : public TBaseError {
 public:
  std::string GetErrorText(int code) const override;
  void Raise(const std::string& text) override;
};

// Reports the failures of the buffered file classes; every report shows a box.
extern TZentrikLibError FilesError;

}  // namespace nv
