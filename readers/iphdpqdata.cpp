#include "readers/iphdpqdata.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

template <typename T>
std::string Dec(T value) {
  char buffer[32];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

// "#00#": at least three digits, zero-padded.
std::string CurveNumber(int k) {
  std::string s = Dec(k);
  return s.size() < 3 ? std::string(3 - s.size(), '0') + s : s;
}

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
  for (size_t i = 0; i < f.Boards.size(); ++i) {
    const TPHDBoard& b = f.Boards[i];
    s += "\nBoard No " + Dec(i + 1) + ": " + b.HardwareIdent + " " + b.HardwareVersion + ", resolution is " +
         FloatToStrWithPoint(b.Resolution);
  }
  return s;
}

// The header fields of a curve that every row made from it carries.
void SetCurveFields(const TPHDCurve& c, TObservationRecord& r) {
  r.StartTime = c.TimeOfRecording;
  if (c.CountRate > 0) r.DetectionRate = c.CountRate;
  if (c.AcquisitionTime >= 0) r.Duration = c.AcquisitionTime;
  if (c.RoutingChannel >= 0)
    r.Range = "Router: " + Dec(c.RoutingChannel) + ", Sync. devider: " + Dec(c.SyncDivider);
}

// The file's nonzero length: one past the last nonzero count over all curves.
int32_t NonzeroLength(const TPHDFile& f) {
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
  TPHDFile f;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return false;
    TPHDReadStatus status;
    try {
      status = ReadPHDFile(in, f);
    } catch (const std::bad_alloc&) {  // the counts of a large file did not fit in memory
      status = TPHDReadStatus::DataError;
    }
    switch (status) {
      case TPHDReadStatus::Ok:
        break;
      case TPHDReadStatus::NotPHD:
        Warn("File '" + std::filesystem::path(path).filename().string() + "' is not a PHD (PicoQuant) file.",
             "File Import Error");
        return false;
      case TPHDReadStatus::HeaderError:
        Warn("Error reading header data", FileReadError);
        return false;
      case TPHDReadStatus::DataError:
        Warn("Error reading data", FileReadError);
        return false;
    }
  }

  const double resolution = f.Boards.empty() ? 0.0 : static_cast<double>(f.Boards.back().Resolution);
  const std::string addition = f.Comment.empty() ? std::string() : SetupText(f) + "\nComment: " + f.Comment;

  try {
    if (FirstFile) {
      TDataSetImportFields fields;
      const std::string date = f.CreationTime.substr(0, f.CreationTime.find(' '));
      if (!date.empty()) {
        const double value = ConvertToDate(date, "dd/mm/yy");
        if (LibErrorCode != 0)
          Host().MessageBox(GetLibErrorMessage(false, true), Host().ApplicationTitle(), mkError, false);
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
      FirstFile = false;
    } else if (Sink.DataSetTimeStep() != resolution) {
      Warn("Can not create a valid DataSet. The resolution of imported files is different", FileReadError);
      return false;
    }
  } catch (const std::exception& e) {
    Host().MessageBox(e.what(), Host().ApplicationTitle(), mkError, false);
    return false;
  }

  try {
    const int32_t z = NonzeroLength(f);
    if (ChannelCount == 0) {
      ChannelCount = z;
      WarningText = "The number of nonzero channels in the Sample file \"" + name + "\" is " + Dec(z) + ".";
    }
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
        r.FileName = f.Curves.size() == 1 ? name : name + "." + CurveNumber(static_cast<int>(k + 1));
        if (!FilesGroup.empty()) r.FilesGroupName = FilesGroup;
        r.NumChannels = ChannelCount;
        if (!type.empty()) r.Type = type;
        if (!polarization.empty()) r.Polarization = polarization;
        r.File.reserve(n * 6);
        for (size_t i = 0; i < n; ++i) r.File += Dec(count(c, i)) + " ";
        SetCurveFields(c, r);
        const int32_t id = Sink.AppendObservation(r);
        ++rows;
        if (SingleFile) Sink.LinkObservation(id);
      }
    } else {
      const double curves = static_cast<double>(f.Curves.size());
      std::vector<double> sums(n, 0.0);
      for (const TPHDCurve& c : f.Curves)
        for (size_t i = 0; i < n; ++i) sums[i] += count(c, i);
      if (action == Summed)
        (polarization == "Perpendicular" ? PerpBMCorrection : ParBMCorrection) = 1 / curves;
      TObservationRecord r;
      r.FileName = name + (action == Summed ? ".summed" : ".averaged");
      if (!FilesGroup.empty()) r.FilesGroupName = FilesGroup;
      r.NumChannels = ChannelCount;
      r.Type = type;
      r.Polarization = polarization;
      r.File.reserve(n * 6);
      for (double s : sums) r.File += Dec(RoundHalfUp(action == Averaged ? s / curves : s)) + " ";
      SetCurveFields(f.Curves.front(), r);
      Sink.AppendObservation(r);
      rows = 1;
    }
    SetUnitCount(type, rows);
    if (SingleFile) {
      const std::string note =
          "The type and polarization of the imported data can not determined from the file. You have to set "
          "them manually in the Files grid.";
      WarningText = HasWarning ? WarningText + "\n\n" + note : note;
      HasWarning = true;
    }
  } catch (const std::exception&) {
    Warn("Error reading data", FileReadError);
    return false;
  }
  return true;
}

}  // namespace nv
