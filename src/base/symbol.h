// Interned names: every identifier and file name is stored once and
// referred to by a 32-bit handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fern {

class Symbol {
 public:
  constexpr Symbol() = default;
  static Symbol intern(std::string_view text);
  // The symbol of text if it was interned before; nothing otherwise.
  static std::optional<Symbol> find(std::string_view text);
  // The symbol whose id() this is.
  static Symbol from_id(std::uint32_t id) { return Symbol(id); }

  std::string_view str() const;
  bool empty() const { return id_ == 0; }
  std::uint32_t id() const { return id_; }

  friend bool operator==(Symbol, Symbol) = default;

 private:
  constexpr explicit Symbol(std::uint32_t id) : id_(id) {}
  std::uint32_t id_ = 0;  // 0 is the empty string
};

inline std::string operator+(const std::string& a, Symbol b) {
  return a + std::string(b.str());
}
inline std::string operator+(const char* a, Symbol b) {
  return std::string(a) + std::string(b.str());
}

}  // namespace fern
