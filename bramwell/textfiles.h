#pragma once
#include <cstdio>
#include <string>

namespace nv::bramwell {

// A file opened with a standard stream mode. A failed open leaves it closed
// and raises nothing; callers test IsOpen.
class IOFile {
 public:
  IOFile(const std::string& path, const char* mode);
  virtual ~IOFile();
  IOFile(const IOFile&) = delete;
  IOFile& operator=(const IOFile&) = delete;

  virtual void Rewind();
  // Always empty: no caller names the file.
  virtual std::string Name() const { return std::string(); }
  bool IsOpen() const { return stream_ != nullptr; }

 protected:
  std::FILE* stream_ = nullptr;
  std::string path_;
};

// A text file written from the start (an existing file is truncated), with
// writers for numbers, characters and texts. Lines end with CR LF. A failed
// write or close is reported as the files library's write error (code 110)
// once, and Failed tells the caller that the file is not whole.
class OFile : public IOFile {
 public:
  explicit OFile(const std::string& path);
  ~OFile() override;

  // Twelve significant digits, trailing zeros dropped, exponent form for very
  // small or large magnitudes, "." as decimal point whatever the locale.
  OFile& WriteNumber(double value);
  // A '\n' is written as CR LF.
  OFile& WriteChar(char c);
  OFile& WriteText(const std::string& text);
  // Flushes and closes; false when anything written was lost.
  bool Close();
  bool Failed() const { return failed_; }

 private:
  void Put(const char* data, std::size_t size);
  void Fail();
  bool failed_ = false;
};

}  // namespace nv::bramwell
