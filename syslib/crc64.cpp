#include "syslib/crc64.h"

#include <array>

namespace nv {

namespace {

constexpr std::uint64_t kPolynomial = 0xC96C5795D7870F42ULL;

// Table k gives the effect of a byte followed by k zero bytes, so that eight
// bytes are folded in at once (slicing by eight); table 0 is the byte table.
constexpr std::array<std::array<std::uint64_t, 256>, 8> MakeTables() {
  std::array<std::array<std::uint64_t, 256>, 8> tables{};
  for (std::uint64_t i = 0; i < 256; ++i) {
    std::uint64_t v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) != 0 ? (v >> 1) ^ kPolynomial : v >> 1;
    tables[0][i] = v;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i)
      tables[k][i] = tables[0][tables[k - 1][i] & 0xFF] ^ (tables[k - 1][i] >> 8);
  return tables;
}

constexpr auto kTables = MakeTables();

}  // namespace

std::uint64_t TCRC64::Update(const void* data, std::size_t length, bool continueCrc) {
  if (!continueCrc) Reset();
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t crc = value_;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    // The eight bytes as a little-endian word, whatever the machine's order.
    std::uint64_t word = 0;
    for (int b = 7; b >= 0; --b) word = (word << 8) | bytes[i + static_cast<std::size_t>(b)];
    crc ^= word;
    crc = kTables[7][crc & 0xFF] ^ kTables[6][(crc >> 8) & 0xFF] ^ kTables[5][(crc >> 16) & 0xFF] ^
          kTables[4][(crc >> 24) & 0xFF] ^ kTables[3][(crc >> 32) & 0xFF] ^ kTables[2][(crc >> 40) & 0xFF] ^
          kTables[1][(crc >> 48) & 0xFF] ^ kTables[0][crc >> 56];
  }
  for (; i < length; ++i) crc = kTables[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  value_ = crc;
  return crc;
}

}  // namespace nv
