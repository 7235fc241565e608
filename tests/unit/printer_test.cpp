#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "globals/args.h"
#include "stringify/stringify.h"
#include "tree_builders.h"

namespace fern {
namespace {

using namespace fern::testing;

class Printer : public ::testing::Test {
 protected:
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
  for (const Case& c : cases) EXPECT_EQ(const2str(ConstValue::floating(c.value)), c.text) << c.text;
  EXPECT_EQ(const2str(ConstValue::integer(-2147483647 - 1)), "-2147483648");
  EXPECT_EQ(const2str(ConstValue::boolean(true)), "true");
}

TEST_F(Printer, ExpressionsAreFullyParenthesised) {
  const Node* e = bin(Operator::Mul, bin(Operator::Add, var("a"), var("b")), var("c"));
  EXPECT_EQ(node2str(e), "((a + b) * c)");
  EXPECT_EQ(node2str(make<Monop>(Operator::Neg, var("x"), at(1, 1))), "-x");
  EXPECT_EQ(node2str(make<TypeCast>(Type::float_type(), var("x"), at(1, 1))), "(float)x");
  EXPECT_EQ(node2str(elem("a", {num(1), var("i")})), "a[1, i]");
  EXPECT_EQ(node2str(make<Var>(Symbol::intern("a"), OptNodeList::of(list_of({})), at(1, 1))), "a[]");
  EXPECT_EQ(node2str(call("f", {num(1), make<ArrayConst>(list_of({num(2)}), at(1, 1))})), "f(1, [2])");
}

TEST_F(Printer, FunctionBodiesAndBlocks) {
  const Node* g = fundef(false, Type::void_type(), "g", {}, body({}, {}, {}));
  const Node* main = fundef(true, Type::int_type(), "main", {},
                            body({vardec(Type::int_type(), "a", num(1))}, {g},
                                 {assign("a", bin(Operator::Add, var("a"), num(1))), ret(var("a"))}));
  EXPECT_EQ(node2str(main),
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
  const Node* f = fundef(false, Type::void_type(), "f", {}, body({}, {}, {ret(nullptr)}));
  EXPECT_EQ(node2str(f), "void f() {\n    return;\n}");
  args.verbose = 3;
  EXPECT_EQ(node2str(f), "void f() {\n    // vardecs\n    // localfuns\n    return;\n}");
}

TEST_F(Printer, EmptyBlock) { EXPECT_EQ(node2str(block({})), "{\n\n}"); }

TEST_F(Printer, NestedBlocksIndentEveryNonEmptyLine) {
  const Node* inner = make<While>(var("c"), block({assign("x", num(1))}), at(1, 1));
  const Node* outer = make<IfElse>(var("c"), block({inner}), block({}), at(1, 1));
  EXPECT_EQ(node2str(block({outer})),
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
  const Node* implicit_step = make<Const>(ConstValue::integer(1), AnnList{});
  auto loop = [&](const Node* step) {
    return node2str(make<For>(Symbol::intern("i"), num(0), num(10), step, block({}), at(1, 1)));
  };
  EXPECT_EQ(loop(implicit_step), "for (int i = 0, 10) {\n\n}");
  EXPECT_EQ(loop(num(1)), "for (int i = 0, 10) {\n\n}");
  EXPECT_EQ(loop(num(2)), "for (int i = 0, 10, 2) {\n\n}");
  EXPECT_EQ(loop(flt(1.0)), "for (int i = 0, 10, 1.0) {\n\n}");
}

TEST_F(Printer, DoWhileAndDeclarations) {
  EXPECT_EQ(node2str(make<DoWhile>(var("c"), block({}), at(1, 1))), "do {\n\n} while (c);");
  const Type* dims = Type::array_dims(Type::int_type(), list_of({make<Dim>(Symbol::intern("n"), at(1, 1))}));
  EXPECT_EQ(node2str(make<GlobalDec>(dims, Symbol::intern("v"), at(1, 1))), "extern int[n] v;");
  EXPECT_EQ(node2str(make<GlobalDef>(true, Type::float_type(), Symbol::intern("x"), flt(2.0), at(1, 1))),
            "export float x = 2.0;");
  EXPECT_EQ(node2str(make<FunDec>(Type::void_type(), Symbol::intern("p"),
                                  list_of({make<Param>(dims, Symbol::intern("a"), at(1, 1)),
                                           make<Param>(Type::bool_type(), Symbol::intern("b"), at(1, 1))}),
                                  at(1, 1))),
            "extern void p(int[n] a, bool b);");
  EXPECT_EQ(type2str(Type::array(Type::float_type())), "float[]");
  EXPECT_EQ(node2str(make<DummyNode>()), "<dummy>");
}

TEST_F(Printer, ResolvedNodesAndDebugMarkers) {
  const Node* x = vardec(Type::int_type(), "x");
  const Node* f = fundef(false, Type::int_type(), "f", {}, body({}, {}, {}));
  const Node* use = make<VarUse>(x, OptNodeList::absent(), at(1, 1));
  const Node* let = make<VarLet>(x, OptNodeList::absent(), num(1), at(1, 1));
  const Node* fcall = make<FunUse>(f, list_of({make<Arg>(use)}), at(1, 1));
  const Node* dim = make<Dim>(Symbol::intern("n"), at(1, 1));
  const Node* alloc = make<Allocate>(x, list_of({num(3), var("m")}), at(1, 1));
  const Node* cond = make<Cond>(use, num(1), num(2), at(1, 1));
  EXPECT_EQ(node2str(use), "x");
  EXPECT_EQ(node2str(let), "x = 1;");
  EXPECT_EQ(node2str(fcall), "f(x)");
  EXPECT_EQ(node2str(dim), "n");
  EXPECT_EQ(node2str(alloc), "x = __allocate(3, m);");
  EXPECT_EQ(node2str(cond), "(x ? 1 : 2)");
  args.verbose = 3;
  EXPECT_EQ(node2str(use), "<use:x>");
  EXPECT_EQ(node2str(let), "<let:x = 1;>");
  EXPECT_EQ(node2str(fcall), "<use:f(<arg:<use:x>>)>");
  EXPECT_EQ(node2str(dim), "<dim:n>");
}

TEST_F(Printer, ProgramSeparatesDeclarationsByAnEmptyLine) {
  const Node* p = make<Program>(list_of({make<GlobalDec>(Type::int_type(), Symbol::intern("a"), at(1, 1)),
                                         make<GlobalDef>(false, Type::int_type(), Symbol::intern("b"), nullptr,
                                                         at(1, 1))}),
                                at(1, 1));
  EXPECT_EQ(node2str(p), "extern int a;\n\nint b;");
}

}  // namespace
}  // namespace fern
