#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/storedstate.h"

namespace nv {

class TStringDataLoader;

// A stream of numbers over one file-group line: in-memory data when the name
// holds text after its first "=" ("<ObservationID>=<counts text>"), else a text
// file of that path. Numbers are read like "%lf" and written like "%.6g" of the
// C library in the "C" locale, whatever locale the program runs under.
// Opening never throws; IsOpen tells whether it worked.
class IOFile {
 public:
  // mode "r" reads, "w" writes (truncating). A name holding "=" is never a path:
  // for writing it is always in memory; for reading, empty data after "=" leaves
  // the stream closed.
  IOFile(const std::string& name, const char* mode);
  virtual ~IOFile();
  IOFile(const IOFile&) = delete;
  IOFile& operator=(const IOFile&) = delete;

  bool IsOpen() const;
  bool InMemory() const { return in_memory_; }
  // In memory: the reader has passed its text's last number character. File:
  // a read has met the end of the file.
  bool AtEnd() const;
  // Back to the first number.
  void Rewind();

  // Writers; each returns the stream. In memory they append to the text, which
  // is discarded with the object. In a file a '\n' is written as CR LF, the line
  // end of the suite's text exports.
  IOFile& WriteDouble(double value);  // six significant digits, shorter of fixed and exponent form
  IOFile& WriteText(const char* text);
  IOFile& WriteChar(char c);
  IOFile& WriteString(const std::string& text);  // "" writes nothing

  // Writes out what is buffered and closes the file. Throws std::runtime_error
  // naming the file when a write or the closing failed (a full disk), so that
  // an export is never lost silently. Nothing to do in memory or when already
  // closed. The destructor closes quietly: call Close to learn the outcome.
  void Close();

  // The in-memory text ("" in file mode).
  std::string MemoryText() const;

 protected:
  // Reads the next number into value. False, with value 0, when no number could
  // be read (end of data, or text that is not a number: a file then stays in
  // front of that text, as "%lf" does). A value that is no finite number (nan,
  // inf, a number beyond the range of double) raises std::runtime_error naming
  // the file or observation and the position: counts must be numbers.
  bool ReadNumber(double& value);

 private:
  void PutText(const std::string& text);

  bool in_memory_ = false;
  std::string memory_text_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<TStringDataLoader> reader_;
  std::string name_;           // the file's path, for the error message
  std::string observation_;    // in memory: the identifier before "="
  int numbers_read_ = 0;       // in a file: numbers read since the start
  bool write_failed_ = false;  // a write to the file did not go through
};

// An input number stream ("r").
class IFile : public IOFile {
 public:
  explicit IFile(const std::string& name) : IOFile(name, "r") {}
  // The next number; 0 when none is left.
  IFile& operator>>(double& value);
  double ReadDouble();
};

// An output number stream ("w"); also the writer of the text exports.
class OFile : public IOFile {
 public:
  explicit OFile(const std::string& name) : IOFile(name, "w") {}
  OFile& operator<<(double value);
  OFile& operator<<(const char* text);
  OFile& operator<<(char c);
  OFile& operator<<(const std::string& text);
};

// One line of a file group as it is read: counts in memory or a file of numbers.
class TGroupLineReader {
 public:
  virtual ~TGroupLineReader() = default;
  // The last value has been read.
  virtual bool AtEnd() const = 0;
  virtual void Rewind() = 0;
  // The next value; 0 when none is left.
  virtual double ReadDouble() = 0;
};

// The lines of one file group, read in step.
class TFileGroupLoader {
 public:
  // Opens every line in order: counts are taken, a file is opened. At the
  // first line that cannot be read (a file that does not open, an observation
  // without counts), every line is closed, Ok becomes false, FailedLine names
  // that line ("<ObservationID>=" or the path) and the rest are not tried.
  explicit TFileGroupLoader(const std::vector<TSourceCurve>& lines);
  virtual ~TFileGroupLoader();
  TFileGroupLoader(const TFileGroupLoader&) = delete;
  TFileGroupLoader& operator=(const TFileGroupLoader&) = delete;

  bool Ok = true;
  std::vector<std::unique_ptr<TGroupLineReader>> Files;
  // The group's current value; 0 at construction.
  double Value = 0.0;
  std::string FailedLine;

  bool IsEmpty() const { return Files.empty(); }
  // True when any of its files is at its end (false for an empty group).
  bool AtEnd() const;
  void Rewind();
  // Advances every line by one number and sets Value.
  virtual void ReadNext() = 0;
};

// A group whose value is the sum of its lines' next numbers (a line without a
// further number adds 0).
class TIntensityFGLoader : public TFileGroupLoader {
 public:
  using TFileGroupLoader::TFileGroupLoader;
  void ReadNext() override;
};

// The six file groups of a measured data source, read in step.
class TLoader {
 public:
  static constexpr int GroupsCount = 6;

  // groups holds the six groups in group order. At the first group that cannot
  // be opened, the groups made so far are deleted, Ok becomes false and
  // FailedLine names the line.
  explicit TLoader(const std::vector<std::vector<TSourceCurve>>& groups);
  ~TLoader();
  TLoader(const TLoader&) = delete;
  TLoader& operator=(const TLoader&) = delete;

  bool Ok = true;
  std::vector<std::unique_ptr<TIntensityFGLoader>> Groups;
  // Current values of the groups, by their meaning.
  double InstrumentalMain = 0.0;  // group 2
  double InstrumentalAdd = 0.0;   // group 3
  double CompoundMain = 0.0;      // group 0
  double CompoundAdd = 0.0;       // group 1
  double BackgroundMain = 0.0;    // group 4
  double BackgroundAdd = 0.0;     // group 5
  std::string FailedLine;

  // True when there are no groups or every group is empty.
  bool AllEmpty() const;
  // True when all groups are empty or any group is at its end.
  bool AtEnd() const;
  // Rewinds every group and copies the groups' current values (reads nothing).
  void Start();
  // Unless at the end: every group reads its next value, which is copied.
  void Next();

 private:
  void CopyValues();
};

}  // namespace nv
