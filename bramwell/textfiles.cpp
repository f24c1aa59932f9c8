/*
 * Writes text files through C stdio, turning each newline into CR LF. Output passes through Put,
 * where the first short write is reported once and sets a flag that drops later writes and makes
 * Close return false.
 */
#include "bramwell/textfiles.h"

#include <charconv>

#include "syslib/liberror.h"

namespace nv::bramwell {

IOFile::IOFile(const std::string& path, const char* mode) : path_(path) {
  stream_ = std::fopen(path.c_str(), mode);
}

IOFile::~IOFile() {
  if (stream_) std::fclose(stream_);
}

void IOFile::Rewind() {
  if (stream_) std::fseek(stream_, 0, SEEK_SET);
}

OFile::OFile(const std::string& path) : IOFile(path, "w") {}

// Runs before the base destructor, which then finds a null stream and does not close it again.
OFile::~OFile() { Close(); }

void OFile::Fail() {
  if (failed_) return;
  failed_ = true;
  FilesError.Code = 110;
  FilesError.Argument = path_;
  FilesError.Report("OFile::Write", __FILE__, __LINE__);
}

void OFile::Put(const char* data, std::size_t size) {
  if (!stream_ || failed_ || size == 0) return;
  if (std::fwrite(data, 1, size, stream_) != size) Fail();
}

OFile& OFile::WriteNumber(double value) {
  char buffer[64];
  // At most twelve significant digits, with a decimal point whatever the locale; 64 bytes are
  // ample for that.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12);
  Put(buffer, static_cast<std::size_t>(result.ptr - buffer));
  return *this;
}

OFile& OFile::WriteChar(char c) {
  if (c == '\n') {
    Put("\r\n", 2);
  } else {
    Put(&c, 1);
  }
  return *this;
}

OFile& OFile::WriteText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  Put(out.data(), out.size());
  return *this;
}

bool OFile::Close() {
  if (!stream_) return !failed_;
  std::FILE* s = stream_;
  // Cleared first, so a second Close only returns the earlier outcome.
  stream_ = nullptr;
  // Buffered data may fail to reach the disk only here, so both results count.
  const bool flushed = std::fflush(s) == 0;
  const bool closed = std::fclose(s) == 0;
  if (!flushed || !closed) Fail();
  return !failed_;
}

}  // namespace nv::bramwell
