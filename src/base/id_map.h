// A map from nonzero 32-bit ids (node ids) to small plain values, for the
// annotations that only a few nodes have: open addressing with linear
// probing in one flat array, at most three quarters full. An entry takes
// the id and the value, without the heap block and the pointers of a node
// of std::unordered_map, and a lookup usually reads one line of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "base/memory.h"

namespace fern {

template <class V> class IdMap {
  static_assert(std::is_trivially_copyable_v<V> && std::is_trivially_destructible_v<V>);

 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::size_t bytes() const { return entries_.capacity() * sizeof(Entry); }

  V* find(std::uint32_t id) {
    if (size_ == 0) return nullptr;
    Entry& e = entries_[slot_of(id)];
    return e.id == id ? &e.value : nullptr;
  }
  const V* find(std::uint32_t id) const { return const_cast<IdMap*>(this)->find(id); }

  // The value of an id that is in the map.
  const V& at(std::uint32_t id) const {
    const V* v = find(id);
    if (v == nullptr) throw std::out_of_range("IdMap::at");
    return *v;
  }

  // The value of id, a value-initialised one added when it had none.
  V& operator[](std::uint32_t id) {
    if (id == kFree) throw std::invalid_argument("IdMap: id 0");
    if (4 * (size_ + 1) > 3 * entries_.size()) grow();
    Entry& e = entries_[slot_of(id)];
    if (e.id != id) {
      e = Entry{id, V()};
      ++size_;
    }
    return e.value;
  }

  void erase(std::uint32_t id) {
    if (size_ == 0) return;
    std::size_t hole = slot_of(id);
    if (entries_[hole].id != id) return;
    // Backward shift: the entries after the hole that may stand in it
    // move up, so that no lookup meets a free slot before its entry.
    for (std::size_t j = next(hole); entries_[j].id != kFree; j = next(j)) {
      const std::size_t home = home_of(entries_[j].id);
      const bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
      if (stays) continue;
      entries_[hole] = entries_[j];
      hole = j;
    }
    entries_[hole].id = kFree;
    --size_;
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  struct Entry {
    std::uint32_t id;
    V value;
  };

  std::size_t mask() const { return entries_.size() - 1; }
  std::size_t next(std::size_t i) const { return (i + 1) & mask(); }
  std::size_t home_of(std::uint32_t id) const {
    return static_cast<std::size_t>((std::uint64_t{id} * 0x9e3779b97f4a7c15u) >> 32) & mask();
  }
  // The slot that holds id, or the free slot where it would go.
  std::size_t slot_of(std::uint32_t id) const {
    std::size_t i = home_of(id);
    while (entries_[i].id != id && entries_[i].id != kFree) i = next(i);
    return i;
  }

  void grow() {
    LargeArray<Entry> old;
    old.resize(entries_.empty() ? 16 : entries_.size() * 2, Entry{kFree, V()});
    old.swap(entries_);
    for (const Entry& e : old)
      if (e.id != kFree) entries_[slot_of(e.id)] = e;
  }

  LargeArray<Entry> entries_;
  std::size_t size_ = 0;
};

}  // namespace fern
