/*
 * Interns text as Symbol ids: each distinct non-empty string gets the next index into one
 * process-wide table, and str() reads the text back by that index.
 */
#include "types/symbol.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "util/arena.h"

namespace fern {
namespace {

struct Interner {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  // Index 0 is reserved for empty text, so the ids that intern hands out start at 1.
  std::vector<std::string_view> texts{std::string_view{}};
};

Interner& interner() {
  static auto* table = new Interner;
  return *table;
}

}  // namespace

Symbol Symbol::intern(std::string_view text) {
  if (text.empty()) return Symbol{};
  Interner& in = interner();
  if (auto it = in.ids.find(text); it != in.ids.end()) return Symbol{it->second};
  // The map key and the stored view both point at this copy in memory that is never released, so
  // they outlive the caller's text.
  char* copy = static_cast<char*>(permanent_arena().allocate(text.size(), 1));
  std::memcpy(copy, text.data(), text.size());
  std::string_view stored{copy, text.size()};
  auto id = static_cast<std::uint32_t>(in.texts.size());
  in.texts.push_back(stored);
  in.ids.emplace(stored, id);
  return Symbol{id};
}

std::string_view Symbol::str() const { return interner().texts[id_]; }

}  // namespace fern
