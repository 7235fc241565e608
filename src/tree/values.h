// The values that the syntax tree holds besides nodes: operators,
// literal constants and the kinds of types.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace fern {

// ---------------------------------------------------------------- operators

enum class Operator : std::uint8_t { Neg, Not, Add, Sub, Mul, Div, Mod, Eq, Ne, Lt, Le, Gt, Ge, And, Or };

std::string_view op2str(Operator op);

// ---------------------------------------------------------------- constants

enum class ConstKind : std::uint8_t { Bool, Int, Float };

// A literal's kind and value. The value is kept as 32-bit words, so that a
// constant fits a tree node of 4-byte fields.
class ConstValue {
 public:
  static ConstValue boolean(bool b) { return ConstValue(ConstKind::Bool, b ? 1u : 0u, 0); }
  static ConstValue integer(std::int32_t i) { return ConstValue(ConstKind::Int, static_cast<std::uint32_t>(i), 0); }
  static ConstValue floating(double f) {
    std::uint64_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return ConstValue(ConstKind::Float, static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32));
  }

  ConstKind kind() const { return kind_; }
  bool as_bool() const { return low_ != 0; }
  std::int32_t as_int() const { return static_cast<std::int32_t>(low_); }
  double as_float() const {
    const std::uint64_t bits = (std::uint64_t{high_} << 32) | low_;
    double f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  // Same kind and equal value; floats compare as numbers (-0.0 == 0.0).
  friend bool operator==(const ConstValue& a, const ConstValue& b);

  ConstValue() = default;

 private:
  ConstValue(ConstKind kind, std::uint32_t low, std::uint32_t high) : kind_(kind), low_(low), high_(high) {}

  ConstKind kind_ = ConstKind::Int;
  std::uint32_t low_ = 0;   // a bool, an int, or a double's low half
  std::uint32_t high_ = 0;  // a double's high half
};

// Whether the code generator loads the constant by an instruction of its
// own rather than from the constant table: only when optimising, and only
// for booleans and the ints -1, 0, 1 and the floats 0.0 and 1.0.
bool is_immediate_const(const ConstValue& c, bool optimize);

enum class TypeKind : std::uint8_t { Void, Bool, Int, Float, Unknown, Array, ArrayDims };

}  // namespace fern
