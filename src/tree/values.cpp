/*
 * Gives each operator its source spelling, compares literal constants, and decides whether a
 * constant gets an instruction of its own in generated code. Equality goes through as_float, so
 * floats compare as numbers, while the immediate test compares a float's bits.
 */
#include "tree/values.h"

#include <cstring>

namespace fern {

// Neg and Sub both give "-", so the text alone does not tell unary from binary minus.
std::string_view op2str(Operator op) {
  switch (op) {
    case Operator::Neg: return "-";
    case Operator::Not: return "!";
    case Operator::Add: return "+";
    case Operator::Sub: return "-";
    case Operator::Mul: return "*";
    case Operator::Div: return "/";
    case Operator::Mod: return "%";
    case Operator::Eq: return "==";
    case Operator::Ne: return "!=";
    case Operator::Lt: return "<";
    case Operator::Le: return "<=";
    case Operator::Gt: return ">";
    case Operator::Ge: return ">=";
    case Operator::And: return "&&";
    case Operator::Or: return "||";
  }
  __builtin_unreachable();
}

// Since floats compare as doubles, -0.0 equals 0.0 and a NaN equals no constant, not even itself.
bool operator==(const ConstValue& a, const ConstValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case ConstKind::Bool: return a.as_bool() == b.as_bool();
    case ConstKind::Int: return a.as_int() == b.as_int();
    case ConstKind::Float: return a.as_float() == b.as_float();
  }
  return false;
}

bool is_immediate_const(const ConstValue& c, bool optimize) {
  if (!optimize) return false;
  switch (c.kind()) {
    case ConstKind::Bool: return true;
    // Only -1, 0 and 1 qualify; 2 or -2 goes to the constant table.
    case ConstKind::Int: return c.as_int() >= -1 && c.as_int() <= 1;
    case ConstKind::Float: {
      // By the bits: -0.0 is not 0.0 to a program that divides by it.
      const double x = c.as_float();
      const double zero = 0.0, one = 1.0;
      // -0.0 differs from 0.0 only in its sign bit, so it fails both tests and is loaded from the
      // table.
      return std::memcmp(&x, &zero, sizeof x) == 0 || std::memcmp(&x, &one, sizeof x) == 0;
    }
  }
  return false;
}

}  // namespace fern
