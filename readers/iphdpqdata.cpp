/*
 * Turns a PHD file into rows of a measurement sink. ImportFile has ReadPHDFile parse the file,
 * then settles the data set's fields or compares the time step, and last writes one row per curve
 * or a single combined row. FirstFile, ChannelCount and WarningText carry over from file to file,
 * so the files of an import must pass through the same importer in sequence. Failures end in a
 * message box and a false result, while remarks that do not stop the import gather in WarningText.
 */
#include "readers/iphdpqdata.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <fstream>
#include <vector>

#include "readers/measurementsink.h"
#include "readers/phdfile.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "syslib/numtext.h"

namespace nv {
namespace {

constexpr const char* FileReadError = "File Read Error";

void Warn(const std::string& text, const std::string& caption) {
  Host().MessageBox(text, caption, mkWarning, false);
}

// std::to_chars ignores the locale, so no grouping signs can get into the values text. It writes
// no terminating NUL, hence the cut at r.ptr; 32 characters hold any 64-bit integer.
template <typename T>
std::string Dec(T value) {
  char buffer[32];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

// "#00#": at least three digits, zero-padded.
std::string CurveNumber(int k) {
  // Padding keeps names in curve order when sorted as text, since PHDMaxCurves is below 1000: 7
  // gives "007", 42 gives "042".
  std::string s = Dec(k);
  return s.size() < 3 ? std::string(3 - s.size(), '0') + s : s;
}

// A resolution as the file holds it: a single-precision value, written with
// the fewest digits that read back as that value (0.02, not 0.0199999995529652).
// A time step that is no single-precision value keeps its own digits.
std::string ResolutionText(double value) {
  char buffer[32];
  const auto single = static_cast<float>(value);
  // The type passed to to_chars decides the digits. A float 0.02 widened to double converts back
  // unchanged and is written as a float; a double 0.02 differs from its float and is written as a
  // double. Both give "0.02".
  const auto r = static_cast<double>(single) == value ? std::to_chars(buffer, buffer + sizeof buffer, single)
                                                      : std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

// Each line brings its own leading line break, so the text ends without one and the caller can
// append "\nComment: " directly.
std::string SetupText(const TPHDFile& f) {
  std::string s = "Sample file setup info:";
  s += "\nIden: " + f.Ident + " " + f.FormatVersion;
  s += "\nTime of Creation: " + f.CreationTime;
  s += "\nNumber of Curves: " + Dec(f.NumberOfCurves);
  s += "\nNumber of Boards: " + Dec(f.NumberOfBoards);
  s += "\nBits per HistoBin: " + Dec(f.BitsPerHistoBin);
  s += "\nRoutingChannels: " + Dec(f.RoutingChannels);
  s += "\nMeasurement Mode: " + Dec(f.MeasurementMode);
  s += "\nAcquisitionTime: " + Dec(f.AcquisitionTime);
  s += "\nRepeat Mode: " + Dec(f.RepeatMode);
  s += "\nRepeats per Curve: " + Dec(f.RepeatsPerCurve);
  s += "\nRepeat Time: " + Dec(f.RepeatTime);
  s += "\nRepeat wait Time: " + Dec(f.RepeatWaitTime);
  s += "\nScript Name: " + f.ScriptName;
  // Runs over the boards actually read, because NumberOfBoards may be negative in the header.
  for (size_t i = 0; i < f.Boards.size(); ++i) {
    const TPHDBoard& b = f.Boards[i];
    s += "\nBoard No " + Dec(i + 1) + ": " + b.HardwareIdent + " " + b.HardwareVersion + ", resolution is " +
         ResolutionText(b.Resolution);
  }
  return s;
}

// The header fields of a curve that every row made from it carries.
void SetCurveFields(const TPHDCurve& c, TObservationRecord& r) {
  r.StartTime = c.TimeOfRecording;
  // A count rate of 0 or less leaves the field empty, whereas 0 is a valid acquisition time and
  // routing channel and is stored.
  if (c.CountRate > 0) r.DetectionRate = c.CountRate;
  if (c.AcquisitionTime >= 0) r.Duration = c.AcquisitionTime;
  if (c.RoutingChannel >= 0)
    r.Range = "Router: " + Dec(c.RoutingChannel) + ", Sync. devider: " + Dec(c.SyncDivider);
}

// The most channels a curve of the file has.
int32_t LongestCurve(const TPHDFile& f) {
  int32_t n = 0;
  for (const TPHDCurve& c : f.Curves) n = std::max(n, c.Channels);
  return n;
}

// The file's nonzero length: one past the last nonzero count over all curves.
int32_t NonzeroLength(const TPHDFile& f) {
  // Each curve is scanned from its end only down to the longest length found so far. Curves whose
  // last nonzero counts are at indices 4 and 8 give 5, then 9; counts that are all zero give 0.
  int32_t z = 0;
  for (const TPHDCurve& c : f.Curves)
    for (int32_t k = c.Channels; k > z; --k)
      if (c.Counts[k - 1] != 0) {
        z = k;
        break;
      }
  return z;
}

}  // namespace

std::string TIPHDPQData::Description() const { return "PHD (*.phd)"; }

bool TIPHDPQData::ImportFile(const std::string& path, const std::string& name,
                             const std::string& polarization, const std::string& type) {
  // Every refusal names the file and what is wrong with it: with several files
  // listed, the user must be able to tell which one failed and why.
  const std::string file = "'" + std::filesystem::path(path).filename().string() + "'";
  TPHDFile f;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
      // Copied at once, since building the message may change errno.
      const int error = errno;
      Warn("File " + file + " cannot be opened: " + std::strerror(error) + ".", FileReadError);
      return false;
    }
    TPHDReadStatus status;
    std::string reason;
    try {
      status = ReadPHDFile(in, f, &reason);
    } catch (const std::bad_alloc&) {
      // Curves may share an offset, so the file's length does not bound the memory needed: 512
      // curves of 65536 channels take 134217728 bytes for their counts. Mapping the exception to
      // DataError sends it through the same message as other bad data.
      status = TPHDReadStatus::DataError;
      reason = "the counts of its curves do not fit in memory";
    }
    switch (status) {
      case TPHDReadStatus::Ok:
        break;
      case TPHDReadStatus::NotPHD:
        Warn("File " + file + " is not a PHD (PicoQuant) file: " + reason + ".", "File Import Error");
        return false;
      case TPHDReadStatus::HeaderError:
        Warn("Error reading header data of the file " + file + ": " + reason + ".", FileReadError);
        return false;
      case TPHDReadStatus::DataError:
        Warn("Error reading data of the file " + file + ": " + reason + ".", FileReadError);
        return false;
    }
  }

  // The last board supplies the time step; 0 stands for a file without boards.
  const double resolution = f.Boards.empty() ? 0.0 : static_cast<double>(f.Boards.back().Resolution);
  const std::string addition = f.Comment.empty() ? std::string() : SetupText(f) + "\nComment: " + f.Comment;

  // A creation date that is no date leaves the data set's date empty; the file
  // is fine otherwise, so this is told with the import's warnings, not as an error.
  std::string dateNote;
  try {
    if (FirstFile) {
      TDataSetImportFields fields;
      // "12/05/06 14:30:00" gives "12/05/06"; without a blank, find returns npos and the whole
      // text is taken.
      const std::string date = f.CreationTime.substr(0, f.CreationTime.find(' '));
      if (!date.empty()) {
        // Failure shows in LibErrorCode, which is therefore tested before anything else is called.
        const double value = ConvertToDate(date, "dd/mm/yy");
        if (LibErrorCode != 0)
          dateNote = "The creation date '" + date + "' of the file \"" + name +
                     "\" is no date of the form dd/mm/yy; the data set's date was left empty.";
        else
          fields.ObservDate = value;
      }
      fields.Description = Sink.DataSetDescription();
      if (!fields.Description.empty()) fields.Description += "\n";
      fields.Description += addition;
      if (resolution != 0) {
        fields.TimeStep = resolution;
      } else {
        fields.TimeStep = 1;
        Warn("Could not read setup parameters. Please enter the field 'TimeStep' manually", "File Error");
      }
      fields.GroupName = name;
      Sink.PostDataSetFields(fields);
      // Cleared only after the post succeeded, so that after an exception the next file still sets
      // the fields.
      FirstFile = false;
    } else if (Sink.DataSetTimeStep() != resolution) {
      // A data set has one time step for all its curves, so a file with another one is refused
      // before any of its rows is written. The comparison is exact, without a tolerance.
      Warn("Can not create a valid DataSet. The resolution of imported files is different: the file " + file +
               " has " + ResolutionText(resolution) + " ns a channel, the data set " +
               ResolutionText(Sink.DataSetTimeStep()) + " ns.",
           FileReadError);
      return false;
    }
  } catch (const std::exception& e) {
    Host().MessageBox(e.what(), Host().ApplicationTitle(), mkError, false);
    return false;
  }

  try {
    const int32_t z = NonzeroLength(f);
    // 0 means that no length is fixed yet. The first file with a nonzero count fixes it for the
    // rest of the import; a file of zeros leaves it open.
    if (ChannelCount == 0) {
      ChannelCount = z;
      WarningText = "The number of nonzero channels in the Sample file \"" + name + "\" is " + Dec(z) + ".";
      // The empty channels at the end are not stored: the stored curves are
      // shorter than the file's, which the user is told.
      const int32_t longest = LongestCurve(f);
      // With 4096 channels in the longest curve and z = 4000, the text speaks of the last 96
      // channels; z = 4095 takes the singular wording.
      if (z < longest) {
        HasWarning = true;
        WarningText += (z + 1 == longest ? " Its last channel is empty in every curve and was not stored"
                                         : " Its last " + Dec(longest - z) +
                                               " channels are empty in every curve and were not stored") +
                       ": each curve of the import keeps " + Dec(z) + " of " + Dec(longest) + " channels.";
      }
    }
    // Added only now because the block above assigns WarningText anew and would drop the note.
    if (!dateNote.empty()) {
      HasWarning = true;
      WarningText += "\n" + dateNote;
    }
    // Applies when an earlier file fixed the length: with 1000 kept and z = 1200, channels 1001 to
    // 1200 are cut.
    if (ChannelCount < z) {
      HasWarning = true;
      WarningText += "\nThe number of channels in the " + type + " file \"" + name +
                     "\" was truncated from " + Dec(z) + " to " + Dec(ChannelCount) + ".";
    }
    const int32_t action = GetAction(type);
    const size_t n = static_cast<size_t>(ChannelCount);
    // A curve shorter than ChannelCount is padded with zeros, a longer one cut.
    auto count = [](const TPHDCurve& c, size_t k) -> uint32_t {
      return k < c.Counts.size() ? c.Counts[k] : 0;
    };
    int32_t rows = 0;
    if (action == Original) {
      for (size_t k = 0; k < f.Curves.size(); ++k) {
        const TPHDCurve& c = f.Curves[k];
        TObservationRecord r;
        // Three curves of "scan" become "scan.001" to "scan.003"; a lone curve keeps the plain
        // name.
        r.FileName = f.Curves.size() == 1 ? name : name + "." + CurveNumber(static_cast<int>(k + 1));
        if (!FilesGroup.empty()) r.FilesGroupName = FilesGroup;
        r.NumChannels = ChannelCount;
        if (!type.empty()) r.Type = type;
        if (!polarization.empty()) r.Polarization = polarization;
        // Room for five digits and a blank per count; longer numbers merely make the string grow.
        r.File.reserve(n * 6);
        for (size_t i = 0; i < n; ++i) r.File += Dec(count(c, i)) + " ";
        SetCurveFields(c, r);
        const int32_t id = Sink.AppendObservation(r);
        ++rows;
        // The link needs the ID returned by the append, so the row must exist first.
        if (SingleFile) Sink.LinkObservation(id);
      }
    } else {
      // Never 0, as ReadPHDFile refuses a file with fewer than one curve; the divisions and
      // Curves.front() below rely on that.
      const double curves = static_cast<double>(f.Curves.size());
      // Doubles, because 512 counts of 32 bits can add up to about 2.2e12, which overflows
      // uint32_t but is exact here.
      std::vector<double> sums(n, 0.0);
      for (const TPHDCurve& c : f.Curves)
        for (size_t i = 0; i < n; ++i) sums[i] += count(c, i);
      // Four summed curves store 0.25. Any polarization other than "Perpendicular", even an empty
      // one, sets ParBMCorrection; averaging changes neither.
      if (action == Summed)
        (polarization == "Perpendicular" ? PerpBMCorrection : ParBMCorrection) = 1 / curves;
      TObservationRecord r;
      r.FileName = name + (action == Summed ? ".summed" : ".averaged");
      if (!FilesGroup.empty()) r.FilesGroupName = FilesGroup;
      r.NumChannels = ChannelCount;
      r.Type = type;
      r.Polarization = polarization;
      r.File.reserve(n * 6);
      // Dividing the finished sum rounds each channel only once: counts 10, 11 and 15 give 36 / 3
      // = 12.
      for (double s : sums) r.File += Dec(RoundHalfUp(action == Averaged ? s / curves : s)) + " ";
      // The combined row carries the start time, rate and duration of the first curve, not totals.
      SetCurveFields(f.Curves.front(), r);
      Sink.AppendObservation(r);
      rows = 1;
    }
    SetUnitCount(type, rows);
    if (SingleFile) {
      const std::string note =
          "The type and polarization of the imported data can not determined from the file. You have to set "
          "them manually in the Files grid.";
      // Reads HasWarning before the next line sets it: an earlier warning stays above the note,
      // but a mere channel count remark is replaced by it.
      WarningText = HasWarning ? WarningText + "\n\n" + note : note;
      HasWarning = true;
    }
  } catch (const std::exception& e) {
    Warn("Error reading data of the file " + file + ": " + e.what(), FileReadError);
    return false;
  }
  return true;
}

}  // namespace nv
