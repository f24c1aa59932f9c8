#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace nv {

// One board header of a PHD histogram file.
struct TPHDBoard {
  std::string HardwareIdent;
  std::string HardwareVersion;
  float Resolution = 0;  // nanoseconds per channel
};

// One curve of a PHD file: its header fields and its counts.
struct TPHDCurve {
  uint32_t TimeOfRecording = 0;
  int32_t SyncDivider = 0;
  int32_t RoutingChannel = 0;
  int32_t Channels = 0;  // 0 .. PHDMaxChannels
  int32_t AcquisitionTime = 0;
  int32_t CountRate = 0;
  int32_t DataOffset = 0;        // file offset of the counts
  std::vector<uint32_t> Counts;  // Channels values
};

// What the import uses of a PHD file (format version 2.0, little-endian).
struct TPHDFile {
  std::string Ident;
  std::string FormatVersion;
  std::string CreationTime;
  std::string Comment;
  int32_t NumberOfCurves = 0;
  int32_t BitsPerHistoBin = 0;
  int32_t RoutingChannels = 0;
  int32_t NumberOfBoards = 0;
  int32_t MeasurementMode = 0;
  int32_t AcquisitionTime = 0;
  int32_t RepeatMode = 0;
  int32_t RepeatsPerCurve = 0;
  int32_t RepeatTime = 0;
  int32_t RepeatWaitTime = 0;
  std::string ScriptName;
  std::vector<TPHDBoard> Boards;
  std::vector<TPHDCurve> Curves;
};

inline constexpr int32_t PHDMaxCurves = 512;
inline constexpr int32_t PHDMaxChannels = 65536;
inline constexpr int PHDTextHeaderSize = 328;
inline constexpr int PHDBinaryHeaderSize = 208;
inline constexpr int PHDBoardHeaderSize = 156;
inline constexpr int PHDCurveHeaderSize = 172;

// Outcome of reading a PHD file; each failure has its own message in the import.
enum class TPHDReadStatus {
  Ok,
  NotPHD,       // short text header or a version other than 2.0
  HeaderError,  // short binary, board or curve header; curve or channel count out of range
  DataError,    // the counts of a curve lie (partly) outside the file
};

// Reads and checks a whole PHD file from a seekable stream before anything of it
// is used: every count and offset is checked against the stream's length and the
// format's limits, and fixed-width texts end at their first NUL or their width.
// `file` holds what was read so far when the result is not Ok; `reason`, when
// given, then gets what is wrong in words a user can check against the file
// ("curve 2 announces 70000 channels; a curve holds 0 to 65536"), without
// the file's name.
TPHDReadStatus ReadPHDFile(std::istream& in, TPHDFile& file, std::string* reason = nullptr);

}  // namespace nv
