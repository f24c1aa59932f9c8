#include "syslib/crc64.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
