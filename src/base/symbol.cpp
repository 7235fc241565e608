#include "base/symbol.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/memory.h"


namespace fern {
namespace {

// The bytes of a text of 1 to 8 bytes in one word, read with loads of
// fixed size (which overlap for some lengths): different texts of one
// length give different words.
std::uint64_t short_word(const char* p, std::size_t n) {
  if (n == 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  if (n >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    return first | (std::uint64_t{last} << 32);
  }
  const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  return byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
}

// A hash of short texts, eight bytes at a time: names are mostly shorter
// than sixteen bytes, and a general-purpose hash spends more on its set-up
// than on them.
std::uint64_t hash_text(std::string_view text) {
  constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15u;
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t h = n * kMul;
  auto mix = [&h](std::uint64_t word) {
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  };
  for (; n > 8; n -= 8, p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    mix(word);
  }
  if (n != 0) mix(short_word(p, n));
  h *= kMul;
  return h ^ (h >> 32);
}

// Texts of the same length, compared without a call for short ones.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 8) return std::memcmp(a.data(), b.data(), a.size()) == 0;
  return a.empty() || short_word(a.data(), a.size()) == short_word(b.data(), b.size());
}

// Open addressing with linear probing over a flat array of slots, each
// holding the upper half of a name's hash and its number: a lookup usually
// reads one slot and compares one text. The table is at most three
// quarters full. A name's text lies in a chunk after its length, and the
// table of names holds only where it starts: 8 bytes a name.
class Interner {
 public:
  Interner() {
    texts_.push_back(kEmptyText + kLengthBytes);  // number 0: the empty name
    slots_.resize(std::size_t{1} << 12, 0);
  }

  std::uint32_t id_of(std::string_view text) {
    const std::uint64_t hash = hash_text(text);
    const std::size_t i = slot_of(text, hash);
    const std::uint64_t slot = slots_[i];
    return slot == 0 ? insert(text, static_cast<std::uint32_t>(hash >> 32), i) : static_cast<std::uint32_t>(slot & kIdMask);
  }

  // The number of text, or 0 when it was never interned.
  std::uint32_t find(std::string_view text) const {
    return static_cast<std::uint32_t>(slots_[slot_of(text, hash_text(text))] & kIdMask);
  }

  std::string_view text(std::uint32_t id) const {
    const char* at = texts_[id];
    std::uint32_t length;
    std::memcpy(&length, at - kLengthBytes, kLengthBytes);
    return {at, length};
  }

 private:
  static constexpr std::uint64_t kIdMask = 0xffffffffu;
  static constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);
  static constexpr char kEmptyText[kLengthBytes + 1] = {};

  std::size_t mask() const { return slots_.size() - 1; }

  // The slot that holds text, or the free slot where it would go.
  std::size_t slot_of(std::string_view text, std::uint64_t hash) const {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) return i;
      if (static_cast<std::uint32_t>(slot >> 32) == tag && same_text(this->text(static_cast<std::uint32_t>(slot & kIdMask)), text))
        return i;
    }
  }

  std::uint32_t insert(std::string_view text, std::uint32_t tag, std::size_t slot) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("name too long");
    const auto length = static_cast<std::uint32_t>(text.size());
    char* copy = store(kLengthBytes + text.size());
    std::memcpy(copy, &length, kLengthBytes);
    std::memcpy(copy + kLengthBytes, text.data(), text.size());
    const auto id = static_cast<std::uint32_t>(texts_.size());
    texts_.push_back(copy + kLengthBytes);
    slots_[slot] = (std::uint64_t{tag} << 32) | id;
    if (4 * texts_.size() > 3 * slots_.size()) grow();
    return id;
  }

  // Doubles the table and places every name again: it is then at most
  // three eighths full.
  void grow() {
    LargeArray<std::uint64_t> old;
    old.resize(slots_.size() * 2, 0);
    old.swap(slots_);
    for (std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = hash_text(text(static_cast<std::uint32_t>(slot & kIdMask))) & mask();
      while (slots_[i] != 0) i = (i + 1) & mask();
      slots_[i] = slot;
    }
  }

  // Room for a text, in chunks that live as long as the table.
  char* store(std::size_t size) {
    if (size > chunk_left_) {
      const std::size_t chunk = std::max(size, kChunkBytes);
      chunks_.push_back(std::unique_ptr<char[]>(new char[chunk]));  // not zeroed: every byte is written before it is read
      chunk_next_ = chunks_.back().get();
      chunk_left_ = chunk;
    }
    char* at = chunk_next_;
    chunk_next_ += size;
    chunk_left_ -= size;
    return at;
  }

  static constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* chunk_next_ = nullptr;
  std::size_t chunk_left_ = 0;
  LargeArray<const char*> texts_;      // by number: where the text starts, after its length
  LargeArray<std::uint64_t> slots_;    // 0: free
};

Interner& interner() {
  static auto* table = new Interner;  // leaked: names outlive static destruction
  return *table;
}

}  // namespace

Symbol Symbol::intern(std::string_view text) {
  if (text.empty()) return Symbol{};
  return Symbol{interner().id_of(text)};
}

std::optional<Symbol> Symbol::find(std::string_view text) {
  if (text.empty()) return Symbol{};
  const std::uint32_t id = interner().find(text);
  if (id == 0) return std::nullopt;
  return Symbol{id};
}

std::string_view Symbol::str() const { return interner().text(id_); }

}  // namespace fern
