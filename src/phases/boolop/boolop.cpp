// Boolean operation conversion. The code generator has no instruction for
// the short-circuit operators, for comparing two booleans, or for casts from
// and to bool; this phase expresses them with conditional expressions,
// integer comparisons and constants. Casts to the operand's own type are
// dropped on the way.
#include <variant>

#include "phases/phases.h"
#include "types/error.h"
#include "util/annot.h"
#include "util/traverse.h"

namespace fern::boolop {
namespace {

// Inserted constants carry their type and no location.
const Node* boolconst(bool b) {
  return make<Const>(ConstValue::boolean(b), AnnList{}.with_type(Type::bool_type()));
}
const Node* intconst(std::int32_t i) {
  return make<Const>(ConstValue::integer(i), AnnList{}.with_type(Type::int_type()));
}
const Node* floatconst(double x) {
  return make<Const>(ConstValue::floating(x), AnnList{}.with_type(Type::float_type()));
}

bool is_bool(const Node* n) { return type_of(n)->kind == TypeKind::Bool; }

// A boolean as the number 1 or 0, by a conditional expression.
const Node* int_of_bool(const Node* b, AnnList ann) { return make<Cond>(b, intconst(1), intconst(0), ann); }
const Node* float_of_bool(const Node* b, AnnList ann) {
  return make<Cond>(b, floatconst(1.0), floatconst(0.0), ann);
}

const Node* bool_op(const Node* n);

// The operands are converted already. The results are built converted:
// the operands of && and || need nothing more, and the booleans that == and
// != compare are turned into integers directly rather than through casts
// that would have to be converted in turn.
const Node* trav_binop(const Binop* original, const Node* left, const Node* right) {
  switch (original->op) {
    case Operator::And: return make<Cond>(left, right, boolconst(false), original->ann);
    case Operator::Or: return make<Cond>(left, boolconst(true), right, original->ann);
    case Operator::Eq:
    case Operator::Ne: {
      AnnList as_int = AnnList{}.with_type(Type::int_type());
      return make<Binop>(original->op, int_of_bool(left, as_int), int_of_bool(right, as_int), original->ann);
    }
    default: break;
  }
  if (left == original->left && right == original->right) return original;
  Binop copy = *original;
  copy.left = left;
  copy.right = right;
  return arena_new<Binop>(copy);
}

// && and || become conditionals, so that the right operand is evaluated
// only when it decides the result.
const Node* convert_binop(const Binop* b) {
  if (!is_bool(b->left) || !is_bool(b->right)) return traverse_unit(bool_op, b);
  const Node* right = bool_op(b->right);
  const Node* left = bool_op(b->left);
  return trav_binop(b, left, right);
}

// The replacement takes over the cast's annotations: its location and its
// type, which is the target type.
const Node* convert_cast(const TypeCast* c) {
  const Node* operand = bool_op(c->operand);
  const Type* from = type_of(c->operand);
  TypeKind to = c->type->kind;
  if (to == TypeKind::Bool && from->kind == TypeKind::Int) return make<Binop>(Operator::Ne, operand, intconst(0), c->ann);
  if (to == TypeKind::Bool && from->kind == TypeKind::Float)
    return make<Binop>(Operator::Ne, operand, floatconst(0.0), c->ann);
  if (to == TypeKind::Int && from->kind == TypeKind::Bool) return int_of_bool(operand, c->ann);
  if (to == TypeKind::Float && from->kind == TypeKind::Bool) return float_of_bool(operand, c->ann);
  if (types_equal(c->type, from)) return operand;
  if (operand == c->operand) return c;
  TypeCast copy = *c;
  copy.operand = operand;
  return arena_new<TypeCast>(copy);
}

const Node* bool_op(const Node* n) {
  switch (n->kind) {
    case NodeKind::Binop: return convert_binop(n->as<Binop>());
    case NodeKind::TypeCast: return convert_cast(n->as<TypeCast>());
    default: return traverse_unit(bool_op, n);
  }
}

}  // namespace

Ir phase(Ir ir) {
  const auto* ast = std::get_if<IrAst>(&ir);
  if (ast == nullptr) throw InvalidInput("boolop");
  return Ir{IrAst{bool_op(ast->root)->as<Program>()}};
}

}  // namespace fern::boolop
