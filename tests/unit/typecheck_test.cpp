/*
 * Tests the type checker on small trees made by hand in the shared test tree, with uses already
 * bound to their declarations. Each expression, statement or function case calls check on one
 * node, which returns the errors and leaves type annotations on the tree. The case then compares
 * the printed result type, the errors reduced to "message @ node text" by described(), and the
 * list of expressions still without a type. The phase tests move the whole tree into an IrTree,
 * run typecheck::phase, then move it back or rebuild it with fresh_tree() so later tests still
 * have a usable tree. They also capture stderr to compare the warnings and errors the phase
 * prints.
 */
#include "phases/typecheck/typecheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "globals/args.h"
#include "output/source_printer.h"
#include "phases/phases.h"
#include "tree/annot.h"
#include "tree/traverse.h"
#include "tree_builders.h"

namespace fern {
namespace {

using namespace fern::testing;
using tree::kBoolType;
using tree::kFloatType;
using tree::kIntType;
using tree::kNoNode;
using tree::kUnknownType;
using tree::kVoidType;

// ---------------------------------------------------------------- builders
// Desugared trees: uses are bound to their declarations, arrays have Dim
// dimensions.

TypeId int_t() { return kIntType; }
TypeId float_t() { return kFloatType; }
TypeId bool_t() { return kBoolType; }
TypeId void_t() { return kVoidType; }

// Each dimension name becomes its own Dim node, so int_array({"r", "c"}) is the two-dimensional
// type that prints as int[r, c].
TypeId int_array(std::initializer_list<const char*> dims) {
  std::vector<NodeId> nodes;
  for (const char* d : dims) nodes.push_back(node(tree::Dim{.name = Symbol::intern(d)}));
  return the_tree().array_dims_type(kIntType, list_of(nodes));
}

// The VarUse points straight at the declaration node passed in, standing for a use the binding
// step has already resolved.
NodeId use(NodeId dec) { return node(tree::VarUse{.dec = dec}); }
NodeId use(NodeId dec, std::initializer_list<NodeId> idx) { return node(tree::VarUse{.dec = dec, .indices = list_of(idx)}); }
NodeId let(NodeId dec, NodeId value) { return node(tree::VarLet{.dec = dec, .value = value}); }
NodeId let(NodeId dec, std::initializer_list<NodeId> idx, NodeId value) {
  return node(tree::VarLet{.dec = dec, .indices = list_of(idx), .value = value});
}
// Like call() in tree_builders.h, each argument gets its own Arg node, but the FunUse is bound to
// the declaration node rather than named.
NodeId calls(NodeId fun, std::initializer_list<NodeId> args) {
  std::vector<NodeId> wrapped;
  for (NodeId a : args) wrapped.push_back(node(tree::Arg{.expr = a}));
  return node(tree::FunUse{.dec = fun, .args = list_of(wrapped)});
}
NodeId cast(TypeId t, NodeId e) { return node(tree::TypeCast{.type = t, .operand = e}); }
NodeId cond(NodeId c, NodeId a, NodeId b) { return node(tree::Cond{.cond = c, .then_branch = a, .else_branch = b}); }
NodeId array_const(std::initializer_list<NodeId> elems) { return node(tree::ArrayConst{.elements = list_of(elems)}); }
NodeId bare_return() { return ret(); }
NodeId if_(NodeId c, NodeId then_block) { return node(tree::If{.cond = c, .then_branch = then_block}); }
NodeId if_else(NodeId c, NodeId a, NodeId b) { return node(tree::IfElse{.cond = c, .then_branch = a, .else_branch = b}); }
NodeId while_(NodeId c, NodeId b) { return node(tree::While{.cond = c, .body = b}); }
NodeId do_while(NodeId c, NodeId b) { return node(tree::DoWhile{.cond = c, .body = b}); }
NodeId allocate(NodeId dec, std::initializer_list<NodeId> dims) {
  return node(tree::Allocate{.dec = dec, .dims = list_of(dims)});
}

// The variables that the expressions of the tests use.
struct Scope {
  // Each Scope makes fresh declaration nodes in the shared tree, so declarations from two Scope
  // objects are distinct nodes even when their names are the same.
  NodeId x = vardec(int_t(), "x");
  NodeId f = vardec(float_t(), "f");
  NodeId b = vardec(bool_t(), "b");
  NodeId v = param(int_array({"n"}), "v");
  NodeId m = param(int_array({"r", "c"}), "m");
};

std::string text(NodeId n) { return node2str(the_tree(), n); }

// "message @ node text" for each error: what is reported and where. The
// test nodes have no location, so an error shows its node's text after the
// message; a function is named rather than printed.
std::vector<std::string> described(const ErrorList& errors) {
  // Example: for "unary operator ... \nnode: true" the cut falls on the marker and the result is
  // "unary operator ... @ true"; without the marker the place is "?".
  std::vector<std::string> out;
  for (const Error& e : errors) {
    const std::string_view marker = "\nnode: ";
    const std::size_t cut = e.text.find(marker);
    std::string where = cut == std::string::npos ? "?" : e.text.substr(cut + marker.size());
    // Node text that spans several lines and contains "(" is taken to be a function definition.
    // The word between the last space before "(" and the "(" becomes its name, so "int g()
    // {\n...}" turns into "function g".
    if (const std::size_t paren = where.find('('); where.find('\n') != std::string::npos && paren != std::string::npos) {
      const std::size_t space = where.rfind(' ', paren);
      where = "function " + where.substr(space + 1, paren - space - 1);
    }
    // When no marker was found, cut is npos and substr keeps the whole message.
    out.push_back(e.text.substr(0, cut) + " @ " + where);
  }
  return out;
}

// The text of every expression in the subtree that has no type.
void collect_untyped(NodeId n, std::vector<std::string>& out) {
  // Arg, Var and FunCall nodes count as expressions but are exempt here. Only the remaining kinds
  // must carry a type annotation after a check.
  const tree::Tree& t = the_tree();
  if (t.is_expression(n) && !t.is<tree::Arg>(n) && !t.is<tree::Var>(n) && !t.is<tree::FunCall>(n) &&
      !t.type_annotation(n))
    out.push_back(text(n));
  // The node is tested before its children, so the texts come out in the order the generic
  // traversal visits them.
  tree::for_each_child(t, n, [&](NodeId child) { collect_untyped(child, out); });
}

std::vector<std::string> untyped_expressions(NodeId n) {
  std::vector<std::string> out;
  collect_untyped(n, out);
  return out;
}

// The returned list holds the errors. Types are written as annotations onto the tree itself, which
// type_text and untyped_expressions read afterwards.
ErrorList check(NodeId n) { return typecheck::typecheck(the_tree(), n); }
std::string type_text(NodeId n) { return type2str(the_tree(), tree::type_of(the_tree(), n)); }

// gtest's internal capture only gathers what is written to stderr between these two calls, so
// action must do all the printing inside.
std::string captured_stderr(auto&& action) {
  ::testing::internal::CaptureStderr();
  action();
  return ::testing::internal::GetCapturedStderr();
}

// ---------------------------------------------------------------- expressions

struct ExprCase {
  NodeId expr;
  // For example "int", "int[r, c]" or "unknown" when the expression's own check failed.
  std::string type;  // type2str of the result's TypeAnnot
  std::vector<std::string> errors;
};

void expect_cases(const std::vector<ExprCase>& cases) {
  for (const ExprCase& c : cases) {
    // Failures then name the expression's text, since many cases share one test.
    SCOPED_TRACE(text(c.expr));
    const ErrorList errors = check(c.expr);
    EXPECT_EQ(type_text(c.expr), c.type);
    EXPECT_EQ(described(errors), c.errors);
    EXPECT_EQ(untyped_expressions(c.expr), std::vector<std::string>{});
  }
}

// Two operands of different types give one mismatch at the right operand, judged against the left
// operand's type. Arithmetic that fails gives unknown, while comparisons and logical operators
// still give bool. + and * are accepted on bool, but - and < are not.
TEST(TypecheckExpressions, Operators) {
  using enum Operator;
  expect_cases({
      {bin(Add, num(1), num(2)), "int", {}},
      {bin(Div, flt(1.0), flt(2.0)), "float", {}},
      {bin(Add, num(1), flt(2.0)), "unknown", {"type mismatch: expected type int, got float @ 2.0"}},
      {bin(Add, boolean(true), boolean(false)), "bool", {}},
      {bin(Mul, boolean(true), boolean(false)), "bool", {}},
      {bin(Sub, boolean(true), boolean(false)), "unknown",
       {"binary operator \"-\" cannot be applied to type bool, only to int or float @ true"}},
      {bin(Lt, boolean(true), boolean(false)), "bool",
       {"binary operator \"<\" cannot be applied to type bool, only to int or float @ true"}},
      {bin(Ge, num(1), num(2)), "bool", {}},
      {bin(Eq, flt(1.0), num(2)), "bool", {"type mismatch: expected type float, got int @ 2"}},
      {bin(And, num(1), boolean(true)), "bool",
       {"binary operator \"&&\" cannot be applied to type int, only to bool @ 1"}},
      {bin(Or, boolean(true), num(1)), "bool", {"type mismatch: expected type bool, got int @ 1"}},
      {bin(Mod, flt(1.0), num(2)), "unknown",
       {"binary operator \"%\" cannot be applied to type float, only to int @ 1.0"}},
      {mon(Not, num(5)), "bool", {"unary operator \"!\" cannot be applied to type int, only to bool @ 5"}},
      {mon(Neg, boolean(true)), "unknown",
       {"unary operator \"-\" cannot be applied to type bool, only to int or float @ true"}},
      {mon(Neg, flt(2.5)), "float", {}},
  });
}

TEST(TypecheckExpressions, AnErrorIsReportedOnce) {
  using enum Operator;
  // This one node is shared by every case below and checked again in each. Each case therefore
  // reports its error anew, but only once: parents of an unknown operand add nothing. A known left
  // operand, as in 3 * wrong, still fixes the parent's type.
  NodeId wrong = bin(Add, num(1), flt(2.0));
  expect_cases({
      {bin(Mul, wrong, num(3)), "unknown", {"type mismatch: expected type int, got float @ 2.0"}},
      {bin(Mul, num(3), wrong), "int", {"type mismatch: expected type int, got float @ 2.0"}},
      {bin(Eq, wrong, boolean(true)), "bool", {"type mismatch: expected type int, got float @ 2.0"}},
      {mon(Neg, wrong), "unknown", {"type mismatch: expected type int, got float @ 2.0"}},
      {mon(Not, mon(Neg, wrong)), "bool", {"type mismatch: expected type int, got float @ 2.0"}},
      {cast(float_t(), wrong), "float", {"type mismatch: expected type int, got float @ 2.0"}},
      {cond(boolean(true), wrong, num(1)), "unknown", {"type mismatch: expected type int, got float @ 2.0"}},
      {cond(boolean(true), num(1), wrong), "int", {"type mismatch: expected type int, got float @ 2.0"}},
  });
}

TEST(TypecheckExpressions, ErrorsComeInVisitingOrderChildrenFirst) {
  using enum Operator;
  // Operands are checked left to right, and an operand's own errors come before the parent's
  // mismatch. In the third case the condition's error precedes the error inside the then branch.
  expect_cases({
      {bin(Add, bin(Sub, boolean(true), num(1)), bin(Mod, flt(1.0), num(2))), "unknown",
       {"binary operator \"-\" cannot be applied to type bool, only to int or float @ true",
        "binary operator \"%\" cannot be applied to type float, only to int @ 1.0"}},
      {bin(Add, mon(Not, num(1)), num(2)), "unknown",
       {"unary operator \"!\" cannot be applied to type int, only to bool @ 1",
        "type mismatch: expected type bool, got int @ 2"}},  // ! gives bool even on error
      {cond(num(1), mon(Neg, boolean(false)), flt(1.0)), "unknown",
       {"type mismatch: expected type bool, got int @ 1",
        "unary operator \"-\" cannot be applied to type bool, only to int or float @ false"}},
      {cond(mon(Not, num(0)), num(1), flt(1.0)), "int",
       {"unary operator \"!\" cannot be applied to type int, only to bool @ 0",
        "type mismatch: expected type int, got float @ 1.0"}},
  });
}

TEST(TypecheckExpressions, ErrorsOfADeepExpressionKeepTheirOrder) {
  // Each level has an error in its left operand and a larger subtree on its
  // right: the errors must come out outermost first.
  const int depth = 200;  // shallow enough for the test's stack under the sanitizers
  // Built from the inside out: the last step, i = 1, wraps everything, so the outermost Mod holds
  // 1.0 and the innermost holds 200.0.
  NodeId e = boolean(true);
  for (int i = depth; i > 0; --i) e = bin(Operator::Eq, bin(Operator::Mod, flt(i), num(1)), e);
  // Each Mod on a float reports one error and gives unknown. The Eq above it then compares unknown
  // with bool and adds nothing, so there are exactly depth errors.
  const std::vector<std::string> errors = described(check(e));
  ASSERT_EQ(errors.size(), static_cast<std::size_t>(depth));
  EXPECT_TRUE(errors.front().ends_with(" @ 1.0"));
  EXPECT_TRUE(errors.back().ends_with(" @ 200.0"));
}

TEST(TypecheckExpressions, ConstantsCastsAndConditionals) {
  // Casts take any of bool, int or float but no array. A conditional takes the then branch's type
  // and keeps it even when the condition is not bool.
  Scope s;
  expect_cases({
      {num(1), "int", {}},
      {flt(1.5), "float", {}},
      {boolean(false), "bool", {}},
      {cast(int_t(), boolean(true)), "int", {}},
      {cast(bool_t(), flt(2.0)), "bool", {}},
      {cast(float_t(), use(s.v)), "float",
       {"typecast cannot be applied to type int[n], only to bool or int or float @ v"}},
      {cond(boolean(true), num(1), num(2)), "int", {}},
      {cond(use(s.b), flt(1.0), num(2)), "float", {"type mismatch: expected type float, got int @ 2"}},
      {cond(num(1), num(1), num(2)), "int", {"type mismatch: expected type bool, got int @ 1"}},
      {array_const({num(1), num(2)}), "unknown", {"array constants can only be used in array initialisation @ [1, 2]"}},
  });
}

// Index errors come before the count error. A use with too few or too many indices still has the
// element type. An array on the right of + is printed by rank alone, as int[,].
TEST(TypecheckExpressions, VariablesAndIndexing) {
  using enum Operator;
  Scope s;
  expect_cases({
      {use(s.x), "int", {}},
      {use(s.f), "float", {}},
      {use(s.m), "int[r, c]", {}},
      {use(s.m, {num(0), num(1)}), "int", {}},
      {use(s.m, {num(0)}), "int", {"dimension mismatch: expected 2 indices, got 1 @ m[0]"}},
      {use(s.v, {flt(0.0), boolean(true)}), "int",
       {"type mismatch: expected type int, got float @ 0.0", "type mismatch: expected type int, got bool @ true",
        "dimension mismatch: expected 1 indices, got 2 @ v[0.0, true]"}},
      {use(s.v, {bin(Add, num(1), flt(1.0))}), "int", {"type mismatch: expected type int, got float @ 1.0"}},
      // A scalar has no dimensions; its use keeps the scalar type.
      {use(s.f, {num(1)}), "float", {"dimension mismatch: expected 0 indices, got 1 @ f[1]"}},
      {use(s.f, {}), "float", {"dimension mismatch: a scalar takes no index list @ f[]"}},
      {bin(Add, use(s.m), num(1)), "unknown",
       {"binary operator \"+\" cannot be applied to type int[r, c], only to bool or int or float @ m"}},
      {bin(Add, num(1), use(s.m)), "unknown", {"type mismatch: expected type int, got int[,] @ m"}},
      {bin(Add, use(s.x), use(s.v, {num(1)})), "int", {}},
  });
}

TEST(TypecheckExpressions, ADimensionIsAnInteger) {
  // type_of answers int for a Dim anyway; the annotation must be there too.
  const NodeId dim = node(tree::Dim{.name = Symbol::intern("n")});
  EXPECT_TRUE(check(dim).empty());
  EXPECT_EQ(the_tree().type_annotation(dim), std::optional<TypeId>(int_t()));
}

// Array parameters match by rank, not by dimension names, so int[r, c] fits int[k, l]. A wrong
// argument count makes the call unknown, while a wrong argument type keeps the declared result
// type.
TEST(TypecheckExpressions, Calls) {
  Scope s;
  NodeId f = fundec(float_t(), "f", {param(int_t(), "a"), param(int_array({"k", "l"}), "b")});
  NodeId g = fundef(false, void_t(), "g", {param(int_array({"p"}), "q")}, body({}, {}, {}));
  expect_cases({
      {calls(f, {num(1), use(s.m)}), "float", {}},
      {calls(g, {use(s.v)}), "void", {}},
      {calls(g, {use(s.m)}), "void", {"type mismatch: expected type int[], got int[,] @ m"}},
      {calls(f, {num(1), use(s.v)}), "float", {"type mismatch: expected type int[,], got int[] @ v"}},
      {calls(f, {boolean(true), use(s.x)}), "float",
       {"type mismatch: expected type int, got bool @ true", "type mismatch: expected type int[,], got int @ x"}},
      {calls(f, {flt(1.0)}), "unknown", {"function \"f\" expects 2 arguments, got 1 @ f(1.0)"}},
      // The count error comes first, then the errors inside the arguments.
      {calls(g, {mon(Operator::Not, num(1)), num(2)}), "unknown",
       {"function \"g\" expects 1 arguments, got 2 @ g(!1, 2)",
        "unary operator \"!\" cannot be applied to type int, only to bool @ 1"}},
      {calls(f, {bin(Operator::Add, num(1), flt(2.0)), use(s.m)}), "float",
       {"type mismatch: expected type int, got float @ 2.0"}},
  });
}

// ---------------------------------------------------------------- statements

struct StmtCase {
  NodeId stmt;
  std::vector<std::string> errors;
};

// Unlike expect_cases there is no type to compare, since a checked statement carries no type
// annotation.
void expect_statements(const std::vector<StmtCase>& cases) {
  for (const StmtCase& c : cases) {
    SCOPED_TRACE(text(c.stmt));
    const ErrorList errors = check(c.stmt);
    EXPECT_EQ(described(errors), c.errors);
    EXPECT_EQ(untyped_expressions(c.stmt), std::vector<std::string>{});
  }
}

// A whole-array assignment is reported before its value is checked. Index errors come in the same
// order as in expressions.
TEST(TypecheckStatements, Assignments) {
  using enum Operator;
  Scope s;
  expect_statements({
      {let(s.x, num(1)), {}},
      {let(s.f, num(1)), {"type mismatch: expected type float, got int @ 1"}},
      {let(s.x, bin(Add, num(1), flt(1.0))), {"type mismatch: expected type int, got float @ 1.0"}},
      {let(s.m, {num(1), num(2)}, num(3)), {}},
      {let(s.m, {num(1), num(2)}, use(s.v)), {"type mismatch: expected type int, got int[] @ v"}},
      // The index count first, then the indices, then the value.
      {let(s.m, {mon(Neg, boolean(true))}, flt(3.0)),
       {"dimension mismatch: expected 2 indices, got 1 @ m[-true] = 3.0;",
        "unary operator \"-\" cannot be applied to type bool, only to int or float @ true",
        "type mismatch: expected type int, got float @ 3.0"}},
      {let(s.v, {flt(1.0)}, num(3)), {"type mismatch: expected type int, got float @ 1.0"}},
      {let(s.b, {num(1)}, boolean(true)), {"dimension mismatch: expected 0 indices, got 1 @ b[1] = true;"}},
      {let(s.b, {}, boolean(true)), {"dimension mismatch: a scalar takes no index list @ b[] = true;"}},
      {let(s.v, mon(Not, num(2))),
       {"cannot assign value to array pointer after initialisation @ v = !2;",
        "unary operator \"!\" cannot be applied to type int, only to bool @ 2"}},
  });
}

TEST(TypecheckStatements, AWholeArrayAssignmentIsUnknown) {
  Scope s;
  // The error list is not needed here; the test looks only at the annotation the check leaves on
  // each statement.
  const NodeId whole = let(s.v, num(1));
  check(whole);
  EXPECT_EQ(the_tree().type_annotation(whole), std::optional<TypeId>(kUnknownType));
  const NodeId fine = let(s.x, num(1));
  check(fine);
  EXPECT_EQ(the_tree().type_annotation(fine), std::nullopt);  // statements have no type
}

TEST(TypecheckStatements, ConditionsAndAllocation) {
  using enum Operator;
  Scope s;
  NodeId wrong = bin(Add, num(1), flt(2.0));
  NodeId a = vardec(int_array({"n"}), "a");
  // Conditions must be bool, but the body is checked even when the condition is wrong. Every
  // dimension of an allocation must be int.
  expect_statements({
      {if_(use(s.b), block({expr(wrong)})), {"type mismatch: expected type int, got float @ 2.0"}},
      {if_(use(s.x), block({expr(wrong)})),
       {"type mismatch: expected type bool, got int @ x", "type mismatch: expected type int, got float @ 2.0"}},
      {if_else(use(s.f), block({}), block({expr(mon(Not, num(1)))})),
       {"type mismatch: expected type bool, got float @ f",
        "unary operator \"!\" cannot be applied to type int, only to bool @ 1"}},
      {while_(num(1), block({let(s.f, num(1))})),
       {"type mismatch: expected type bool, got int @ 1", "type mismatch: expected type float, got int @ 1"}},
      // The body is checked before the condition.
      {do_while(num(1), block({let(s.f, boolean(true))})),
       {"type mismatch: expected type float, got bool @ true", "type mismatch: expected type bool, got int @ 1"}},
      {allocate(a, {use(s.x)}), {}},
      {allocate(a, {wrong, use(s.f)}),
       {"type mismatch: expected type int, got float @ 2.0", "type mismatch: expected type int, got float @ f"}},
      {ret(mon(Not, num(1))),
       {"unary operator \"!\" cannot be applied to type int, only to bool @ 1"}},
  });
}

// ---------------------------------------------------------------- functions

struct FunCase {
  // Each case becomes a function named "g" with this result type, no parameters and these
  // statements, which is why the messages name g.
  TypeId result;
  std::vector<NodeId> statements;
  std::vector<std::string> errors;
};

TEST(TypecheckFunctions, Returns) {
  using enum Operator;
  // A return inside a loop does not count as ending the function, and neither does an if-else that
  // returns in both branches. Judging by the cases, only a return as the last statement of the
  // body satisfies the check.
  NodeId loop = while_(boolean(true), block({ret(num(1))}));
  NodeId inner = fundef(false, int_t(), "h", {}, body({}, {}, {ret(num(1))}));
  NodeId wrong_inner = fundef(false, int_t(), "k", {}, body({}, {}, {ret(flt(1.0))}));
  NodeId both = if_else(boolean(true), block({ret(boolean(true))}), block({ret(boolean(false))}));
  std::vector<FunCase> cases = {
      {int_t(), {ret(num(1))}, {}},
      {void_t(), {}, {}},
      {void_t(), {bare_return()}, {}},
      {void_t(), {ret(num(1))}, {"void function should not have a return value @ return 1;"}},
      {int_t(), {ret(flt(1.0))}, {"function \"g\" has return type int, got float @ return 1.0;"}},
      {int_t(), {bare_return()}, {"expected return value of type int @ return;"}},
      {float_t(), {loop}, {"function \"g\" has return type float, got int @ return 1;",
                           "function \"g\" must end with a return of type float @ function g"}},
      {bool_t(), {both}, {"function \"g\" must end with a return of type bool @ function g"}},
      {int_t(), {}, {"function \"g\" must end with a return of type int @ function g"}},
      // Unknown is not exempt from the return check.
      {int_t(), {ret(bin(Add, num(1), flt(1.0)))},
       {"type mismatch: expected type int, got float @ 1.0", "function \"g\" has return type int, got unknown @ return (1 + 1.0);"}},
  };
  for (const FunCase& c : cases) {
    NodeId f = fundef(false, c.result, "g", {}, body({}, {}, c.statements));
    SCOPED_TRACE(text(f));
    // No result type is compared; described() turns the missing-return error, which is printed at
    // the function node, into "function g".
    EXPECT_EQ(described(check(f)), c.errors);
  }

  // A nested function's returns are its own business.
  NodeId outer = fundef(false, void_t(), "g", {}, body({}, {inner}, {}));
  EXPECT_EQ(described(check(outer)), std::vector<std::string>{});
  // The inner function k is checked against its own int result, and the outer return against void.
  // Errors from both appear, the inner one first.
  NodeId outer_wrong = fundef(false, void_t(), "g", {}, body({}, {wrong_inner}, {ret(num(0))}));
  EXPECT_EQ(described(check(outer_wrong)),
            (std::vector<std::string>{"function \"k\" has return type int, got float @ return 1.0;",
                                      "void function should not have a return value @ return 0;"}));
}

TEST(TypecheckFunctions, ErrorOrderIsBodyThenReturnsThenMissingReturn) {
  Scope s;
  // The return comes first in the body, yet its mismatch is reported after the errors of the later
  // statements. Return checks follow the whole body, and the missing-return check comes last.
  NodeId f = fundef(false, int_t(), "g", {param(int_t(), "p")},
                         body({s.x}, {}, {ret(boolean(true)), let(s.x, flt(1.0)), expr(mon(Operator::Neg, boolean(true)))}));
  EXPECT_EQ(described(check(f)),
            (std::vector<std::string>{"type mismatch: expected type int, got float @ 1.0",
                                      "unary operator \"-\" cannot be applied to type bool, only to int or float @ true",
                                      "function \"g\" has return type int, got bool @ return true;",
                                      "function \"g\" must end with a return of type int @ function g"}));
}

// ---------------------------------------------------------------- the phase

// int g; int main(int[n] v) { int x; x = v[0] + g; if (x > 1) { x = main(v); }
//   while (x != 0) { x = x - 1; } return x; }
NodeId well_typed_program() {
  using enum Operator;
  // The recursive call is bound to a separate FunDec main_dec whose parameter is int[k]. It
  // accepts v's int[n] because only the rank is compared.
  NodeId g = node(tree::GlobalDef{.type = int_t(), .name = Symbol::intern("g")});
  NodeId v = param(int_array({"n"}), "v");
  NodeId x = vardec(int_t(), "x");
  NodeId main_dec = fundec(int_t(), "main", {param(int_array({"k"}), "w")});
  std::vector<NodeId> stmts = {
      let(x, bin(Add, use(v, {num(0)}), use(g))),
      if_(bin(Gt, use(x), num(1)), block({let(x, calls(main_dec, {use(v)}))})),
      while_(bin(Ne, use(x), num(0)), block({let(x, bin(Sub, use(x), num(1)))})),
      ret(use(x)),
  };
  return program({g, fundef(true, int_t(), "main", {v}, body({x}, {}, stmts))});
}

TEST(TypecheckPhase, TypesEveryExpressionOfAWellTypedProgram) {
  // Starts from an empty tree so the program's ids are the only nodes in it.
  fresh_tree();
  const NodeId root = well_typed_program();
  const std::string before = text(root);
  // The tree is moved into the phase and the result is moved back, so the_tree() and root are
  // usable again afterwards.
  Ir out = typecheck::phase(IrTree{std::move(the_tree()), root});
  the_tree() = std::move(std::get<IrTree>(out).tree);
  EXPECT_EQ(untyped_expressions(root), std::vector<std::string>{});
  // Printing the same text before and after shows the check only adds annotations and leaves the
  // tree's shape alone.
  EXPECT_EQ(text(root), before);
}

TEST(TypecheckPhase, RejectsOtherRepresentations) {
  // Only an IrTree is accepted; any other representation throws InvalidInput.
  EXPECT_THROW(typecheck::phase(IrEmpty{}), InvalidInput);
  EXPECT_THROW(typecheck::phase(IrFileContent{"a.fern", ""}), InvalidInput);
}

TEST(TypecheckPhase, WarnsOfDivisionByZeroAtOnceAndErrorsAtTheEnd) {
  fresh_tree();  // the tree a type check left keeps few spans
  using enum Operator;
  Scope s;
  // Each zero gets the span of column 5 on the given line, so a message about it prints a real
  // line and character.
  auto zero = [](int line) { return node(tree::Const{.value = ConstValue::integer(0)}, at(line, 5)); };
  NodeId stmts = block({
      expr(bin(Div, use(s.x), zero(2))),
      expr(bin(Add, num(1), node(tree::Const{.value = ConstValue::floating(2.0)}, at(3, 7)))),
      expr(bin(Div, flt(1.0), zero(4))),  // a type error, and a warning all the same
      expr(bin(Div, use(s.f), node(tree::Const{.value = ConstValue::floating(0.0)}, at(5, 5)))),
      expr(bin(Mod, use(s.x), zero(6))),
      expr(bin(Div, use(s.x), mon(Neg, zero(7)))),
  });
  const NodeId root = program({fundef(false, void_t(), "g", {}, body({s.x, s.f}, {}, {stmts}))});
  std::string err = captured_stderr([&] {
    EXPECT_THROW(typecheck::phase(IrTree{std::move(the_tree()), root}), FatalError);
  });
  // The_tree() was moved into the phase, which threw instead of handing the tree back, so it is
  // rebuilt before later tests use it.
  fresh_tree();
  EXPECT_EQ(err,
            "File \"t.fern\", line 2, character 5:\nWarning: division by zero\n"
            "File \"t.fern\", line 4, character 5:\nWarning: division by zero\n"
            "File \"t.fern\", line 3, character 7:\nError: type mismatch: expected type int, got float\n"
            "File \"t.fern\", line 4, character 5:\nError: type mismatch: expected type float, got int\n");
}

TEST(TypecheckPhase, AWellTypedProgramPrintsNothing) {
  // No fresh_tree() here: the program is added to whatever the shared tree already holds.
  const NodeId root = well_typed_program();
  std::string err = captured_stderr([&] {
    Ir out = typecheck::phase(IrTree{std::move(the_tree()), root});
    the_tree() = std::move(std::get<IrTree>(out).tree);
  });
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace fern
