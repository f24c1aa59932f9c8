#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "syslib/crc64.h"

namespace nv {

// A buffered standard-library file stream with a name and an optional running
// CRC-64 of the bytes that pass. Streams are opened in binary mode; callers
// write their own line ends. Failures are reported through FilesError
// (liberror.h), which shows an error box: code 107 cannot open, 110 a write,
// flush or close failed, 112 setting the buffer failed, 113 not open. A file
// shows its first failure only; later failures of the same file set
// FilesError quietly, until it is opened again.
class BaseFile {
 public:
  BaseFile() = default;
  virtual ~BaseFile();
  BaseFile(const BaseFile&) = delete;
  BaseFile& operator=(const BaseFile&) = delete;

  bool IsOpen() const { return stream_ != nullptr; }
  // Closes an open stream; false (code 110) when buffered data could not be
  // written. Closing a closed file does nothing and succeeds.
  bool Close();
  // A new name closes the open stream first; the current name changes nothing.
  void SetFileName(const std::string& name);
  const std::string& GetFileName() const { return file_name_; }
  // Length of the open file in bytes (data still buffered included); -1 with
  // code 113 when it is not open.
  long long GetLength();
  // Applies BufferMode and BufferSize to the open stream (code 112 on failure).
  void InitBuffer();
  TCRC64& CRC() { return crc_; }

  bool TextMode = true;         // numbers written as text
  std::uint8_t BufferMode = 0;  // 0 default, 1 full, 2 line, 3 none
  std::int32_t BufferSize = 10240;
  bool UseCRC = false;

 protected:
  // Sets FilesError and reports it (a box) unless this file has already shown one.
  void Fail(int code, const char* routine, int line);
  bool OpenStream(const char* mode, const char* routine, int line);

  std::FILE* stream_ = nullptr;

 private:
  std::string file_name_;
  TCRC64 crc_;
  bool failure_shown_ = false;
};

// Output file: "wb" when Overwrite is set, else "a+b" (appends, creates a
// missing file).
class WFile : public BaseFile {
 public:
  ~WFile() override;

  void Open();
  void WriteData(const void* pBuffer, unsigned int iSize);
  // The characters of a non-empty text, no terminator; "" writes nothing.
  virtual void WriteString(const std::string& text);
  // Writes buffered data to the file; false (code 110) on failure.
  bool Flush();

  // Text mode: doubles by FormatFloat(NumberFormat) with '.' as decimal
  // separator (the general 15-digit form for an empty pattern), integers in
  // decimal. Binary mode: their bytes in machine order. Texts and characters
  // are written as they are in both modes.
  WFile& operator<<(double value);
  WFile& operator<<(std::int32_t value);
  WFile& operator<<(const char* text);
  WFile& operator<<(const std::string& text);
  WFile& operator<<(unsigned char value);
  WFile& operator<<(char value);

  bool Overwrite = true;
  std::string NumberFormat;
};

// Input file.
class RFile : public BaseFile {
 public:
  ~RFile() override;

  void Open();
  void OpenFile(const std::string& name) {
    SetFileName(name);
    Open();
  }
  // Reads up to iSize bytes; returns the count read (0 with code 113 when not open).
  unsigned int ReadData(void* pBuffer, unsigned int iSize);
  // Up to `count` bytes as text, zero bytes turned into the character 0x14.
  // With a terminator, the text ends before its first occurrence and the next
  // read starts right after it; without one, all bytes read are returned.
  std::string ReadText(int count, const std::string& terminator = std::string());
};

}  // namespace nv
