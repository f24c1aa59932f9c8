#pragma once
#include <cassert>
#include <cstddef>
#include <vector>

namespace nv {

// Ordered list of pointers to T. An owning list (OwnsItems true) deletes its items
// in Delete and Clear and when it dies; a plain list only refers to them and works
// with incomplete types. Remove and Extract never delete. Indexes are 0-based; an
// index outside the list is a programming error except where noted.
template <typename T, bool OwnsItems = false>
class TTypifiedList {
 public:
  TTypifiedList() = default;
  ~TTypifiedList() { Clear(); }
  TTypifiedList(const TTypifiedList&) = delete;
  TTypifiedList& operator=(const TTypifiedList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }

  T* Get(int index) const {
    assert(index >= 0 && index < Count());
    return items_[static_cast<std::size_t>(index)];
  }
  T* operator[](int index) const { return Get(index); }
  T* First() const { return Get(0); }
  T* Last() const { return Get(Count() - 1); }

  // Appends the item and returns its index.
  int Add(T* item) {
    items_.push_back(item);
    return Count() - 1;
  }
  // Inserts at index; an index below 0 or not below Count appends. Returns the
  // position the item took.
  int Insert(T* item, int index) {
    if (index < 0 || index >= Count()) return Add(item);
    items_.insert(items_.begin() + index, item);
    return index;
  }
  // Position of the first occurrence, -1 when absent.
  int IndexOf(const T* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (items_[i] == item) return static_cast<int>(i);
    return -1;
  }
  bool Contains(const T* item) const { return IndexOf(item) >= 0; }

  // Takes the first occurrence out of the list without deleting it; returns its
  // former index, -1 when absent.
  int Remove(const T* item) {
    const int index = IndexOf(item);
    if (index >= 0) items_.erase(items_.begin() + index);
    return index;
  }
  // Takes the item at index out of the list without deleting it and returns it.
  T* Extract(int index) {
    T* item = Get(index);
    items_.erase(items_.begin() + index);
    return item;
  }
  // Takes the item at index out of the list, deleting it when the list owns it.
  void Delete(int index) {
    T* item = Extract(index);
    if constexpr (OwnsItems) delete item;
  }
  // Moves the item at position from so that it stands at position to.
  void Move(int from, int to) {
    assert(to >= 0 && to < Count());
    T* item = Extract(from);
    items_.insert(items_.begin() + to, item);
  }
  void Set(int index, T* item) {
    assert(index >= 0 && index < Count());
    items_[static_cast<std::size_t>(index)] = item;
  }
  // Empties the list, deleting the items first to last when the list owns them.
  void Clear() {
    if constexpr (OwnsItems) {
      // Items are taken out one by one, so a destructor that looks at the list
      // never sees a deleted item.
      static_assert(sizeof(T) > 0, "an owning list deletes only complete types");
      while (!items_.empty()) {
        T* item = items_.front();
        items_.erase(items_.begin());
        delete item;
      }
    } else {
      items_.clear();
    }
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<T*> items_;
};

// A list that owns its items.
template <typename T>
using TOwnedList = TTypifiedList<T, true>;

// Ordered list of key/value pairs. The list owns its pair records, never what the
// keys or values point at. A pair is identified by both its key and its value.
template <typename K, typename V>
class TPairList {
 public:
  struct TPair {
    K Key;
    V Value;
  };

  TPairList() = default;
  virtual ~TPairList() = default;
  TPairList(const TPairList&) = delete;
  TPairList& operator=(const TPairList&) = delete;

  int Count() const { return pairs_.Count(); }
  const K& GetKey(int index) const { return pairs_.Get(index)->Key; }
  const V& GetValue(int index) const { return pairs_.Get(index)->Value; }
  TPair* GetPair(int index) const { return pairs_.Get(index); }

  // Adds the pair at index (an index below 0 or not below Count appends) unless
  // the same key and value are already present together. Returns the pair's index.
  int Add(const K& key, const V& value, int index = -1) {
    const int found = IndexOf(key, value);
    if (found >= 0) return found;
    return pairs_.Insert(new TPair{key, value}, index);
  }
  // Position of the first pair with this key and this value, -1 when absent.
  int IndexOf(const K& key, const V& value) const {
    for (int i = 0; i < Count(); ++i) {
      const TPair* p = pairs_.Get(i);
      if (p->Key == key && p->Value == value) return i;
    }
    return -1;
  }
  // Position of the first pair with this key, -1 when absent.
  int IndexOfKey(const K& key) const {
    for (int i = 0; i < Count(); ++i)
      if (pairs_.Get(i)->Key == key) return i;
    return -1;
  }
  // The value of the first pair with this key; a value-initialised V (null for
  // pointers) when absent.
  V ValueOf(const K& key) const {
    const int i = IndexOfKey(key);
    return i >= 0 ? pairs_.Get(i)->Value : V{};
  }
  // Replaces the value of the first pair with this key; false when absent.
  bool SetValueOf(const K& key, const V& value) {
    const int i = IndexOfKey(key);
    if (i < 0) return false;
    pairs_.Get(i)->Value = value;
    return true;
  }
  // Deletes the pair record at index (not what it refers to).
  void Delete(int index) { pairs_.Delete(index); }
  // Deletes every pair record (not what they refer to).
  void Clear() { pairs_.Clear(); }

 private:
  TOwnedList<TPair> pairs_;
};

}  // namespace nv
