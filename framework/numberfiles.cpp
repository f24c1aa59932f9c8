/*
 * Reads and writes numbers in text files or in memory, and sums several such sources in step. An
 * IOFile settles in its constructor which of the two it works on; its reads then pass through
 * ReadNumber and its writes through PutText. The loaders build on this: a file group adds up one
 * number from each of its lines, and TLoader moves its groups on together and copies their sums to
 * named fields. Start reads nothing, so the first numbers arrive with the first Next.
 */
#include "framework/numberfiles.h"

#include <cctype>
#include <cmath>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "syslib/stringdataloader.h"

namespace nv {

namespace {

bool IsCSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Reads one number from the stream the way "%lf" does in the "C" locale: white
// space skipped, then the longest run that forms a decimal number (or inf/nan).
// The character that ends the number is put back; a stream that does not start
// with a number is left in front of it.
bool ScanDouble(std::FILE* f, double& value) {
  int c;
  do c = std::fgetc(f);
  while (c != EOF && IsCSpace(c));
  if (c == EOF) return false;
  std::string text;
  if (c == '+' || c == '-') {
    text += static_cast<char>(c);
    c = std::fgetc(f);
  }
  bool digits = false;
  if (c == 'i' || c == 'I' || c == 'n' || c == 'N') {
    // inf, infinity, nan: letters taken while they spell a prefix of one of them.
    while (c != EOF && std::isalpha(c)) {
      text += static_cast<char>(c);
      c = std::fgetc(f);
    }
  } else {
    // Digits may be absent on one side of the point, so ".5" and "5." both count, while a lone "."
    // is refused by from_chars below.
    while (IsDigit(c)) {
      text += static_cast<char>(c), digits = true;
      c = std::fgetc(f);
    }
    if (c == '.') {
      text += '.';
      c = std::fgetc(f);
      while (IsDigit(c)) {
        text += static_cast<char>(c), digits = true;
        c = std::fgetc(f);
      }
    }
    // The exponent is gathered apart and joined only once it has a digit: "2e5" is read as 200000,
    // but "2e+;" leaves the text at "2".
    if (digits && (c == 'e' || c == 'E')) {
      std::string exponent = "e";
      c = std::fgetc(f);
      if (c == '+' || c == '-') {
        exponent += static_cast<char>(c);
        c = std::fgetc(f);
      }
      bool expDigits = false;
      while (IsDigit(c)) {
        exponent += static_cast<char>(c), expDigits = true;
        c = std::fgetc(f);
      }
      if (expDigits) text += exponent;
    }
  }
  // Putting a character back clears the end-of-file flag; at EOF the flag stays set. So
  // IOFile::AtEnd is true right after a last number that ends the file, but after a number
  // followed by a line end only once another read has failed.
  if (c != EOF) std::ungetc(c, f);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  bool negative = false;
  // from_chars accepts no leading '+', so the sign is taken off here and applied to the result at
  // the end.
  if (first != last && (*first == '+' || *first == '-')) negative = *first++ == '-';
  double parsed = 0.0;
  const auto [end, ec] = std::from_chars(first, last, parsed);
  // On this error from_chars leaves parsed unchanged, so the result is chosen by hand: "1e999"
  // becomes infinity, which ReadNumber then refuses, and "1e-999" becomes 0, which passes as an
  // ordinary number.
  if (ec == std::errc::result_out_of_range && end == last) {
    // Beyond the range of double: "%lf" gives infinity, or 0 for a tiny value.
    parsed = text.find("e-") != std::string::npos ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc() || end == first) {
    value = 0.0;
    return false;
  }
  value = negative ? -parsed : parsed;
  return true;
}

}  // namespace

IOFile::IOFile(const std::string& name, const char* mode) {
  const bool writing = std::strchr(mode, 'w') != nullptr;
  // "obs1=10 20 " gives observation_ "obs1" and memory_text_ "10 20". Reading "obs1=" sets neither
  // in_memory_ nor file_, which is what makes IsOpen false.
  const std::size_t eq = name.find('=');
  if (eq != std::string::npos) {
    std::string data = name.substr(eq + 1);
    // Stored counts end with a blank: only trailing white space is dropped.
    while (!data.empty() && static_cast<unsigned char>(data.back()) <= ' ') data.pop_back();
    if (!data.empty() || writing) {
      in_memory_ = true;
      observation_ = name.substr(0, eq);
      memory_text_ = data;
      reader_ = std::make_unique<TStringDataLoader>(data);
    }
    // A name holding "=" is never opened as a path.
    return;
  }
  name_ = name;
  // Binary mode keeps the C library from translating line ends, because PutText writes the CR
  // itself.
  file_ = std::fopen(name.c_str(), writing ? "wb" : "rb");
}

IOFile::~IOFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void IOFile::Close() {
  if (file_ == nullptr) return;
  // fwrite may only fill a buffer, so a full disk can show up as late as this fclose. Failures
  // that PutText noted earlier are reported here too.
  const bool closed = std::fclose(file_) == 0;
  // Cleared before the throw, so that neither a second Close nor the destructor closes the same
  // handle again.
  file_ = nullptr;
  if (write_failed_ || !closed) throw std::runtime_error("Cannot write the file \"" + name_ + "\".");
}

bool IOFile::IsOpen() const { return in_memory_ ? reader_ != nullptr : file_ != nullptr; }

bool IOFile::AtEnd() const {
  if (in_memory_) return reader_ == nullptr || reader_->IsEnd();
  return file_ == nullptr || std::feof(file_) != 0;
}

void IOFile::Rewind() {
  if (in_memory_) {
    if (reader_) reader_->First();
  } else if (file_ != nullptr) {
    // std::rewind also clears the end-of-file flag, so AtEnd turns false again. The count restarts
    // with it, since error messages number the values from the start of the file.
    std::rewind(file_);
    numbers_read_ = 0;
  }
}

bool IOFile::ReadNumber(double& value) {
  value = 0.0;
  if (in_memory_) {
    if (!reader_) return false;
    // Letters separate numbers in memory, so a "nan" would be skipped unseen.
    if (reader_->Position() <= 1)
      if (const int at = FindNonFiniteWord(memory_text_))
        throw std::runtime_error("The counts of observation " + observation_ +
                                 " hold a value that is not a number at character " + std::to_string(at) +
                                 ".");
    const int at = reader_->Position();
    value = reader_->GetNextValue();
    if (!reader_->Empty && !std::isfinite(value))
      throw std::runtime_error("The counts of observation " + observation_ +
                               " hold a value that is not a finite number near character " +
                               std::to_string(at) + ".");
    return !reader_->Empty;
  }
  if (file_ == nullptr) return false;
  if (!ScanDouble(file_, value)) return false;
  // Counted before the check, so the message gives the bad number its own place: in "1 2 inf" it
  // is number 3.
  ++numbers_read_;
  if (!std::isfinite(value)) {
    value = 0.0;
    throw std::runtime_error("The file \"" + name_ +
                             "\" holds a value that is not a finite number as its number " +
                             std::to_string(numbers_read_) + ".");
  }
  return true;
}

void IOFile::PutText(const std::string& text) {
  if (in_memory_) {
    memory_text_ += text;
    if (reader_) reader_->AddText(text);
    return;
  }
  if (file_ == nullptr) return;
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  // A failure is only noted here and stays noted through later successful writes, until Close
  // turns it into an exception.
  if (std::fwrite(out.data(), 1, out.size(), file_) != out.size()) write_failed_ = true;
}

IOFile& IOFile::WriteDouble(double value) {
  char buffer[64];
  // Gives 0.5 as "0.5" and 1234567 as "1.23457e+06"; with six digits the longest result is far
  // below 64 characters.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  PutText(ec == std::errc() ? std::string(buffer, end) : std::string());
  return *this;
}

IOFile& IOFile::WriteText(const char* text) {
  if (text != nullptr) PutText(text);
  return *this;
}

IOFile& IOFile::WriteChar(char c) {
  PutText(std::string(1, c));
  return *this;
}

IOFile& IOFile::WriteString(const std::string& text) {
  if (!text.empty()) PutText(text);
  return *this;
}

std::string IOFile::MemoryText() const { return memory_text_; }

IFile& IFile::operator>>(double& value) {
  ReadNumber(value);
  return *this;
}

double IFile::ReadDouble() {
  double value = 0.0;
  ReadNumber(value);
  return value;
}

// Returns OFile& instead of passing on WriteDouble's IOFile&, so that the next << in a chain still
// finds these overloads.
OFile& OFile::operator<<(double value) {
  WriteDouble(value);
  return *this;
}
OFile& OFile::operator<<(const char* text) {
  WriteText(text);
  return *this;
}
OFile& OFile::operator<<(char c) {
  WriteChar(c);
  return *this;
}
OFile& OFile::operator<<(const std::string& text) {
  WriteString(text);
  return *this;
}

namespace {

// Holds its own copy of the counts. Unlike a file, it is at its end as soon as the last value is
// taken: with counts 4 and 7, AtEnd is true after two reads.
class TCountsReader : public TGroupLineReader {
 public:
  explicit TCountsReader(std::vector<double> counts) : counts_(std::move(counts)) {}
  bool AtEnd() const override { return next_ >= counts_.size(); }
  void Rewind() override { next_ = 0; }
  double ReadDouble() override { return next_ < counts_.size() ? counts_[next_++] : 0.0; }

 private:
  std::vector<double> counts_;
  std::size_t next_ = 0;
};

class TFileReader : public TGroupLineReader {
 public:
  explicit TFileReader(const std::string& path) : file_(path) {}
  bool IsOpen() const { return file_.IsOpen(); }
  bool AtEnd() const override { return file_.AtEnd(); }
  void Rewind() override { file_.Rewind(); }
  double ReadDouble() override { return file_.ReadDouble(); }

 private:
  IFile file_;
};

}  // namespace

TFileGroupLoader::TFileGroupLoader(const std::vector<TSourceCurve>& lines) {
  for (const TSourceCurve& line : lines) {
    std::unique_ptr<TGroupLineReader> reader;
    if (!line.path.empty()) {
      auto file = std::make_unique<TFileReader>(line.path);
      if (file->IsOpen()) reader = std::move(file);
    } else if (!line.counts.empty()) {
      reader = std::make_unique<TCountsReader>(line.counts);
    }
    if (!reader) {
      // Destroys the readers made so far, which closes their files; a group is either complete or
      // empty.
      Files.clear();
      Ok = false;
      FailedLine = line.path.empty() ? line.id + "=" : line.path;
      return;
    }
    Files.push_back(std::move(reader));
  }
}

TFileGroupLoader::~TFileGroupLoader() = default;

bool TFileGroupLoader::AtEnd() const {
  // The shortest line ends the whole group, so values left in longer lines are not reached through
  // TLoader::Next.
  for (const auto& file : Files)
    if (file->AtEnd()) return true;
  return false;
}

void TFileGroupLoader::Rewind() {
  for (const auto& file : Files) file->Rewind();
}

void TIntensityFGLoader::ReadNext() {
  double sum = 0.0;
  for (const auto& file : Files) sum += file->ReadDouble();
  Value = sum;
}

TLoader::TLoader(const std::vector<std::vector<TSourceCurve>>& groups) {
  for (const auto& lines : groups) {
    auto group = std::make_unique<TIntensityFGLoader>(lines);
    if (!group->Ok) {
      FailedLine = group->FailedLine;
      Groups.clear();
      Ok = false;
      return;
    }
    Groups.push_back(std::move(group));
  }
}

TLoader::~TLoader() = default;

bool TLoader::AllEmpty() const {
  for (const auto& group : Groups)
    if (!group->IsEmpty()) return false;
  return true;
}

bool TLoader::AtEnd() const {
  // This test must come first: an empty group reports that it is not at its end, so a loader of
  // empty groups would otherwise never finish.
  if (AllEmpty()) return true;
  for (const auto& group : Groups)
    if (group->AtEnd()) return true;
  return false;
}

void TLoader::Start() {
  for (const auto& group : Groups) group->Rewind();
  CopyValues();
}

void TLoader::Next() {
  // At the end the fields keep their last values instead of dropping to 0.
  if (AtEnd()) return;
  for (const auto& group : Groups) group->ReadNext();
  CopyValues();
}

void TLoader::CopyValues() {
  auto value = [this](int k) {
    // A group that does not exist, as after a failed construction, counts as 0.
    return k < static_cast<int>(Groups.size()) ? Groups[static_cast<std::size_t>(k)]->Value : 0.0;
  };
  InstrumentalMain = value(2);
  InstrumentalAdd = value(3);
  CompoundMain = value(0);
  CompoundAdd = value(1);
  BackgroundMain = value(4);
  BackgroundAdd = value(5);
}

}  // namespace nv
