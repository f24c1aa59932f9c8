/*
 * Parses a PHD stream into a TPHDFile. ReadPHDFile walks the text, binary, board and curve headers
 * in file order, then follows each curve's own offset to its counts. ReadAt tests every range
 * against the stream's length, and the small decoders pick fields out of raw buffers by byte
 * position, so neither struct padding nor the machine's byte order matters. The first check that
 * fails ends the read through Refuse.
 */
#include "readers/phdfile.h"

#include <cstring>
#include <string>

namespace nv {
namespace {

// Bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513. The shifts work on unsigned values because a top byte
// of 128 or more would overflow a signed int.
int32_t Int32At(const unsigned char* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return static_cast<int32_t>(v);
}

uint32_t UInt32At(const unsigned char* p) { return static_cast<uint32_t>(Int32At(p)); }

float FloatAt(const unsigned char* p) {
  uint32_t bits = UInt32At(p);
  float f;
  // Copies the bit pattern; a pointer cast would break the aliasing rules.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// A fixed-width text field: up to its first NUL, never past its width.
std::string TextAt(const unsigned char* p, size_t width) {
  const void* nul = std::memchr(p, 0, width);
  size_t n = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) : width;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Reads exactly `n` bytes at `offset`; false when the stream has fewer.
bool ReadAt(std::istream& in, uint64_t length, uint64_t offset, unsigned char* buffer, uint64_t n) {
  // Comparing with the difference avoids a sum that could wrap, and the first test keeps the
  // difference from wrapping. With length 100 and offset 90, n = 20 exceeds 10 and is refused.
  if (offset > length || n > length - offset) return false;
  // An end-of-file or failure flag left by an earlier read would make the next one fail.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(n));
  return static_cast<uint64_t>(in.gcount()) == n;
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// A refusal: the status, with the reason for whoever asked for it.
TPHDReadStatus Refuse(TPHDReadStatus status, std::string* reason, const std::string& why) {
  if (reason) *reason = why;
  return status;
}

}  // namespace

TPHDReadStatus ReadPHDFile(std::istream& in, TPHDFile& file, std::string* reason) {
  using S = TPHDReadStatus;
  // A reused object must not keep boards or curves of an earlier file.
  file = TPHDFile{};
  if (reason) reason->clear();
  in.clear();
  in.seekg(0, std::ios::end);
  std::streamoff end = in.tellg();
  // tellg gives -1 on failure, which must be caught before the conversion to unsigned.
  if (end < 0) return Refuse(S::NotPHD, reason, "its length cannot be read");
  const uint64_t length = static_cast<uint64_t>(end);
  const std::string size = "the file has " + Bytes(length);

  unsigned char text[PHDTextHeaderSize];
  if (!ReadAt(in, length, 0, text, sizeof text))
    return Refuse(S::NotPHD, reason,
                  size + ", fewer than the " + Bytes(PHDTextHeaderSize) + " of the text header");
  file.Ident = TextAt(text, 16);
  file.FormatVersion = TextAt(text + 16, 6);
  file.CreationTime = TextAt(text + 52, 18);
  file.Comment = TextAt(text + 72, 256);
  // Only the first three characters count, so anything may follow "2.0" in the field, while a
  // shorter version is refused.
  if (file.FormatVersion.compare(0, 3, "2.0") != 0)
    return Refuse(S::NotPHD, reason, "its format version is \"" + file.FormatVersion + "\", not \"2.0\"");

  unsigned char bin[PHDBinaryHeaderSize];
  uint64_t pos = PHDTextHeaderSize;
  if (!ReadAt(in, length, pos, bin, sizeof bin))
    return Refuse(S::HeaderError, reason,
                  size + ", fewer than the " + Bytes(PHDTextHeaderSize + PHDBinaryHeaderSize) +
                      " of the text and binary headers");
  pos += PHDBinaryHeaderSize;
  file.NumberOfCurves = Int32At(bin + 0);
  file.BitsPerHistoBin = Int32At(bin + 4);
  file.RoutingChannels = Int32At(bin + 8);
  file.NumberOfBoards = Int32At(bin + 12);
  file.MeasurementMode = Int32At(bin + 20);
  file.AcquisitionTime = Int32At(bin + 36);
  file.RepeatMode = Int32At(bin + 172);
  file.RepeatsPerCurve = Int32At(bin + 176);
  file.RepeatTime = Int32At(bin + 180);
  file.RepeatWaitTime = Int32At(bin + 184);
  file.ScriptName = TextAt(bin + 188, 20);

  if (file.NumberOfCurves < 1 || file.NumberOfCurves > PHDMaxCurves)
    return Refuse(S::HeaderError, reason,
                  "it announces " + std::to_string(file.NumberOfCurves) + " curves; a PHD file holds 1 to " +
                      std::to_string(PHDMaxCurves));
  // The board and curve headers must all lie inside the file; this bounds both
  // counts by the file's length before anything is allocated for them.
  const uint64_t boards = file.NumberOfBoards > 0 ? static_cast<uint64_t>(file.NumberOfBoards) : 0;
  const uint64_t curves = static_cast<uint64_t>(file.NumberOfCurves);
  // The order matters: once the division shows that the board headers fit, the second subtraction
  // cannot wrap. With 1000 bytes left, 6 boards pass (1000 / 156 = 6) and use 936; the remaining
  // 64 are too few for one curve header of 172.
  if (length < pos || (length - pos) / PHDBoardHeaderSize < boards ||
      length - pos - boards * PHDBoardHeaderSize < curves * PHDCurveHeaderSize)
    return Refuse(S::HeaderError, reason,
                  size + ", too few for the " + std::to_string(boards) + " board and " +
                      std::to_string(curves) + " curve headers it announces");

  file.Boards.reserve(boards);
  for (uint64_t i = 0; i < boards; ++i, pos += PHDBoardHeaderSize) {
    unsigned char b[PHDBoardHeaderSize];
    if (!ReadAt(in, length, pos, b, sizeof b))
      return Refuse(S::HeaderError, reason, "board header " + std::to_string(i + 1) + " cannot be read");
    file.Boards.push_back({TextAt(b, 16), TextAt(b + 16, 8), FloatAt(b + 48)});
  }

  file.Curves.reserve(curves);
  for (uint64_t i = 0; i < curves; ++i, pos += PHDCurveHeaderSize) {
    unsigned char c[PHDCurveHeaderSize];
    if (!ReadAt(in, length, pos, c, sizeof c))
      return Refuse(S::HeaderError, reason, "curve header " + std::to_string(i + 1) + " cannot be read");
    TPHDCurve curve;
    curve.TimeOfRecording = UInt32At(c + 4);
    curve.SyncDivider = Int32At(c + 36);
    curve.RoutingChannel = Int32At(c + 60);
    curve.Channels = Int32At(c + 96);
    curve.AcquisitionTime = Int32At(c + 100);
    curve.CountRate = Int32At(c + 120);
    curve.DataOffset = Int32At(c + 136);
    // Also caps the buffer allocated below at 65536 * 4 = 262144 bytes, since that happens before
    // the curve's range is tested.
    if (curve.Channels < 0 || curve.Channels > PHDMaxChannels)
      return Refuse(S::HeaderError, reason,
                    "curve " + std::to_string(i + 1) + " announces " + std::to_string(curve.Channels) +
                        " channels; a curve holds 0 to " + std::to_string(PHDMaxChannels));
    file.Curves.push_back(std::move(curve));
  }

  // Counts are loaded only after all curve headers have passed. Offsets are measured from the
  // file's start, so the blocks may lie in any order.
  for (size_t k = 0; k < file.Curves.size(); ++k) {
    TPHDCurve& curve = file.Curves[k];
    const std::string counts = "the counts of curve " + std::to_string(k + 1);
    if (curve.DataOffset < 0)
      return Refuse(
          S::DataError, reason,
          counts + " start at byte " + std::to_string(curve.DataOffset) + ", before the file's start");
    const uint64_t bytes = uint64_t(curve.Channels) * 4;
    std::vector<unsigned char> raw(bytes);
    // A curve of 0 channels asks for no bytes and passes unless its offset lies past the end.
    if (!ReadAt(in, length, static_cast<uint64_t>(curve.DataOffset), raw.data(), bytes))
      return Refuse(S::DataError, reason,
                    counts + " (" + Bytes(bytes) + " from byte " + std::to_string(curve.DataOffset) +
                        ") run past the end of the file, which has " + Bytes(length));
    curve.Counts.resize(static_cast<size_t>(curve.Channels));
    for (size_t j = 0; j < curve.Counts.size(); ++j) curve.Counts[j] = UInt32At(raw.data() + 4 * j);
  }
  return TPHDReadStatus::Ok;
}

}  // namespace nv
