#include "syslib/crc64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(CRC64, CheckValueAndContinuation) {
  nv::TCRC64 crc;
  EXPECT_EQ(crc.Value(), ~0ULL);
  EXPECT_EQ(crc.Update("", 0), ~0ULL);
  const std::string check = "123456789";
  EXPECT_EQ(crc.Update(check.data(), check.size()), 0x66A2364420E6C605ULL);

  // Two blocks continue to the value of the whole; continue=false starts over.
  const std::uint64_t first = crc.Update("1234", 4, false);
  EXPECT_EQ(first, crc.Value());
  EXPECT_EQ(crc.Update("56789", 5), 0x66A2364420E6C605ULL);
  EXPECT_EQ(crc.Update(check.data(), check.size(), false), 0x66A2364420E6C605ULL);

  crc.Reset();
  EXPECT_EQ(crc.Value(), ~0ULL);
}

// Blocks of every length around the eight-byte steps, at every alignment and
// split anywhere, give what the polynomial gives bit by bit.
TEST(CRC64, BlocksAgreeWithTheBitwiseDivision) {
  const auto bitwise = [](const unsigned char* data, std::size_t length) {
    std::uint64_t crc = ~0ULL;
    for (std::size_t i = 0; i < length; ++i) {
      crc ^= data[i];
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xC96C5795D7870F42ULL : crc >> 1;
    }
    return crc;
  };
  std::vector<unsigned char> bytes(64);
  std::uint32_t state = 12345;
  for (unsigned char& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<unsigned char>(state >> 24);
  }
  for (std::size_t offset = 0; offset < 8; ++offset)
    for (std::size_t length = 0; offset + length <= bytes.size(); ++length) {
      const unsigned char* data = bytes.data() + offset;
      const std::size_t split = length / 3;
      nv::TCRC64 crc;
      crc.Update(data, split);
      ASSERT_EQ(crc.Update(data + split, length - split), bitwise(data, length))
          << "offset " << offset << ", length " << length;
    }
}

}  // namespace
