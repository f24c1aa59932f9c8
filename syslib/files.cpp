/*
 * Moves bytes between memory and a stdio stream, with error reporting and an optional checksum on
 * the way. OpenStream opens the named file and applies the buffer settings; WriteData and ReadData
 * then carry the data, and the text and number writers end in WriteData. Failures given to Fail
 * land in the shared FilesError, which a later successful open, write or read clears. A name must
 * be set before opening, and the destructor closes what is still open.
 */
#include "syslib/files.h"

#include <cstring>
#include <new>

#include "syslib/liberror.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

const char kSourceFile[] = "syslib/files.cpp";
const char kWriteRoutine[] = "WFile::WriteData(const void *pBuffer, unsigned int iSize)";
const char kReadRoutine[] = "RFile::ReadData(void *pBuffer, unsigned int iSize)";

}  // namespace

BaseFile::~BaseFile() {
  // A failure while closing is shown as a box; raising out of a destructor is not an option.
  try {
    Close();
  } catch (...) {
  }
}

void BaseFile::Fail(int code, const char* routine, int line) {
  FilesError.Code = code;
  FilesError.Argument = file_name_;
  if (failure_shown_) {
    FilesError.Routine = routine;
    return;
  }
  // Set before Report, which can throw: the next failure of this file then stays quiet even if
  // this one left by an exception.
  failure_shown_ = true;
  FilesError.Report(routine, kSourceFile, line);
}

bool BaseFile::Close() {
  if (stream_ == nullptr) return true;
  std::FILE* s = stream_;
  // Forgotten before fclose, which ends the stream even when it fails; a second Close, such as the
  // destructor's after Fail has thrown, then finds nothing to close.
  stream_ = nullptr;
  if (std::fclose(s) != 0) {
    Fail(110, "BaseFile::Close()", __LINE__);
    return false;
  }
  return true;
}

void BaseFile::SetFileName(const std::string& name) {
  if (name == file_name_) return;
  // Closed under the old name, so that a failure here is reported with the file it belongs to.
  Close();
  file_name_ = name;
}

long long BaseFile::GetLength() {
  if (stream_ == nullptr) {
    Fail(113, "BaseFile::GetLength()", __LINE__);
    return -1;
  }
  const long long here = ftello(stream_);
  if (here < 0 || fseeko(stream_, 0, SEEK_END) != 0) return -1;
  const long long length = ftello(stream_);
  fseeko(stream_, here, SEEK_SET);
  return length;
}

void BaseFile::InitBuffer() {
  if (BufferMode == 0 || stream_ == nullptr) return;
  int mode = _IONBF;
  if (BufferSize > 0 && BufferMode == 1) mode = _IOFBF;
  if (BufferSize > 0 && BufferMode == 2) mode = _IOLBF;
  const std::size_t size = mode == _IONBF ? 0 : static_cast<std::size_t>(BufferSize);
  // setvbuf has to come before any other operation on the stream, which is why OpenStream calls
  // this right after fopen. Modes 1 and 2 with a size of 0 or less end up unbuffered, like mode 3.
  if (std::setvbuf(stream_, nullptr, mode, size) != 0) {
    Fail(112, "BaseFile::InitBuffer()", __LINE__);
  } else {
    FilesError.Clear();
  }
}

bool BaseFile::OpenStream(const char* mode, const char* routine, int line) {
  FilesError.Clear();
  if (stream_ != nullptr) return true;
  failure_shown_ = false;
  stream_ = std::fopen(file_name_.c_str(), mode);
  if (stream_ == nullptr) {
    Fail(107, routine, line);
    return false;
  }
  InitBuffer();
  return true;
}

WFile::~WFile() = default;

void WFile::Open() { OpenStream(Overwrite ? "wb" : "a+b", "WFile::Open()", __LINE__); }

void WFile::WriteData(const void* pBuffer, unsigned int iSize) {
  if (stream_ == nullptr) {
    Fail(113, kWriteRoutine, __LINE__);
    return;
  }
  if (UseCRC) CRC().Update(pBuffer, iSize);
  // Written as one item, so fwrite returns 1 or 0; a size of 0 would also return 0 and pass for a
  // failure, hence the test before it.
  if (iSize == 0 || std::fwrite(pBuffer, iSize, 1, stream_) == 1) {
    FilesError.Clear();
  } else {
    Fail(110, kWriteRoutine, __LINE__);
  }
}

void WFile::WriteString(const std::string& text) {
  if (!text.empty()) WriteData(text.data(), static_cast<unsigned int>(text.size()));
}

bool WFile::Flush() {
  if (stream_ == nullptr) {
    Fail(113, "WFile::Flush()", __LINE__);
    return false;
  }
  if (std::fflush(stream_) != 0) {
    Fail(110, "WFile::Flush()", __LINE__);
    return false;
  }
  return true;
}

WFile& WFile::operator<<(double value) {
  if (TextMode) {
    WriteString(FormatFloatWithPoint(NumberFormat, value));
  } else {
    WriteData(&value, sizeof value);
  }
  return *this;
}

WFile& WFile::operator<<(std::int32_t value) {
  if (TextMode) {
    WriteString(std::to_string(value));
  } else {
    WriteData(&value, sizeof value);
  }
  return *this;
}

WFile& WFile::operator<<(const char* text) {
  if (text != nullptr) WriteString(text);
  return *this;
}

WFile& WFile::operator<<(const std::string& text) {
  WriteString(text);
  return *this;
}

// One raw byte in both modes: 65 gives "A", not "65".
WFile& WFile::operator<<(unsigned char value) {
  WriteData(&value, 1);
  return *this;
}

WFile& WFile::operator<<(char value) {
  WriteData(&value, 1);
  return *this;
}

RFile::~RFile() = default;

void RFile::Open() { OpenStream("rb", "RFile::Open()", __LINE__); }

unsigned int RFile::ReadData(void* pBuffer, unsigned int iSize) {
  if (stream_ == nullptr) {
    Fail(113, kReadRoutine, __LINE__);
    return 0;
  }
  FilesError.Clear();
  const auto n = static_cast<unsigned int>(std::fread(pBuffer, 1, iSize, stream_));
  if (UseCRC) CRC().Update(pBuffer, n);
  return n;
}

std::string RFile::ReadText(int count, const std::string& terminator) {
  if (count <= 0) return std::string();
  std::string buffer;
  try {
    buffer.assign(static_cast<std::size_t>(count), '\0');
  } catch (const std::bad_alloc&) {
    return std::string();
  }
  // The checksum takes only the bytes this read consumes: those after the
  // terminator are read again by the next call.
  const bool use_crc = UseCRC;
  UseCRC = false;
  const unsigned int n = ReadData(buffer.data(), static_cast<unsigned int>(count));
  UseCRC = use_crc;
  if (n == 0) return std::string();
  buffer.resize(n);
  std::size_t consumed = n;
  std::size_t length = n;
  if (!terminator.empty()) {
    const std::size_t at = buffer.find(terminator);
    if (at != std::string::npos) {
      length = at;
      consumed = at + terminator.size();
      // Steps back over what was read past the terminator: with the 10 bytes "ab;cdefghi" and
      // terminator ";", at is 2, consumed is 3, and the position moves back 7.
      fseeko(stream_, -static_cast<long long>(n - consumed), SEEK_CUR);
    }
  }
  // Done before the text is cut and its zero bytes are replaced, so the checksum sees the file's
  // own bytes, terminator included.
  if (UseCRC) CRC().Update(buffer.data(), consumed);
  buffer.resize(length);
  for (char& c : buffer) {
    if (c == '\0') c = '\x14';
  }
  return buffer;
}

}  // namespace nv
