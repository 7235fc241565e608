// What the type checker allows each operator: the operand types, and
// whether the result is a bool.
#pragma once

#include <span>

#include "tree/values.h"

namespace fern::typecheck {

inline constexpr TypeKind kBoolean[] = {TypeKind::Bool};
inline constexpr TypeKind kInteger[] = {TypeKind::Int};
inline constexpr TypeKind kNumbers[] = {TypeKind::Int, TypeKind::Float};
inline constexpr TypeKind kScalars[] = {TypeKind::Bool, TypeKind::Int, TypeKind::Float};

// Addition and multiplication accept booleans (as "or" and "and").
inline std::span<const TypeKind> operand_types(Operator op) {
  switch (op) {
    case Operator::Not:
    case Operator::And:
    case Operator::Or: return kBoolean;
    case Operator::Mod: return kInteger;
    case Operator::Add:
    case Operator::Mul:
    case Operator::Eq:
    case Operator::Ne: return kScalars;
    case Operator::Neg:
    case Operator::Sub:
    case Operator::Div:
    case Operator::Lt:
    case Operator::Le:
    case Operator::Gt:
    case Operator::Ge: return kNumbers;
  }
  __builtin_unreachable();
}

// The operators from Eq on are the comparisons and the logical ones.
inline bool yields_bool(Operator op) { return op == Operator::Not || op >= Operator::Eq; }

}  // namespace fern::typecheck
