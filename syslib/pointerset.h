#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nv {

// A set of pointers in one flat table (open addressing, linear probing), for
// telling whether an object is in a list at the same cost however long the list
// is. The table holds only the pointers, so even a million of them stay within
// a few cache-friendly megabytes, where a node-based set would chase a pointer
// for every look-up and every rehash. The null pointer is never a member.
template <typename T>
class TPointerSet {
 public:
  bool Contains(const T* item) const {
    return item != nullptr && slots_.size() > 0 && slots_[SlotOf(item)] == item;
  }

  // Adds the item; false when it was there already (or is null).
  bool Insert(const T* item) {
    if (item == nullptr) return false;
    if ((count_ + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? 16 : slots_.size() * 2);
    const T*& slot = slots_[SlotOf(item)];
    if (slot == item) return false;
    slot = item;
    ++count_;
    return true;
  }

  // Takes the item out; false when it was not there.
  bool Erase(const T* item) {
    if (!Contains(item)) return false;
    // Backward-shift deletion: the items after the freed slot that probed past
    // it move back, so that no look-up stops early at a gap.
    const size_t mask = slots_.size() - 1;
    size_t hole = SlotOf(item);
    for (size_t i = (hole + 1) & mask; slots_[i] != nullptr; i = (i + 1) & mask) {
      const size_t home = Home(slots_[i]);
      // The item at i may fill the hole when its home is not within (hole, i].
      if (((i - home) & mask) >= ((i - hole) & mask)) {
        slots_[hole] = slots_[i];
        hole = i;
      }
    }
    slots_[hole] = nullptr;
    --count_;
    return true;
  }

  void Clear() {
    slots_.clear();
    count_ = 0;
  }
  size_t Size() const { return count_; }

 private:
  size_t Home(const T* item) const {
    // The address without its alignment bits, folded with its higher bits:
    // objects made one after another get neighbouring slots, so filling the set
    // with them walks the table in order instead of jumping about it.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item)) >> 4;
    return static_cast<size_t>(bits ^ (bits >> shift_) ^ (bits >> (2 * shift_))) & (slots_.size() - 1);
  }

  // The slot holding the item, else the free slot where it would go.
  size_t SlotOf(const T* item) const {
    const size_t mask = slots_.size() - 1;
    size_t i = Home(item);
    while (slots_[i] != nullptr && slots_[i] != item) i = (i + 1) & mask;
    return i;
  }

  void Rehash(size_t size) {
    std::vector<const T*> old(size, nullptr);
    old.swap(slots_);
    shift_ = std::countr_zero(size);
    for (const T* item : old)
      if (item != nullptr) slots_[SlotOf(item)] = item;
  }

  std::vector<const T*> slots_;
  size_t count_ = 0;
  int shift_ = 0;
};

}  // namespace nv
