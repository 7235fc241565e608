// Type checking on the pointer tree, which the unit tests still build; it
// goes with that tree. The pipeline checks the flat tree (typecheck.cpp).
//
// Each rule checks the children of its node first, then the
// node itself, and returns the rebuilt node with the errors found in the
// subtree in order. A node in which an error was found gets the type
// Unknown, which never mismatches, so one mistake is reported once rather
// than again by every enclosing expression.
#include "phases/typecheck/typecheck.h"
#include "phases/typecheck/operators.h"
#include "diag/messages.h"

#include <list>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "phases/phases.h"
#include "stringify/stringify.h"
#include "util/annot.h"
#include "util/diag.h"
#include "util/strings.h"
#include "util/traverse.h"

namespace fern::typecheck {
namespace {

// ---------------------------------------------------------------- errors

// A linked list, so that joining the errors of two subtrees takes constant
// time whatever their lengths: however the errors are nested, checking stays
// linear in the size of the tree.
using Errors = std::list<Error>;

void append(Errors& into, Errors more) { into.splice(into.end(), more); }

Errors join(Errors first, Errors second) {
  append(first, std::move(second));
  return first;
}

Errors error_at(const Node* n, std::string message) {
  Errors errors;
  errors.push_back(Error::node_msg(n, std::move(message)));
  return errors;
}

struct Checked {
  const Node* node;
  Errors errors;
};

// Moves the errors of a checked child into `into` and hands back its node,
// so that a rule can rebuild its node and gather errors in one pass.
const Node* collect(Errors& into, Checked checked) {
  append(into, std::move(checked.errors));
  return checked.node;
}

// ---------------------------------------------------------------- types

bool is_unknown(const Type* t) { return t->kind == TypeKind::Unknown; }
bool is_void(const Type* t) { return t->kind == TypeKind::Void; }

std::size_t dims_count(const Type* t) { return t->kind == TypeKind::ArrayDims ? t->dims.size() : 0; }

// The type of one element; a scalar is its own element (indexing a scalar
// is reported as a dimension mismatch, and the use keeps the scalar type).
const Type* element_type(const Type* t) { return t->is_array() ? t->base : t; }

// Arrays are compared by element type and number of dimensions only: their
// sizes are run-time values.
bool same_shape(const Type* a, const Type* b) {
  bool a_dims = a->kind == TypeKind::ArrayDims;
  bool b_dims = b->kind == TypeKind::ArrayDims;
  if (a_dims != b_dims) return false;
  if (!a_dims) return types_equal(a, b);
  return types_equal(a->base, b->base) && a->dims.size() == b->dims.size();
}

// Arrays as int[] or int[,]: the dimension names mean nothing to the reader
// of a mismatch.
std::string type2str_error(const Type* t) {
  if (t->kind != TypeKind::ArrayDims) return type2str(t);
  auto commas = static_cast<long long>(t->dims.size()) - 1;
  return type2str(t->base) + "[" + repeat(",", commas) + "]";
}

const Type* scalar_type(TypeKind kind) {
  switch (kind) {
    case TypeKind::Bool: return Type::bool_type();
    case TypeKind::Int: return Type::int_type();
    case TypeKind::Float: return Type::float_type();
    default: throw InvalidNode("not a scalar type kind");
  }
}

std::string types2str(std::span<const TypeKind> kinds) {
  std::string out;
  for (TypeKind kind : kinds) {
    if (!out.empty()) out += " or ";
    out += type2str(scalar_type(kind));
  }
  return out;
}

// ---------------------------------------------------------------- operators

// A comparison or logical operator is a bool even when its operands are
// wrong; an arithmetic result is as good as its operand.
const Type* result_type(Operator op, const Type* operand, bool operands_ok) {
  if (yields_bool(op)) return Type::bool_type();
  return operands_ok ? operand : Type::unknown_type();
}

// ---------------------------------------------------------------- checks

Errors check_type(const Type* expected, const Node* n) {
  const Type* actual = type_of(n);
  if (is_unknown(expected) || is_unknown(actual) || same_shape(expected, actual)) return {};
  return error_at(n, message(Msg::TypeMismatch, {type2str_error(expected), type2str_error(actual)}));
}

Errors check_type_op(std::span<const TypeKind> allowed, const std::string& op_text, const Node* n) {
  const Type* actual = type_of(n);
  if (is_unknown(actual)) return {};
  for (TypeKind kind : allowed)
    if (actual->kind == kind) return {};
  return error_at(n, message(Msg::OperandType, {op_text, type2str(actual), types2str(allowed)}));
}

Errors check_dims_match(std::size_t index_count, const Type* declared, const Node* at) {
  std::size_t dims = dims_count(declared);
  if (dims == index_count) return {};
  return error_at(at, message(Msg::IndexCount, {std::to_string(dims), std::to_string(index_count)}));
}

Errors check_each_type(const Type* expected, NodeList nodes) {
  Errors errors;
  for (const Node* n : nodes) append(errors, check_type(expected, n));
  return errors;
}

// ---------------------------------------------------------------- traversal

Checked check(const Node* n);

// The generic rule: the children in visiting order, the node rebuilt.
Checked check_children(const Node* n) {
  auto [node, errors] = traverse(Errors{}, join, check, n);
  return {node, std::move(errors)};
}

// Checks a node, then compares its type with `expected`.
Checked check_trav(const Type* expected, const Node* n) {
  Checked checked = check(n);
  append(checked.errors, check_type(expected, checked.node));
  return checked;
}

Checked check_bool(const Node* condition) { return check_trav(Type::bool_type(), condition); }

struct CheckedList {
  NodeList nodes;
  Errors errors;
};

CheckedList check_each(NodeList nodes) {
  std::vector<const Node*> out;
  out.reserve(nodes.size());
  Errors errors;
  for (const Node* n : nodes) out.push_back(collect(errors, check(n)));
  return {list_of(out), std::move(errors)};
}

// The node's children are checked all the same (their errors follow this
// one); the node itself gets Unknown.
Checked add_error(const Node* n, std::string message) {
  Checked children = check_children(n);
  Errors errors = error_at(n, std::move(message));
  append(errors, std::move(children.errors));
  return {annotate_type(children.node, Type::unknown_type()), std::move(errors)};
}

template <class K>
const K* with_type(K copy, const Type* t) {
  copy.ann = copy.ann.with_type(t);
  return arena_new<K>(copy);
}

// ---------------------------------------------------------------- expressions

Checked check_const(const Const* n) { return {annotate_type(n, const_type(n->value)), {}}; }

Checked check_var_use(const VarUse* n) {
  const Type* declared = type_of(n->dec);
  if (!n->indices.present()) return {annotate_type(n, declared), {}};
  auto [node, errors] = check_children(n);
  NodeList indices = node->as<VarUse>()->indices.list();
  append(errors, check_each_type(Type::int_type(), indices));
  append(errors, check_dims_match(indices.size(), declared, node));
  return {annotate_type(node, element_type(declared)), std::move(errors)};
}

Checked check_monop(const Monop* n) {
  auto [node, errors] = check_children(n);
  const auto* op = node->as<Monop>();
  std::string text = message(Msg::UnaryOperator, {op2str(op->op)});
  Errors operand_errors = check_type_op(operand_types(op->op), text, op->operand);
  bool ok = operand_errors.empty();
  append(errors, std::move(operand_errors));
  return {annotate_type(op, result_type(op->op, type_of(op->operand), ok)), std::move(errors)};
}

// Division by the integer constant zero is legal but surely a mistake; the
// warning is printed at once, ahead of any errors.
void warn_division_by_zero(const Binop* n) {
  if (n->op != Operator::Div) return;
  const auto* divisor = n->right->try_as<Const>();
  if (divisor != nullptr && divisor->value == ConstValue::integer(0)) node_warning(divisor, message(Msg::DivisionByZero));
}

// The left operand decides the type: the right one must match it, which is
// only worth checking once the left one suits the operator.
Errors check_operands(const Binop* n) {
  std::string text = message(Msg::BinaryOperator, {op2str(n->op)});
  Errors errors = check_type_op(operand_types(n->op), text, n->left);
  if (errors.empty()) errors = check_type(type_of(n->left), n->right);
  return errors;
}

Checked check_binop(const Binop* n) {
  auto [node, errors] = check_children(n);
  const auto* op = node->as<Binop>();
  warn_division_by_zero(op);
  Errors operand_errors = check_operands(op);
  bool ok = operand_errors.empty();
  append(errors, std::move(operand_errors));
  return {annotate_type(op, result_type(op->op, type_of(op->left), ok)), std::move(errors)};
}

// The cast has its target type even when the operand cannot be cast.
Checked check_cast(const TypeCast* n) {
  auto [node, errors] = check_children(n);
  const auto* cast = node->as<TypeCast>();
  append(errors, check_type_op(kScalars, message(Msg::Typecast), cast->operand));
  return {annotate_type(cast, cast->type), std::move(errors)};
}

Checked check_cond(const Cond* n) {
  Cond copy = *n;
  Errors errors;
  copy.cond = collect(errors, check_bool(n->cond));
  copy.then_branch = collect(errors, check(n->then_branch));
  const Type* t = type_of(copy.then_branch);
  copy.else_branch = collect(errors, check_trav(t, n->else_branch));
  return {with_type(copy, t), std::move(errors)};
}

NodeList params_of(const Node* fun) {
  if (const auto* dec = fun->try_as<FunDec>()) return dec->params;
  if (const auto* def = fun->try_as<FunDef>()) return def->params;
  throw InvalidNode("call of " + std::string(kind_name(fun->kind)));
}

// Each argument (an Arg, typed as the expression it wraps) against the type
// of its parameter.
Errors check_arg_types(NodeList params, NodeList args) {
  Errors errors;
  for (std::size_t i = 0; i < args.size(); ++i) append(errors, check_type(type_of(params[i]), args[i]));
  return errors;
}

Checked check_fun_use(const FunUse* n) {
  NodeList params = params_of(n->dec);
  if (params.size() != n->args.size())
    return add_error(n, message(Msg::ArgumentCount, {nameof(n->dec).str(), std::to_string(params.size()),
                                                std::to_string(n->args.size())}));
  auto [node, errors] = check_children(n);
  append(errors, check_arg_types(params, node->as<FunUse>()->args));
  return {annotate_type(node, type_of(n->dec)), std::move(errors)};
}

// ---------------------------------------------------------------- statements

// Storage sizes and indices are integers.
Checked check_allocate(const Allocate* n) {
  auto [node, errors] = check_children(n);
  append(errors, check_each_type(Type::int_type(), node->as<Allocate>()->dims));
  return {node, std::move(errors)};
}

Checked check_element_let(const VarLet* n, const Type* declared) {
  NodeList indices = n->indices.list();
  Errors errors = check_dims_match(indices.size(), declared, n);
  CheckedList checked = check_each(indices);
  append(errors, std::move(checked.errors));
  append(errors, check_each_type(Type::int_type(), checked.nodes));
  VarLet copy = *n;
  copy.indices = OptNodeList::of(checked.nodes);
  copy.value = collect(errors, check_trav(element_type(declared), n->value));
  return {arena_new<VarLet>(copy), std::move(errors)};
}

// A whole array is assigned only by its initialisation, which desugaring
// has already expanded into element assignments.
Checked check_var_let(const VarLet* n) {
  const Type* declared = type_of(n->dec);
  if (n->indices.present()) return check_element_let(n, declared);
  if (declared->is_array()) return add_error(n, message(Msg::AssignToArrayPointer));
  auto [node, errors] = check_children(n);
  append(errors, check_type(declared, node->as<VarLet>()->value));
  return {node, std::move(errors)};
}

Checked check_if(const If* n) {
  If copy = *n;
  Errors errors;
  copy.cond = collect(errors, check_bool(n->cond));
  copy.then_branch = collect(errors, check(n->then_branch));
  return {arena_new<If>(copy), std::move(errors)};
}

Checked check_if_else(const IfElse* n) {
  IfElse copy = *n;
  Errors errors;
  copy.cond = collect(errors, check_bool(n->cond));
  copy.then_branch = collect(errors, check(n->then_branch));
  copy.else_branch = collect(errors, check(n->else_branch));
  return {arena_new<IfElse>(copy), std::move(errors)};
}

Checked check_while(const While* n) {
  While copy = *n;
  Errors errors;
  copy.cond = collect(errors, check_bool(n->cond));
  copy.body = collect(errors, check(n->body));
  return {arena_new<While>(copy), std::move(errors)};
}

// The body comes first, as it runs first.
Checked check_do_while(const DoWhile* n) {
  DoWhile copy = *n;
  Errors errors;
  copy.body = collect(errors, check(n->body));
  copy.cond = collect(errors, check_bool(n->cond));
  return {arena_new<DoWhile>(copy), std::move(errors)};
}

// ---------------------------------------------------------------- functions

Errors check_return(const FunDef* fun, const Return* r) {
  if (r->value != nullptr && is_void(fun->type)) return error_at(r, message(Msg::VoidReturnValue));
  if (r->value != nullptr && !types_equal(type_of(r->value), fun->type))
    return error_at(r, message(Msg::ReturnType, {fun->name.str(), type2str(fun->type), type2str(type_of(r->value))}));
  if (r->value == nullptr && !is_void(fun->type))
    return error_at(r, message(Msg::MissingReturnValue, {type2str(fun->type)}));
  return {};
}

// Finds the returns of one function; a nested function is left to its own
// checks.
struct ReturnChecker {
  const FunDef* fun;

  std::pair<const Node*, Errors> operator()(const Node* n) {
    if (const auto* r = n->try_as<Return>()) return {n, check_return(fun, r)};
    if (n->is<FunDef>()) return {n, Errors{}};
    return traverse(Errors{}, join, *this, n);
  }
};

Errors check_returns(const FunDef* fun) { return ReturnChecker{fun}(fun->body).second; }

// Only the last statement counts: the checker does not follow branches.
Errors check_final_return(const FunDef* fun) {
  if (is_void(fun->type) || last_if_return(fun->body) != nullptr) return {};
  return error_at(fun, message(Msg::MissingReturn, {fun->name.str(), type2str(fun->type)}));
}

Checked check_fundef(const FunDef* n) {
  auto [node, errors] = check_children(n);  // the parameters, then the body
  const auto* fun = node->as<FunDef>();
  append(errors, check_returns(fun));
  append(errors, check_final_return(fun));
  return {fun, std::move(errors)};
}

// ---------------------------------------------------------------- dispatch

Checked check(const Node* n) {
  switch (n->kind) {
    case NodeKind::Const: return check_const(n->as<Const>());
    case NodeKind::Dim: return {annotate_type(n, Type::int_type()), {}};
    case NodeKind::ArrayConst: return add_error(n, message(Msg::ArrayConstant));
    case NodeKind::VarUse: return check_var_use(n->as<VarUse>());
    case NodeKind::Monop: return check_monop(n->as<Monop>());
    case NodeKind::Binop: return check_binop(n->as<Binop>());
    case NodeKind::TypeCast: return check_cast(n->as<TypeCast>());
    case NodeKind::Cond: return check_cond(n->as<Cond>());
    case NodeKind::FunUse: return check_fun_use(n->as<FunUse>());
    case NodeKind::VarLet: return check_var_let(n->as<VarLet>());
    case NodeKind::Allocate: return check_allocate(n->as<Allocate>());
    case NodeKind::If: return check_if(n->as<If>());
    case NodeKind::IfElse: return check_if_else(n->as<IfElse>());
    case NodeKind::While: return check_while(n->as<While>());
    case NodeKind::DoWhile: return check_do_while(n->as<DoWhile>());
    case NodeKind::FunDef: return check_fundef(n->as<FunDef>());
    default: return check_children(n);
  }
}

}  // namespace

Result typecheck(const Node* n) {
  Checked checked = check(n);
  ErrorList errors(std::make_move_iterator(checked.errors.begin()), std::make_move_iterator(checked.errors.end()));
  return {checked.node, std::move(errors)};
}

}  // namespace fern::typecheck
