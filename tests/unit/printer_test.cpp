/*
 * Tests the source printer's node2str, const2str and type2str on trees built into the_tree() with
 * the tree_builders helpers. The fixture resets args.verbose to 1 after each test, because some
 * tests raise it to 3 to reveal debug markers and empty groups. Expected strings cover float
 * formatting, full parenthesisation of binary operations, indentation of nested blocks, the
 * omission of a for step of 1, and how resolved nodes print at both verbosity levels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "globals/args.h"
#include "output/source_printer.h"
#include "tree_builders.h"

namespace fern {
namespace {

using namespace fern::testing;
using tree::kBoolType;
using tree::kFloatType;
using tree::kIntType;
using tree::kVoidType;

std::string str(NodeId n) { return node2str(the_tree(), n); }

class Printer : public ::testing::Test {
 protected:
  // Restores the default verbosity even if a test set it to 3.
  void TearDown() override { args.verbose = 1; }
};

TEST_F(Printer, Floats) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {3.0, "3.0"},        {-2.0, "-2.0"},   {0.1, "0.1"},
      {1e20, "1e+20"},     {2.5, "2.5"},     {7.0, "7.0"},
      {0.0, "0.0"},        {-0.0, "-0.0"},   {1.0 / 3.0, "0.333333333333"},
      {123456789012345.0, "1.23456789012e+14"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  // At most 12 significant digits. Integral values keep ".0" unless exponent form is used, as for
  // 1e20. Negative zero keeps its sign, and infinities and NaN print as words.
  for (const Case& c : cases) EXPECT_EQ(const2str(ConstValue::floating(c.value)), c.text) << c.text;
  // The smallest 32-bit integer is written as -2147483647 - 1 and prints in full.
  EXPECT_EQ(const2str(ConstValue::integer(-2147483647 - 1)), "-2147483648");
  EXPECT_EQ(const2str(ConstValue::boolean(true)), "true");
}

TEST_F(Printer, ExpressionsAreFullyParenthesised) {
  NodeId e = bin(Operator::Mul, bin(Operator::Add, var("a"), var("b")), var("c"));
  EXPECT_EQ(str(e), "((a + b) * c)");
  EXPECT_EQ(str(mon(Operator::Neg, var("x"))), "-x");
  EXPECT_EQ(str(node(tree::TypeCast{.type = kFloatType, .operand = var("x")})), "(float)x");
  EXPECT_EQ(str(elem("a", {num(1), var("i")})), "a[1, i]");
  // An empty but present index list prints as "[]".
  EXPECT_EQ(str(node(tree::Var{.name = Symbol::intern("a"), .indices = list_of({})})), "a[]");
  EXPECT_EQ(str(call("f", {num(1), node(tree::ArrayConst{.elements = list_of({num(2)})})})), "f(1, [2])");
}

TEST_F(Printer, FunctionBodiesAndBlocks) {
  NodeId g = fundef(false, kVoidType, "g", {}, body({}, {}, {}));
  NodeId main = fundef(true, kIntType, "main", {},
                            body({vardec(kIntType, "a", num(1))}, {g},
                                 {assign("a", bin(Operator::Add, var("a"), num(1))), ret(var("a"))}));
  EXPECT_EQ(str(main),
            "export int main() {\n"
            "    int a = 1;\n"
            "    void g() {\n"
            "\n"  // an empty line is not indented
            "    }\n"
            "    a = (a + 1);\n"
            "    return a;\n"
            "}");
}

TEST_F(Printer, EmptyGroupsAreSkippedExceptInDebugMode) {
  NodeId f = fundef(false, kVoidType, "f", {}, body({}, {}, {ret()}));
  // At default verbosity, empty VarDecs and LocalFuns groups print nothing. At verbosity 3 they
  // appear as // comments.
  EXPECT_EQ(str(f), "void f() {\n    return;\n}");
  args.verbose = 3;
  EXPECT_EQ(str(f), "void f() {\n    // vardecs\n    // localfuns\n    return;\n}");
}

TEST_F(Printer, EmptyBlock) { EXPECT_EQ(str(block({})), "{\n\n}"); }

TEST_F(Printer, NestedBlocksIndentEveryNonEmptyLine) {
  // Each level of nesting adds four spaces, and empty lines stay unindented.
  NodeId inner = node(tree::While{.cond = var("c"), .body = block({assign("x", num(1))})});
  NodeId outer = node(tree::IfElse{.cond = var("c"), .then_branch = block({inner}), .else_branch = block({})});
  EXPECT_EQ(str(block({outer})),
            "{\n"
            "    if (c) {\n"
            "        while (c) {\n"
            "            x = 1;\n"
            "        }\n"
            "    } else {\n"
            "\n"
            "    }\n"
            "}");
}

TEST_F(Printer, ForOmitsAStepOfOne) {
  NodeId implicit_step = node(tree::Const{.value = ConstValue::integer(1)});
  auto loop = [&](NodeId step) {
    return str(node(
        tree::For{.name = Symbol::intern("i"), .start = num(0), .stop = num(10), .step = step, .body = block({})},
        at(1, 1)));
  };
  // The step is omitted whenever it is the integer 1, with or without a location (at(1, 5)). A
  // step of 2 or of float 1.0 is printed.
  EXPECT_EQ(loop(implicit_step), "for (int i = 0, 10) {\n\n}");
  EXPECT_EQ(loop(node(tree::Const{.value = ConstValue::integer(1)}, at(1, 5))), "for (int i = 0, 10) {\n\n}");
  EXPECT_EQ(loop(num(2)), "for (int i = 0, 10, 2) {\n\n}");
  EXPECT_EQ(loop(flt(1.0)), "for (int i = 0, 10, 1.0) {\n\n}");
}

TEST_F(Printer, DoWhileAndDeclarations) {
  // do-while prints its body before the condition even though the node stores the condition first.
  EXPECT_EQ(str(node(tree::DoWhile{.cond = var("c"), .body = block({})})), "do {\n\n} while (c);");
  const TypeId dims = the_tree().array_dims_type(kIntType, list_of({node(tree::Dim{.name = Symbol::intern("n")})}));
  EXPECT_EQ(str(node(tree::GlobalDec{.type = dims, .name = Symbol::intern("v")})), "extern int[n] v;");
  EXPECT_EQ(str(node(tree::GlobalDef{.exported = true, .type = kFloatType, .name = Symbol::intern("x"), .init = flt(2.0)})),
            "export float x = 2.0;");
  EXPECT_EQ(str(fundec(kVoidType, "p", {param(dims, "a"), param(kBoolType, "b")})),
            "extern void p(int[n] a, bool b);");
  // An array type without dimensions prints with empty brackets.
  EXPECT_EQ(type2str(the_tree(), the_tree().array_type(kFloatType)), "float[]");
  EXPECT_EQ(str(the_tree().dummy()), "<dummy>");
}

TEST_F(Printer, ResolvedNodesAndDebugMarkers) {
  NodeId x = vardec(kIntType, "x");
  NodeId f = fundef(false, kIntType, "f", {}, body({}, {}, {}));
  NodeId use = node(tree::VarUse{.dec = x});
  NodeId let = node(tree::VarLet{.dec = x, .value = num(1)});
  NodeId fcall = node(tree::FunUse{.dec = f, .args = list_of({node(tree::Arg{.expr = use})})});
  NodeId dim = node(tree::Dim{.name = Symbol::intern("n")});
  NodeId alloc = node(tree::Allocate{.dec = x, .dims = list_of({num(3), var("m")})});
  NodeId cond = node(tree::Cond{.cond = use, .then_branch = num(1), .else_branch = num(2)});
  // Resolved nodes print like source: an Allocate as an __allocate call and a Cond as a
  // parenthesised ternary. At verbosity 3, uses, lets, arguments and dims are wrapped in markers
  // naming their kind.
  EXPECT_EQ(str(use), "x");
  EXPECT_EQ(str(let), "x = 1;");
  EXPECT_EQ(str(fcall), "f(x)");
  EXPECT_EQ(str(dim), "n");
  EXPECT_EQ(str(alloc), "x = __allocate(3, m);");
  EXPECT_EQ(str(cond), "(x ? 1 : 2)");
  args.verbose = 3;
  EXPECT_EQ(str(use), "<use:x>");
  EXPECT_EQ(str(let), "<let:x = 1;>");
  EXPECT_EQ(str(fcall), "<use:f(<arg:<use:x>>)>");
  EXPECT_EQ(str(dim), "<dim:n>");
}

TEST_F(Printer, ProgramSeparatesDeclarationsByAnEmptyLine) {
  NodeId p = program({node(tree::GlobalDec{.type = kIntType, .name = Symbol::intern("a")}),
                                node(tree::GlobalDef{.type = kIntType, .name = Symbol::intern("b")})});
  // Declarations are separated by one empty line, and a GlobalDef without an initialiser prints
  // none.
  EXPECT_EQ(str(p), "extern int a;\n\nint b;");
}

}  // namespace
}  // namespace fern
