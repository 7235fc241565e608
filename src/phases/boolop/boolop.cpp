// Boolean operation conversion. The code generator has no instruction for
// the short-circuit operators, for comparing two booleans, or for casts from
// and to bool; this phase expresses them with conditional expressions,
// integer comparisons and constants. Casts to the operand's own type are
// dropped on the way. A converted node is rewritten in place, so it keeps
// its location and its type.
#include <variant>

#include "phases/boolop/boolop.h"
#include "phases/phases.h"
#include "tree/annot.h"
#include "tree/traverse.h"
#include "base/errors.h"

namespace fern::boolop {
namespace {

#include "tree/tree_names.def"

class BoolOp {
 public:
  explicit BoolOp(Tree& tree) : tree_(tree) {}

  // Converts the operands first, then the node.
  NodeId convert(NodeId n) {
    tree::rewrite_each_child(tree_, n, [this](NodeId child) { return convert(child); });
    return convert_operation(n);
  }

  NodeId convert_operation(NodeId n) {
    switch (tree_.kind(n)) {
      case NodeKind::Binop: return convert_binop(n);
      case NodeKind::TypeCast: return convert_cast(n);
      default: return n;
    }
  }

 private:
  // Inserted constants carry their type and no location.
  NodeId constant(ConstValue value, TypeId type) {
    const NodeId n = tree_.add(Const{.value = value});
    tree_.set_type(n, type);
    return n;
  }
  NodeId boolconst(bool b) { return constant(ConstValue::boolean(b), kBoolType); }
  NodeId intconst(std::int32_t i) { return constant(ConstValue::integer(i), kIntType); }
  NodeId floatconst(double x) { return constant(ConstValue::floating(x), kFloatType); }

  bool is_bool(NodeId n) const { return tree_.type(tree::type_of(tree_, n)).kind == TypeKind::Bool; }

  // A boolean as the number 1 or 0, by a conditional expression.
  Cond int_of_bool(NodeId b) { return {.cond = b, .then_branch = intconst(1), .else_branch = intconst(0)}; }
  Cond float_of_bool(NodeId b) { return {.cond = b, .then_branch = floatconst(1.0), .else_branch = floatconst(0.0)}; }

  // The booleans that == and != compare become integers directly rather
  // than through casts that would have to be converted in turn.
  NodeId int_of_bool_node(NodeId b) {
    const NodeId n = tree_.add(int_of_bool(b));
    tree_.set_type(n, kIntType);
    return n;
  }

  // && and || become conditionals, so that the right operand is evaluated
  // only when it decides the result.
  NodeId convert_binop(NodeId n) {
    const Binop b = tree_.get<Binop>(n);
    if (!is_bool(b.left) || !is_bool(b.right)) return n;
    const NodeId left = b.left;
    const NodeId right = b.right;
    switch (b.op) {
      case Operator::And: tree_.put(n, Cond{.cond = left, .then_branch = right, .else_branch = boolconst(false)}); break;
      case Operator::Or: tree_.put(n, Cond{.cond = left, .then_branch = boolconst(true), .else_branch = right}); break;
      case Operator::Eq:
      case Operator::Ne: {
        const NodeId left_int = int_of_bool_node(left);
        const NodeId right_int = int_of_bool_node(right);
        tree_.put(n, Binop{.op = b.op, .left = left_int, .right = right_int});
        break;
      }
      default: tree_.put(n, Binop{.op = b.op, .left = left, .right = right}); break;
    }
    return n;
  }

  NodeId convert_cast(NodeId n) {
    const TypeCast cast = tree_.get<TypeCast>(n);
    const NodeId operand = cast.operand;
    const TypeId from = tree::type_of(tree_, operand);
    const TypeKind from_kind = tree_.type(from).kind;
    const TypeKind to = tree_.type(cast.type).kind;
    if (to == TypeKind::Bool && from_kind == TypeKind::Int) {
      tree_.put(n, Binop{.op = Operator::Ne, .left = operand, .right = intconst(0)});
    } else if (to == TypeKind::Bool && from_kind == TypeKind::Float) {
      tree_.put(n, Binop{.op = Operator::Ne, .left = operand, .right = floatconst(0.0)});
    } else if (to == TypeKind::Int && from_kind == TypeKind::Bool) {
      tree_.put(n, int_of_bool(operand));
    } else if (to == TypeKind::Float && from_kind == TypeKind::Bool) {
      tree_.put(n, float_of_bool(operand));
    } else if (tree::types_equal(tree_, cast.type, from)) {
      return operand;
    }
    return n;
  }

  Tree& tree_;
};

}  // namespace

NodeId convert_operation(Tree& tree, NodeId n) { return BoolOp(tree).convert_operation(n); }

Ir phase(Ir ir) {
  IrTree& flat = tree_input(ir, "boolop");
  BoolOp(flat.tree).convert(flat.root);
  return ir;
}

}  // namespace fern::boolop
