#include "phases/typecheck/typecheck.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "globals/args.h"
#include "phases/phases.h"
#include "stringify/stringify.h"
#include "tree_builders.h"
#include "util/annot.h"
#include "util/traverse.h"

namespace fern {
namespace {

using namespace fern::testing;

// ---------------------------------------------------------------- builders
// Desugared trees: uses are bound to their declarations, arrays have Dim
// dimensions.

const Type* int_t() { return Type::int_type(); }
const Type* float_t() { return Type::float_type(); }
const Type* bool_t() { return Type::bool_type(); }
const Type* void_t() { return Type::void_type(); }

const Type* int_array(std::initializer_list<const char*> dims) {
  std::vector<const Node*> nodes;
  for (const char* d : dims) nodes.push_back(make<Dim>(Symbol::intern(d), at(1, 1)));
  return Type::array_dims(int_t(), list_of(nodes));
}

const Node* param(const Type* t, const char* name) { return make<Param>(t, Symbol::intern(name), at(1, 1)); }
const Node* use(const Node* dec) { return make<VarUse>(dec, OptNodeList::absent(), at(1, 1)); }
const Node* use(const Node* dec, std::initializer_list<const Node*> idx) {
  return make<VarUse>(dec, OptNodeList::of(list_of(idx)), at(1, 1));
}
const Node* let(const Node* dec, const Node* value) {
  return make<VarLet>(dec, OptNodeList::absent(), value, at(1, 1));
}
const Node* let(const Node* dec, std::initializer_list<const Node*> idx, const Node* value) {
  return make<VarLet>(dec, OptNodeList::of(list_of(idx)), value, at(1, 1));
}
const Node* calls(const Node* fun, std::initializer_list<const Node*> args) {
  std::vector<const Node*> wrapped;
  for (const Node* a : args) wrapped.push_back(make<Arg>(a));
  return make<FunUse>(fun, list_of(wrapped), at(1, 1));
}
const Node* mon(Operator op, const Node* e) { return make<Monop>(op, e, at(1, 1)); }
const Node* cast(const Type* t, const Node* e) { return make<TypeCast>(t, e, at(1, 1)); }
const Node* cond(const Node* c, const Node* a, const Node* b) { return make<Cond>(c, a, b, at(1, 1)); }
const Node* array_const(std::initializer_list<const Node*> elems) { return make<ArrayConst>(list_of(elems), at(1, 1)); }
const Node* expr(const Node* e) { return make<Expr>(e); }
const Node* bare_return() { return make<Return>(nullptr, at(1, 1)); }
const Node* fundec(const Type* t, const char* name, std::initializer_list<const Node*> params) {
  return make<FunDec>(t, Symbol::intern(name), list_of(params), at(1, 1));
}

// The variables that the expressions of the tests use.
struct Scope {
  const Node* x = vardec(int_t(), "x");
  const Node* f = vardec(float_t(), "f");
  const Node* b = vardec(bool_t(), "b");
  const Node* v = param(int_array({"n"}), "v");
  const Node* m = param(int_array({"r", "c"}), "m");
};

// "message @ node text" for each error: what is reported and where.
std::vector<std::string> described(const ErrorList& errors) {
  std::vector<std::string> out;
  for (const Error& e : errors) {
    std::string where = e.node->is<FunDef>() ? "function " + std::string(nameof(e.node).str()) : node2str(e.node);
    out.push_back(e.text + " @ " + where);
  }
  return out;
}

bool is_expression(const Node* n) {
  switch (n->kind) {
    case NodeKind::Const:
    case NodeKind::ArrayConst:
    case NodeKind::VarUse:
    case NodeKind::Monop:
    case NodeKind::Binop:
    case NodeKind::TypeCast:
    case NodeKind::FunUse:
    case NodeKind::Cond: return true;
    default: return false;
  }
}

// The text of every expression in the tree that has no TypeAnnot.
struct UntypedFinder {
  std::vector<std::string> untyped;
  const Node* operator()(const Node* n) {
    if (is_expression(n) && annof(n).find(AnnKind::Type) == nullptr) untyped.push_back(node2str(n));
    return traverse_unit(*this, n);
  }
};

std::vector<std::string> untyped_expressions(const Node* tree) {
  UntypedFinder finder;
  finder(tree);
  return finder.untyped;
}

std::string captured_stderr(auto&& action) {
  ::testing::internal::CaptureStderr();
  action();
  return ::testing::internal::GetCapturedStderr();
}

// ---------------------------------------------------------------- expressions

struct ExprCase {
  const Node* expr;
  std::string type;  // type2str of the result's TypeAnnot
  std::vector<std::string> errors;
};

void expect_cases(const std::vector<ExprCase>& cases) {
  for (const ExprCase& c : cases) {
    SCOPED_TRACE(node2str(c.expr));
    typecheck::Result r = typecheck::typecheck(c.expr);
    EXPECT_EQ(type2str(type_of(r.node)), c.type);
    EXPECT_EQ(described(r.errors), c.errors);
    EXPECT_EQ(untyped_expressions(r.node), std::vector<std::string>{});
  }
}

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
  const Node* wrong = bin(Add, num(1), flt(2.0));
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
  const Node* e = boolean(true);
  for (int i = depth; i > 0; --i) e = bin(Operator::Eq, bin(Operator::Mod, flt(i), num(1)), e);
  typecheck::Result r = typecheck::typecheck(e);
  ASSERT_EQ(r.errors.size(), static_cast<std::size_t>(depth));
  EXPECT_EQ(node2str(r.errors.front().node), "1.0");
  EXPECT_EQ(node2str(r.errors.back().node), "200.0");
}

TEST(TypecheckExpressions, ConstantsCastsAndConditionals) {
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
      {bin(Add, use(s.m), num(1)), "unknown",
       {"binary operator \"+\" cannot be applied to type int[r, c], only to bool or int or float @ m"}},
      {bin(Add, num(1), use(s.m)), "unknown", {"type mismatch: expected type int, got int[,] @ m"}},
      {bin(Add, use(s.x), use(s.v, {num(1)})), "int", {}},
  });
}

TEST(TypecheckExpressions, ADimensionIsAnInteger) {
  // type_of answers int for a Dim anyway; the annotation must be there too.
  typecheck::Result r = typecheck::typecheck(make<Dim>(Symbol::intern("n"), at(1, 1)));
  const Ann* type = annof(r.node).find(AnnKind::Type);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->type(), int_t());
  EXPECT_TRUE(r.errors.empty());
}

TEST(TypecheckExpressions, Calls) {
  Scope s;
  const Node* f = fundec(float_t(), "f", {param(int_t(), "a"), param(int_array({"k", "l"}), "b")});
  const Node* g = fundef(false, void_t(), "g", {param(int_array({"p"}), "q")}, body({}, {}, {}));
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
  const Node* stmt;
  std::vector<std::string> errors;
};

void expect_statements(const std::vector<StmtCase>& cases) {
  for (const StmtCase& c : cases) {
    SCOPED_TRACE(node2str(c.stmt));
    typecheck::Result r = typecheck::typecheck(c.stmt);
    EXPECT_EQ(described(r.errors), c.errors);
    EXPECT_EQ(untyped_expressions(r.node), std::vector<std::string>{});
  }
}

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
      {let(s.v, mon(Not, num(2))),
       {"cannot assign value to array pointer after initialisation @ v = !2;",
        "unary operator \"!\" cannot be applied to type int, only to bool @ 2"}},
  });
}

TEST(TypecheckStatements, AWholeArrayAssignmentIsUnknown) {
  Scope s;
  typecheck::Result r = typecheck::typecheck(let(s.v, num(1)));
  EXPECT_EQ(type_of(r.node), Type::unknown_type());
  typecheck::Result fine = typecheck::typecheck(let(s.x, num(1)));
  EXPECT_EQ(annof(fine.node).find(AnnKind::Type), nullptr);  // statements have no type
}

TEST(TypecheckStatements, ConditionsAndAllocation) {
  using enum Operator;
  Scope s;
  const Node* wrong = bin(Add, num(1), flt(2.0));
  const Node* a = vardec(int_array({"n"}), "a");
  expect_statements({
      {make<If>(use(s.b), block({expr(wrong)}), at(1, 1)), {"type mismatch: expected type int, got float @ 2.0"}},
      {make<If>(use(s.x), block({expr(wrong)}), at(1, 1)),
       {"type mismatch: expected type bool, got int @ x", "type mismatch: expected type int, got float @ 2.0"}},
      {make<IfElse>(use(s.f), block({}), block({expr(mon(Not, num(1)))}), at(1, 1)),
       {"type mismatch: expected type bool, got float @ f",
        "unary operator \"!\" cannot be applied to type int, only to bool @ 1"}},
      {make<While>(num(1), block({let(s.f, num(1))}), at(1, 1)),
       {"type mismatch: expected type bool, got int @ 1", "type mismatch: expected type float, got int @ 1"}},
      // The body is checked before the condition.
      {make<DoWhile>(num(1), block({let(s.f, boolean(true))}), at(1, 1)),
       {"type mismatch: expected type float, got bool @ true", "type mismatch: expected type bool, got int @ 1"}},
      {make<Allocate>(a, list_of({use(s.x)}), at(1, 1)), {}},
      {make<Allocate>(a, list_of({wrong, use(s.f)}), at(1, 1)),
       {"type mismatch: expected type int, got float @ 2.0", "type mismatch: expected type int, got float @ f"}},
      {make<Return>(mon(Not, num(1)), at(1, 1)),
       {"unary operator \"!\" cannot be applied to type int, only to bool @ 1"}},
  });
}

// ---------------------------------------------------------------- functions

struct FunCase {
  const Type* result;
  std::vector<const Node*> statements;
  std::vector<std::string> errors;
};

TEST(TypecheckFunctions, Returns) {
  using enum Operator;
  const Node* loop = make<While>(boolean(true), block({ret(num(1))}), at(1, 1));
  const Node* inner = fundef(false, int_t(), "h", {}, body({}, {}, {ret(num(1))}));
  const Node* wrong_inner = fundef(false, int_t(), "k", {}, body({}, {}, {ret(flt(1.0))}));
  const Node* both = make<IfElse>(boolean(true), block({ret(boolean(true))}), block({ret(boolean(false))}), at(1, 1));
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
    std::vector<const Node*> items{make<VarDecs>(NodeList{}), make<LocalFuns>(NodeList{})};
    items.insert(items.end(), c.statements.begin(), c.statements.end());
    const Node* f = fundef(false, c.result, "g", {}, make<Block>(list_of(items)));
    SCOPED_TRACE(node2str(f));
    EXPECT_EQ(described(typecheck::typecheck(f).errors), c.errors);
  }

  // A nested function's returns are its own business.
  const Node* outer = fundef(false, void_t(), "g", {}, body({}, {inner}, {}));
  EXPECT_EQ(described(typecheck::typecheck(outer).errors), std::vector<std::string>{});
  const Node* outer_wrong = fundef(false, void_t(), "g", {}, body({}, {wrong_inner}, {ret(num(0))}));
  EXPECT_EQ(described(typecheck::typecheck(outer_wrong).errors),
            (std::vector<std::string>{"function \"k\" has return type int, got float @ return 1.0;",
                                      "void function should not have a return value @ return 0;"}));
}

TEST(TypecheckFunctions, ErrorOrderIsBodyThenReturnsThenMissingReturn) {
  Scope s;
  const Node* f = fundef(false, int_t(), "g", {param(int_t(), "p")},
                         body({s.x}, {}, {ret(boolean(true)), let(s.x, flt(1.0)), expr(mon(Operator::Neg, boolean(true)))}));
  EXPECT_EQ(described(typecheck::typecheck(f).errors),
            (std::vector<std::string>{"type mismatch: expected type int, got float @ 1.0",
                                      "unary operator \"-\" cannot be applied to type bool, only to int or float @ true",
                                      "function \"g\" has return type int, got bool @ return true;",
                                      "function \"g\" must end with a return of type int @ function g"}));
}

// ---------------------------------------------------------------- the phase

// int g; int main(int[n] v) { int x; x = v[0] + g; if (x > 1) { x = main(v); }
//   while (x != 0) { x = x - 1; } return x; }
const Node* well_typed_program() {
  using enum Operator;
  const Node* g = make<GlobalDef>(false, int_t(), Symbol::intern("g"), nullptr, at(1, 1));
  const Node* v = param(int_array({"n"}), "v");
  const Node* x = vardec(int_t(), "x");
  const Node* main_dec = fundec(int_t(), "main", {param(int_array({"k"}), "w")});
  std::initializer_list<const Node*> stmts = {
      let(x, bin(Add, use(v, {num(0)}), use(g))),
      make<If>(bin(Gt, use(x), num(1)), block({let(x, calls(main_dec, {use(v)}))}), at(1, 1)),
      make<While>(bin(Ne, use(x), num(0)), block({let(x, bin(Sub, use(x), num(1)))}), at(1, 1)),
      ret(use(x)),
  };
  return make<Program>(list_of({g, fundef(true, int_t(), "main", {v}, body({x}, {}, stmts))}), at(1, 1));
}

TEST(TypecheckPhase, TypesEveryExpressionOfAWellTypedProgram) {
  Ir out = typecheck::phase(IrAst{well_typed_program()->as<Program>()});
  const Node* root = std::get<IrAst>(out).root;
  EXPECT_EQ(untyped_expressions(root), std::vector<std::string>{});
  EXPECT_EQ(node2str(root), node2str(well_typed_program()));
}

TEST(TypecheckPhase, RejectsOtherRepresentations) {
  EXPECT_THROW(typecheck::phase(IrEmpty{}), InvalidInput);
  EXPECT_THROW(typecheck::phase(IrFileContent{"a.fern", ""}), InvalidInput);
}

TEST(TypecheckPhase, WarnsOfDivisionByZeroAtOnceAndErrorsAtTheEnd) {
  using enum Operator;
  Scope s;
  auto zero = [](int line) { return make<Const>(ConstValue::integer(0), at(line, 5)); };
  const Node* stmts = block({
      expr(bin(Div, use(s.x), zero(2))),
      expr(bin(Add, num(1), make<Const>(ConstValue::floating(2.0), at(3, 7)))),
      expr(bin(Div, flt(1.0), zero(4))),  // a type error, and a warning all the same
      expr(bin(Div, use(s.f), make<Const>(ConstValue::floating(0.0), at(5, 5)))),
      expr(bin(Mod, use(s.x), zero(6))),
      expr(bin(Div, use(s.x), mon(Neg, zero(7)))),
  });
  const Node* program = make<Program>(list_of({fundef(false, void_t(), "g", {}, body({s.x, s.f}, {}, {stmts}))}), at(1, 1));
  std::string err = captured_stderr([&] {
    EXPECT_THROW(typecheck::phase(IrAst{program->as<Program>()}), FatalError);
  });
  EXPECT_EQ(err,
            "File \"t.fern\", line 2, character 5:\nWarning: division by zero\n"
            "File \"t.fern\", line 4, character 5:\nWarning: division by zero\n"
            "File \"t.fern\", line 3, character 7:\nError: type mismatch: expected type int, got float\n"
            "File \"t.fern\", line 4, character 5:\nError: type mismatch: expected type float, got int\n");
}

TEST(TypecheckPhase, AWellTypedProgramPrintsNothing) {
  std::string err = captured_stderr([] { typecheck::phase(IrAst{well_typed_program()->as<Program>()}); });
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace fern
