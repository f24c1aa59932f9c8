#include "syslib/crc64.h"

#include <array>

namespace nv {

namespace {

constexpr std::uint64_t kPolynomial = 0xC96C5795D7870F42ULL;

constexpr std::array<std::uint64_t, 256> MakeTable() {
  std::array<std::uint64_t, 256> table{};
  for (std::uint64_t i = 0; i < 256; ++i) {
    std::uint64_t v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) != 0 ? (v >> 1) ^ kPolynomial : v >> 1;
    table[i] = v;
  }
  return table;
}

constexpr std::array<std::uint64_t, 256> kTable = MakeTable();

}  // namespace

std::uint64_t TCRC64::Update(const void* data, std::size_t length, bool continueCrc) {
  if (!continueCrc) Reset();
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t crc = value_;
  for (std::size_t i = 0; i < length; ++i) crc = kTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  value_ = crc;
  return crc;
}

}  // namespace nv
