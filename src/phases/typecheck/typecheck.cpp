// Type checking. Each rule checks the children of its node first, then the
// node itself, records the node's type in the tree's type table and
// returns the errors found in the subtree in order. A node in which an
// error was found gets the type Unknown, which never mismatches, so one
// mistake is reported once rather than again by every enclosing
// expression.
#include "phases/typecheck/typecheck.h"
#include "phases/typecheck/operators.h"

#include <list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/messages.h"
#include "output/source_printer.h"
#include "phases/parse/parse.h"
#include "phases/phases.h"
#include "tree/annot.h"
#include "tree/traverse.h"
#include "diag/diagnostics.h"
#include "base/strings.h"

namespace fern::typecheck {
namespace {

#include "tree/tree_names.def"

// The errors of a subtree, in order. A linked list, so that joining the
// errors of two subtrees takes constant time whatever their lengths:
// however the errors are nested, checking stays linear in the size of the
// tree. Nearly every subtree has none, and then there is no list at all.
class Errors {
 public:
  bool empty() const { return list_ == nullptr; }
  void push_back(Error e) {
    if (list_ == nullptr) list_ = std::make_unique<std::list<Error>>();
    list_->push_back(std::move(e));
  }
  friend void append(Errors& into, Errors more) {
    if (more.empty()) return;
    if (into.empty()) {
      into.list_ = std::move(more.list_);
      return;
    }
    into.list_->splice(into.list_->end(), *more.list_);
  }
  ErrorList in_order() && {
    if (list_ == nullptr) return {};
    return ErrorList(std::make_move_iterator(list_->begin()), std::make_move_iterator(list_->end()));
  }

 private:
  std::unique_ptr<std::list<Error>> list_;
};

// ---------------------------------------------------------------- types

TypeId scalar_type(TypeKind kind) {
  switch (kind) {
    case TypeKind::Bool: return kBoolType;
    case TypeKind::Int: return kIntType;
    case TypeKind::Float: return kFloatType;
    default: throw InvalidNode("not a scalar type kind");
  }
}

TypeId const_type(const ConstValue& c) {
  switch (c.kind()) {
    case ConstKind::Bool: return kBoolType;
    case ConstKind::Int: return kIntType;
    case ConstKind::Float: return kFloatType;
  }
  __builtin_unreachable();
}

class Checker {
 public:
  explicit Checker(Tree& tree) : tree_(tree) {}

  Errors check(NodeId n) {
    switch (tree_.kind(n)) {
      case NodeKind::Const: return typed(n, const_type(tree_.get<Const>(n).value));
      case NodeKind::Dim: return typed(n, kIntType);
      case NodeKind::ArrayConst: return add_error(n, message(Msg::ArrayConstant));
      case NodeKind::VarUse: return check_var_use(n);
      case NodeKind::Monop: return check_monop(n);
      case NodeKind::Binop: return check_binop(n);
      case NodeKind::TypeCast: return check_cast(n);
      case NodeKind::Cond: return check_cond(n);
      case NodeKind::FunUse: return check_fun_use(n);
      case NodeKind::VarLet: return check_var_let(n);
      case NodeKind::Allocate: return check_allocate(n);
      case NodeKind::If: return check_conditional(n, tree_.get<If>(n).cond, {tree_.get<If>(n).then_branch});
      case NodeKind::IfElse: {
        const IfElse& s = tree_.get<IfElse>(n);
        return check_conditional(n, s.cond, {s.then_branch, s.else_branch});
      }
      case NodeKind::While: return check_conditional(n, tree_.get<While>(n).cond, {tree_.get<While>(n).body});
      case NodeKind::DoWhile: return check_do_while(n);
      case NodeKind::FunDef: return check_fundef(n);
      default: return check_children(n);
    }
  }

 private:
  // ---- types

  TypeId type_of(NodeId n) const { return tree::type_of(tree_, n); }
  const tree::TypeInfo& info(TypeId t) const { return tree_.type(t); }
  bool is_unknown(TypeId t) const { return info(t).kind == TypeKind::Unknown; }
  bool is_void(TypeId t) const { return info(t).kind == TypeKind::Void; }
  std::size_t dims_count(TypeId t) const { return info(t).kind == TypeKind::ArrayDims ? tree_.size(info(t).dims) : 0; }

  // The type of one element; a scalar is its own element (indexing a
  // scalar is reported as a dimension mismatch, and the use keeps the
  // scalar type).
  TypeId element_type(TypeId t) const { return tree_.is_array(t) ? info(t).base : t; }

  // Arrays are compared by element type and number of dimensions only:
  // their sizes are run-time values.
  bool same_shape(TypeId a, TypeId b) const {
    const bool a_dims = info(a).kind == TypeKind::ArrayDims;
    const bool b_dims = info(b).kind == TypeKind::ArrayDims;
    if (a_dims != b_dims) return false;
    if (!a_dims) return tree::types_equal(tree_, a, b);
    return tree::types_equal(tree_, info(a).base, info(b).base) && dims_count(a) == dims_count(b);
  }

  std::string type_text(TypeId t) const { return type2str(tree_, t); }

  // Arrays as int[] or int[,]: the dimension names mean nothing to the
  // reader of a mismatch.
  std::string type_text_in_error(TypeId t) const {
    if (info(t).kind != TypeKind::ArrayDims) return type_text(t);
    const auto commas = static_cast<long long>(dims_count(t)) - 1;
    return type_text(info(t).base) + "[" + repeat(",", commas) + "]";
  }

  std::string types_text(std::span<const TypeKind> kinds) const {
    std::string out;
    for (TypeKind kind : kinds) {
      if (!out.empty()) out += " or ";
      out += type_text(scalar_type(kind));
    }
    return out;
  }

  // A comparison or logical operator is a bool even when its operands are
  // wrong; an arithmetic result is as good as its operand.
  TypeId result_type(Operator op, TypeId operand, bool operands_ok) const {
    if (yields_bool(op)) return kBoolType;
    return operands_ok ? operand : kUnknownType;
  }

  Errors typed(NodeId n, TypeId t, Errors errors = {}) {
    tree_.set_type(n, t);
    return errors;
  }

  // ---- checks

  Errors error_at(NodeId n, std::string text) const {
    Errors errors;
    errors.push_back(node_msg(tree_, n, std::move(text)));
    return errors;
  }

  Errors check_type(TypeId expected, NodeId n) const {
    const TypeId actual = type_of(n);
    if (is_unknown(expected) || is_unknown(actual) || same_shape(expected, actual)) return {};
    return error_at(n, message(Msg::TypeMismatch, {type_text_in_error(expected), type_text_in_error(actual)}));
  }

  // `op_text` makes the operator's description, only when it is needed.
  template <class OpText>
  Errors check_type_op(std::span<const TypeKind> allowed, OpText&& op_text, NodeId n) const {
    const TypeId actual = type_of(n);
    if (is_unknown(actual)) return {};
    for (TypeKind kind : allowed)
      if (info(actual).kind == kind) return {};
    return error_at(n, message(Msg::OperandType, {op_text(), type_text(actual), types_text(allowed)}));
  }

  // Called only where an index list is present: an empty list on a scalar
  // has as many indices as the scalar has dimensions, yet no later phase
  // could lower it.
  Errors check_dims_match(std::size_t index_count, TypeId declared, NodeId at) const {
    if (info(declared).kind != TypeKind::ArrayDims && index_count == 0)
      return error_at(at, message(Msg::ScalarIndexList));
    const std::size_t dims = dims_count(declared);
    if (dims == index_count) return {};
    return error_at(at, message(Msg::IndexCount, {std::to_string(dims), std::to_string(index_count)}));
  }

  Errors check_each_type(TypeId expected, ListId nodes) const {
    Errors errors;
    for (NodeId n : tree_.items(nodes)) append(errors, check_type(expected, n));
    return errors;
  }

  // ---- traversal

  // The generic rule: the children in visiting order.
  Errors check_children(NodeId n) {
    Errors errors;
    tree::for_each_child(tree_, n, [&](NodeId child) { append(errors, check(child)); });
    return errors;
  }

  // Checks a node, then compares its type with `expected`.
  Errors check_trav(TypeId expected, NodeId n) {
    Errors errors = check(n);
    append(errors, check_type(expected, n));
    return errors;
  }

  Errors check_each(ListId nodes) {
    Errors errors;
    for (std::size_t i = 0; i < tree_.size(nodes); ++i) append(errors, check(tree_.items(nodes)[i]));
    return errors;
  }

  // The node's children are checked all the same (their errors follow this
  // one); the node itself gets Unknown.
  Errors add_error(NodeId n, std::string text) {
    Errors children = check_children(n);
    Errors errors = error_at(n, std::move(text));
    append(errors, std::move(children));
    return typed(n, kUnknownType, std::move(errors));
  }

  // ---- expressions

  Errors check_var_use(NodeId n) {
    const TypeId declared = type_of(tree_.get<VarUse>(n).dec);
    if (tree_.get<VarUse>(n).indices == kNoList) return typed(n, declared);
    Errors errors = check_children(n);
    const ListId indices = tree_.get<VarUse>(n).indices;
    append(errors, check_each_type(kIntType, indices));
    append(errors, check_dims_match(tree_.size(indices), declared, n));
    return typed(n, element_type(declared), std::move(errors));
  }

  Errors check_monop(NodeId n) {
    Errors errors = check_children(n);
    const Monop op = tree_.get<Monop>(n);
    auto text = [&] { return message(Msg::UnaryOperator, {op2str(op.op)}); };
    Errors operand_errors = check_type_op(operand_types(op.op), text, op.operand);
    const bool ok = operand_errors.empty();
    append(errors, std::move(operand_errors));
    return typed(n, result_type(op.op, type_of(op.operand), ok), std::move(errors));
  }

  // Division by the integer constant zero is legal but surely a mistake;
  // the warning is printed at once, ahead of any errors.
  void warn_division_by_zero(const Binop& b) const {
    if (b.op != Operator::Div) return;
    const auto* divisor = tree_.try_get<Const>(b.right);
    if (divisor != nullptr && divisor->value == ConstValue::integer(0))
      prerr_loc_msg(tree::locof(tree_, b.right), "Warning: " + message(Msg::DivisionByZero));
  }

  // The left operand decides the type: the right one must match it, which
  // is only worth checking once the left one suits the operator.
  Errors check_operands(const Binop& b) const {
    auto text = [&] { return message(Msg::BinaryOperator, {op2str(b.op)}); };
    Errors errors = check_type_op(operand_types(b.op), text, b.left);
    if (errors.empty()) errors = check_type(type_of(b.left), b.right);
    return errors;
  }

  Errors check_binop(NodeId n) {
    Errors errors = check_children(n);
    const Binop b = tree_.get<Binop>(n);
    warn_division_by_zero(b);
    Errors operand_errors = check_operands(b);
    const bool ok = operand_errors.empty();
    append(errors, std::move(operand_errors));
    return typed(n, result_type(b.op, type_of(b.left), ok), std::move(errors));
  }

  // The cast has its target type even when the operand cannot be cast.
  Errors check_cast(NodeId n) {
    Errors errors = check_children(n);
    const TypeCast cast = tree_.get<TypeCast>(n);
    append(errors, check_type_op(kScalars, [] { return message(Msg::Typecast); }, cast.operand));
    return typed(n, cast.type, std::move(errors));
  }

  Errors check_cond(NodeId n) {
    const Cond c = tree_.get<Cond>(n);
    Errors errors = check_trav(kBoolType, c.cond);
    append(errors, check(c.then_branch));
    const TypeId t = type_of(c.then_branch);
    append(errors, check_trav(t, c.else_branch));
    return typed(n, t, std::move(errors));
  }

  ListId params_of(NodeId fun) const {
    if (const auto* dec = tree_.try_get<FunDec>(fun)) return dec->params;
    if (const auto* def = tree_.try_get<FunDef>(fun)) return def->params;
    throw InvalidNode("call of " + std::string(tree::kind_name(tree_.kind(fun))));
  }

  // Each argument (an Arg, typed as the expression it wraps) against the
  // type of its parameter.
  Errors check_fun_use(NodeId n) {
    const NodeId dec = tree_.get<FunUse>(n).dec;
    const ListId params = params_of(dec);
    const std::size_t arg_count = tree_.size(tree_.get<FunUse>(n).args);
    if (tree_.size(params) != arg_count)
      return add_error(n, message(Msg::ArgumentCount, {tree::nameof(tree_, dec).str(), std::to_string(tree_.size(params)),
                                                      std::to_string(arg_count)}));
    Errors errors = check_children(n);
    const ListId args = tree_.get<FunUse>(n).args;
    for (std::size_t i = 0; i < arg_count; ++i)
      append(errors, check_type(type_of(tree_.items(params)[i]), tree_.items(args)[i]));
    return typed(n, type_of(dec), std::move(errors));
  }

  // ---- statements

  // Storage sizes and indices are integers.
  Errors check_allocate(NodeId n) {
    Errors errors = check_children(n);
    append(errors, check_each_type(kIntType, tree_.get<Allocate>(n).dims));
    return errors;
  }

  Errors check_element_let(NodeId n, TypeId declared) {
    const VarLet let = tree_.get<VarLet>(n);
    Errors errors = check_dims_match(tree_.size(let.indices), declared, n);
    append(errors, check_each(let.indices));
    append(errors, check_each_type(kIntType, let.indices));
    append(errors, check_trav(element_type(declared), let.value));
    return errors;
  }

  // A whole array is assigned only by its initialisation, which desugaring
  // has already expanded into element assignments.
  Errors check_var_let(NodeId n) {
    const TypeId declared = type_of(tree_.get<VarLet>(n).dec);
    if (tree_.get<VarLet>(n).indices != kNoList) return check_element_let(n, declared);
    if (tree_.is_array(declared)) return add_error(n, message(Msg::AssignToArrayPointer));
    Errors errors = check_children(n);
    append(errors, check_type(declared, tree_.get<VarLet>(n).value));
    return errors;
  }

  // If, IfElse and While: the condition, then the branches or the body.
  Errors check_conditional(NodeId, NodeId cond, std::initializer_list<NodeId> branches) {
    Errors errors = check_trav(kBoolType, cond);
    for (NodeId b : branches) append(errors, check(b));
    return errors;
  }

  // The body comes first, as it runs first.
  Errors check_do_while(NodeId n) {
    const DoWhile d = tree_.get<DoWhile>(n);
    Errors errors = check(d.body);
    append(errors, check_trav(kBoolType, d.cond));
    return errors;
  }

  // ---- functions

  Errors check_return(const FunDef& fun, NodeId r) const {
    const NodeId value = tree_.get<Return>(r).value;
    if (value != kNoNode && is_void(fun.type)) return error_at(r, message(Msg::VoidReturnValue));
    if (value != kNoNode && !tree::types_equal(tree_, type_of(value), fun.type))
      return error_at(r, message(Msg::ReturnType, {fun.name.str(), type_text(fun.type), type_text(type_of(value))}));
    if (value == kNoNode && !is_void(fun.type)) return error_at(r, message(Msg::MissingReturnValue, {type_text(fun.type)}));
    return {};
  }

  // Finds the returns of one function, among its statements (no
  // expression holds one); a nested function is left to its own checks.
  Errors check_returns(const FunDef& fun, NodeId n) {
    if (tree_.is<Return>(n)) return check_return(fun, n);
    if (tree_.is<FunDef>(n)) return {};
    Errors errors;
    tree::for_each_statement_child(tree_, n, [&](NodeId child) { append(errors, check_returns(fun, child)); });
    return errors;
  }

  // Only the last statement counts: the checker does not follow branches.
  Errors check_final_return(NodeId n) const {
    const FunDef& fun = tree_.get<FunDef>(n);
    if (is_void(fun.type)) return {};
    if (const auto* body = tree_.try_get<Block>(fun.body)) {
      const auto items = tree_.items(body->items);
      if (!items.empty() && tree_.is<Return>(items.back())) return {};
    } else {
      throw InvalidNode("expected a Block, got " + std::string(tree::kind_name(tree_.kind(fun.body))));
    }
    return error_at(n, message(Msg::MissingReturn, {fun.name.str(), type_text(fun.type)}));
  }

  Errors check_fundef(NodeId n) {
    Errors errors = check_children(n);  // the parameters, then the body
    const FunDef fun = tree_.get<FunDef>(n);
    append(errors, check_returns(fun, fun.body));
    append(errors, check_final_return(n));
    return errors;
  }

  Tree& tree_;
};

}  // namespace

ErrorList typecheck(Tree& tree, NodeId n) {
  return Checker(tree).check(n).in_order();
}

Ir phase(Ir ir) {
  IrTree& flat = tree_input(ir, "typecheck");
  quit_on_error(typecheck(flat.tree, flat.root));
  return ir;
}

}  // namespace fern::typecheck
