/*
 * Keeps error states and turns their codes into message texts. There are two kinds: the LibError
 * variables, filled by LibErrorSet and read by GetLibErrorMessage, and error objects such as
 * FilesError, whose Code and Argument the caller sets before calling Report. Both look up a
 * pattern by code and let FormatErrorText put the argument in. Report then raises the message,
 * shows it through Host(), or leaves it unshown.
 */
#include "syslib/liberror.h"

#include "syslib/hostservices.h"

namespace nv {

// Each thread has its own code, routine and argument, so an error set in one is not seen in
// another. FilesError below is a single object shared by the threads.
thread_local std::uint8_t LibErrorCode = 0;
thread_local std::string LibErrorRoutine = "Global unit";
thread_local std::string LibErrorArgument = "No error";

TZentrikLibError FilesError;

namespace {

const char kUndefined[] = "Undefined error.";

std::string RoutineLine(const char* opening, const std::string& routine) {
  return std::string(opening) + " \"" + routine + "\".";
}

}  // namespace

// Marks the routine as entered with code 1: until another LibErrorSet replaces it, the state reads
// "Local undefined error." for this routine.
void LibErrorEnter(const std::string& routine) { LibErrorSet(1, routine); }

void LibErrorSet(std::uint8_t code, const std::string& routine, const std::string& argument) {
  LibErrorCode = code;
  LibErrorRoutine = routine;
  LibErrorArgument = argument;
}

// The texts are patterns: "%s" stands for the argument and stays in the result until
// FormatErrorText replaces it. A code without a case gives kUndefined.
std::string GetLibErrorText(int code) {
  switch (code) {
    case 0:
      return "No error.";
    case 1:
      return "Local undefined error.";
    case 2:
      return "Windows error: %s.";
    case 100:
      return "Cannot run application %s.";
    case 102:
      return "Cannot get module file name.";
    case 103:
      return "Cannot access to registry key %s.";
    case 104:
      return "Cannot access to registry value %s.";
    case 105:
      return "Incorrect type of registry value %s.";
    case 106:
      return "Cannot read information about registry key %s.";
    case 115:
      return "Error converting GUID to string.";
    case 116:
      return "Error converting string to GUID.";
    case 119:
      return "Cannot convert '%s' to Int.";
    case 120:
      return "Cannot convert '%s' to Double.";
    case 121:
      return "Cannot convert '%s' to Date.";
    case 122:
      return "Cannot convert '%s' to Time.";
    case 123:
      return "Out of memory.";
    case 124:
      return "Divizion by zero.";
    case 125:
      return "Equation system have an ambiguous solution.";
    case 126:
      return "step must be nonzero.";
    case 127:
      return "Invalid multiplying matrices size.";
    case 128:
      return "Matrix is not square.";
    case 129:
      return "Matrix is NULL.";
    case 130:
      return "Matrix determinant is zero.";
    case 131:
      return "Cannot calculate matrix determinant.";
    case 132:
      return "Out of matrix dimension.";
    case 133:
      return "Matrix dimensions must agree.";
    case 134:
      return "Argument is not vector.";
    case 137:
      return "Singular Matrix";
    case 138:
      return "Cannot calculate inverse matrix";
    case 139:
      return "Incorrect argument interval.";
    case 140:
      return "%s";
    case 141:
      return "Connection to the %s has failed.";
    case 142:
      return "Connection to the Database has failed.\nThe tables location is missing or incorrect.";
    case 143:
      return "Connection to the Database has failed.\nBDE Alias is missing or incorrect.\nRun 'BDE "
             "Administrator' (bdeadmin.exe) and check configuration of the alias '%s'.";
    case 144:
      return "Database is busy.\r\nIt is locked by user %s.";
    default:
      return kUndefined;
  }
}

std::string FormatErrorText(const std::string& pattern, const std::string& argument) {
  std::string out;
  out.reserve(pattern.size() + argument.size());
  // One pass over the pattern, so a "%s" inside the argument is not replaced again. "Cannot
  // convert '%s' to Int." with "abc" gives "Cannot convert 'abc' to Int."; "%%" gives "%", and a
  // "%" before another character or at the end stays as it is.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 's') {
        out += argument;
        ++i;
        continue;
      }
      if (pattern[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

std::string GetLibErrorMessage(bool withRoutine, bool withArgument) {
  std::string text;
  if (withRoutine) {
    // With the starting values this line reads: Function "Global unit".
    text = RoutineLine(LibErrorCode != 0 ? "Error in function" : "Function", LibErrorRoutine) + "\r\n";
  }
  text += GetLibErrorText(LibErrorCode);
  // Without the argument the "%s" is replaced by nothing rather than left in the text.
  return FormatErrorText(text, withArgument ? LibErrorArgument : std::string());
}

TBaseError::~TBaseError() = default;

// A numbering of its own, apart from GetLibErrorText: "Cannot convert '%s' to Int." is code 10
// here and 119 there.
std::string TBaseError::GetErrorText(int code) const {
  switch (code) {
    case 0:
      return "No error.";
    case 1:
      return "Local undefined error.";
    case 2:
      return "Windows error: %s.";
    case 3:
      return "The code \"%s\" have not realized yet.";
    case 4:
      return "Arguments are invalid.";
    case 10:
      return "Cannot convert '%s' to Int.";
    case 11:
      return "Cannot convert '%s' to Double.";
    case 12:
      return "Cannot convert '%s' to Bool.";
    case 13:
      return "Cannot convert '%s' to Date.";
    case 14:
      return "Cannot convert '%s' to Time.";
    default:
      return kUndefined;
  }
}

std::string TBaseError::GetMessage() const {
  std::string text;
  if (Code != 0) text = RoutineLine("Error in function", Routine) + "\r\n\r\n";
  text += GetErrorText(Code);
  return FormatErrorText(text, Argument);
}

void TBaseError::Report(const std::string& routine, const std::string& sourceFile, int line) {
  // Code 0 leaves even Routine untouched, so the code has to be set before the call, as
  // BaseFile::Fail does.
  if (Code == 0) return;
  Routine = routine;
  const std::string text = "Debug info:\r\nFile = (" + sourceFile + ")\r\nLine = (" + std::to_string(line) +
                           ").\r\n\r\n" + GetMessage();
  // Mode 1 raises and shows no box, whatever ShowErrors says; mode 2 always asks for a box; in
  // other modes ShowErrors decides. While no host is installed, the silent one takes the box and
  // nothing appears.
  if (ReportMode == 1) {
    Raise(text);
  } else if (ReportMode == 2 || ShowErrors) {
    Host().MessageBox(text, Host().ApplicationTitle(), mkError, true);
  }
}

std::string TZentrikLibError::GetErrorText(int code) const {
  // Codes in these ranges take the library's text and the rest go to the base table. The split
  // matters for low codes: 4 is "Arguments are invalid." in the base table but has no case in
  // GetLibErrorText.
  const bool library_code = code == 100 || (code >= 103 && code <= 105) || (code >= 119 && code <= 130) ||
                            (code >= 132 && code <= 134) || (code >= 137 && code <= 144);
  return library_code ? GetLibErrorText(code) : TBaseError::GetErrorText(code);
}

// The exception carries the whole message, debug lines included. Through FilesError it can leave
// any file call that reports a failure, which is why the destructor of BaseFile catches it.
void TZentrikLibError::Raise(const std::string& text) { throw ELibraryError(text); }

}  // namespace nv
