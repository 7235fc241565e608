// The values that the syntax tree holds besides nodes: operators,
// literal constants and the kinds of types.
#pragma once

#include <cstdint>
#include <string_view>

namespace fern {

// ---------------------------------------------------------------- operators

enum class Operator : std::uint8_t { Neg, Not, Add, Sub, Mul, Div, Mod, Eq, Ne, Lt, Le, Gt, Ge, And, Or };

std::string_view op2str(Operator op);

// ---------------------------------------------------------------- constants

enum class ConstKind : std::uint8_t { Bool, Int, Float };

class ConstValue {
 public:
  static ConstValue boolean(bool b) { ConstValue c; c.kind_ = ConstKind::Bool; c.b_ = b; return c; }
  static ConstValue integer(std::int32_t i) { ConstValue c; c.kind_ = ConstKind::Int; c.i_ = i; return c; }
  static ConstValue floating(double f) { ConstValue c; c.kind_ = ConstKind::Float; c.f_ = f; return c; }

  ConstKind kind() const { return kind_; }
  bool as_bool() const { return b_; }
  std::int32_t as_int() const { return i_; }
  double as_float() const { return f_; }

  // Same kind and equal value; floats compare as numbers (-0.0 == 0.0).
  friend bool operator==(const ConstValue& a, const ConstValue& b);

 private:
  ConstKind kind_ = ConstKind::Int;
  union {
    bool b_;
    std::int32_t i_ = 0;
    double f_;
  };
};

// Whether the code generator loads the constant by an instruction of its
// own rather than from the constant table: only when optimising, and only
// for booleans and the ints -1, 0, 1 and the floats 0.0 and 1.0.
bool is_immediate_const(const ConstValue& c, bool optimize);

enum class TypeKind : std::uint8_t { Void, Bool, Int, Float, Unknown, Array, ArrayDims };

}  // namespace fern
