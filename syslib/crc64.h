#pragma once
#include <cstddef>
#include <cstdint>

namespace nv {

// Running CRC-64 of ECMA-182 in its bit-reversed form (polynomial
// 0xC96C5795D7870F42), starting from all ones, without final inversion: the
// complement of the CRC-64/XZ value ("123456789" gives 0x66A2364420E6C605).
class TCRC64 {
 public:
  static constexpr std::uint64_t kInitial = ~std::uint64_t{0};

  // Adds `length` bytes to the running value and returns it; with
  // continueCrc false the value first starts again from all ones.
  std::uint64_t Update(const void* data, std::size_t length, bool continueCrc = true);
  void Reset() { value_ = kInitial; }
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_ = kInitial;
};

}  // namespace nv
