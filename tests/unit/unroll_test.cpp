/*
 * Tests the loop-unrolling phase by running Fern source through the phases before it, then through
 * unroll, and checking the printed result. Checks match exact text, find substrings, or count
 * them. The cases cover full unrolling, the size limit, steps other than one, nested and
 * sequential loops, and the loops the phase must leave alone. `expect_unchanged` compares the
 * printed tree before and after unrolling. `fold_negation` reshapes a tree first where a test
 * needs literal negative steps.
 */
#include <gtest/gtest.h>

#include <string>

#include "phases/phases.h"
#include "output/source_printer.h"
#include "base/errors.h"
#include "base/names.h"
#include "tree/traverse.h"

namespace fern {
namespace {

// The program through the front end and the lowering phases that come
// before unrolling. Loops are written as while loops over locals that
// shadow globals: context analysis renames those to generated names, which
// gives the shape that counted loops have after constant propagation.
IrTree lowered(const std::string& text) {
  // Generated names carry a counter, so resetting it keeps names such as `_i_1` in the expected
  // output the same from test to test.
  reset_fresh_counter();
  Ir ir = IrFileContent{"t.fern", text};
  // Each phase consumes the Ir and returns the next form, so the order here is the pipeline's
  // order.
  for (auto phase : {parse::phase, context::phase, desug::phase, typecheck::phase, dimreduce::phase, boolop::phase})
    ir = phase(std::move(ir));
  // std::get throws std::bad_variant_access if the last phase did not leave a tree.
  return std::move(std::get<IrTree>(ir));
}

std::string text_of(const IrTree& t) { return node2str(t.tree, t.root); }

IrTree unroll_tree(IrTree t) { return std::move(std::get<IrTree>(unroll::phase(std::move(t)))); }

std::string unrolled(const std::string& text) { return text_of(unroll_tree(lowered(text))); }

// The function body of a program with globals i and j and an exported f
// that declares shadowing locals i and j and an array a.
std::string program(const std::string& stmts) {
  // The locals shadow the globals, which makes context analysis rename them. The trailing `return
  // a[0]` keeps a use of `a` after any loop.
  return "int i; int j; export int f() { int i; int j; int[100] a; " + stmts + " return a[0]; }";
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character past each match, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Expects unrolling to leave the program exactly as it was.
void expect_unchanged(IrTree before) {
  // The text is taken before `before` is moved into the phase.
  const std::string text = text_of(before);
  EXPECT_EQ(text_of(unroll_tree(std::move(before))), text) << text;
}
void expect_unchanged(const std::string& text) { expect_unchanged(lowered(text)); }

// Negated literals as literals, as constant propagation would leave them.
tree::NodeId fold_negation(tree::Tree& t, tree::NodeId n) {
  // A negation of an int literal is replaced in place by the negated literal, keeping the node id,
  // so the parent's link stays valid. For example, `-(1)` becomes the literal -1.
  if (const auto* m = t.try_get<tree::Monop>(n); m != nullptr && m->op == Operator::Neg) {
    if (const auto* c = t.try_get<tree::Const>(m->operand); c != nullptr && c->value.kind() == ConstKind::Int) {
      t.put(n, tree::Const{.value = ConstValue::integer(-c->value.as_int())});
      return n;
    }
  }
  // Anything else is left as it is, and its children are visited in turn.
  tree::rewrite_each_child(t, n, [&](tree::NodeId child) { return fold_negation(t, child); });
  return n;
}

TEST(Unroll, FiveIterationsBecomeFiveCopies) {
  std::string out = unrolled(program("i = 0; while (i < 5) { a[i] = i * i; i = i + 1; }"));
  // The declaration of the loop variable disappears along with the loop, while `j`, still renamed,
  // remains.
  EXPECT_EQ(out,
            "int i;\n"
            "\n"
            "int j;\n"
            "\n"
            "export int f() {\n"
            "    int _j_2;\n"
            "    int _a_3_;\n"
            "    int[] a;\n"
            "    _a_3_ = 100;\n"
            "    a = __allocate(_a_3_);\n"
            "    a[0] = (0 * 0);\n"
            "    a[1] = (1 * 1);\n"
            "    a[2] = (2 * 2);\n"
            "    a[3] = (3 * 3);\n"
            "    a[4] = (4 * 4);\n"
            "    return a[0];\n"
            "}")
      << out;
}

TEST(Unroll, SizeLimit) {
  // These two stay loops: 26 iterations of one statement and 9 iterations of three statements (27
  // copies) both exceed the limit.
  EXPECT_EQ(occurrences(unrolled(program("i = 0; while (i < 26) { a[i] = 1; i = i + 1; }")), "while"), 1);
  EXPECT_EQ(occurrences(unrolled(program("i = 0; while (i < 9) { a[i] = 1; a[i] = 2; a[i] = 3; i = i + 1; }")), "while"),
            1);

  // 25 iterations of one statement, and 5 of five statements, are small enough to unroll.
  std::string one = unrolled(program("i = 0; while (i < 25) { a[i] = 1; i = i + 1; }"));
  EXPECT_EQ(occurrences(one, "while"), 0);
  EXPECT_EQ(occurrences(one, "] = 1;"), 25);
  EXPECT_NE(one.find("a[24] = 1;"), std::string::npos);

  std::string five = unrolled(program("i = 0; while (i < 5) { a[i] = 1; a[i] = 2; a[i] = 3; a[i] = 4; a[i] = 5; i = i + 1; }"));
  EXPECT_EQ(occurrences(five, "while"), 0);
  // The 25 copies plus the `a[0]` in the return make 26.
  EXPECT_EQ(occurrences(five, "a["), 26);  // 25 copies and the return
  EXPECT_NE(five.find("a[4] = 5;"), std::string::npos);
}

TEST(Unroll, StepThree) {
  // The values 0, 3, 6 and 9 pass the test and 12 does not, so there are four copies.
  std::string out = unrolled(program("i = 0; while (i < 10) { a[i] = i; i = i + 3; }"));
  EXPECT_NE(out.find("    a[0] = 0;\n    a[3] = 3;\n    a[6] = 6;\n    a[9] = 9;\n    return"), std::string::npos) << out;
  EXPECT_EQ(occurrences(out, "while"), 0);
}

TEST(Unroll, NestedLoopsInnerFirst) {
  // The 3 by 3 nest gives 9 copies, within the limit, so both loops and both renamed locals
  // vanish.
  std::string out = unrolled(program(
      "i = 0; while (i < 3) { j = 0; while (j < 3) { a[i * 3 + j] = 1; j = j + 1; } i = i + 1; }"));
  EXPECT_EQ(occurrences(out, "while"), 0) << out;
  EXPECT_EQ(occurrences(out, "] = 1;"), 9);
  EXPECT_NE(out.find("    a[((0 * 3) + 0)] = 1;\n    a[((0 * 3) + 1)] = 1;"), std::string::npos) << out;
  EXPECT_NE(out.find("    a[((2 * 3) + 2)] = 1;\n    return"), std::string::npos) << out;
  EXPECT_EQ(out.find("int _i_"), std::string::npos);
  EXPECT_EQ(out.find("int _j_"), std::string::npos);
}

TEST(Unroll, InnerLoopUnrolledWhenOuterTooLarge) {
  // Unrolling the outer loop would give 10 × 3 = 30 copies, so only the inner loop is unrolled and
  // `_i_1` stays declared.
  std::string out = unrolled(program(
      "i = 0; while (i < 10) { j = 0; while (j < 3) { a[i * 3 + j] = 1; j = j + 1; } i = i + 1; }"));
  EXPECT_EQ(occurrences(out, "while"), 1) << out;
  EXPECT_EQ(occurrences(out, "] = 1;"), 3);
  EXPECT_NE(out.find("a[((_i_1 * 3) + 2)] = 1;"), std::string::npos) << out;
  EXPECT_NE(out.find("int _i_1;"), std::string::npos);
  EXPECT_EQ(out.find("int _j_"), std::string::npos);
}

TEST(Unroll, LoopWithoutIterationsDisappears) {
  // The start 7 already fails `i < 5`, so there are no copies and the variable goes too.
  std::string out = unrolled(program("i = 7; while (i < 5) { a[i] = 1; i = i + 1; }"));
  EXPECT_EQ(occurrences(out, "while"), 0);
  EXPECT_EQ(occurrences(out, "a["), 1);  // the return
  EXPECT_EQ(out.find("_i_"), std::string::npos);
}

TEST(Unroll, EmptyBodyDisappearsWhateverTheCount) {
  std::string out = unrolled(program("i = 0; while (i < 2000000000) { i = i + 1; }"));
  EXPECT_EQ(occurrences(out, "while"), 0);
  EXPECT_EQ(out.find("_i_"), std::string::npos);
}

TEST(Unroll, ManyIterationsStayALoop) {
  // The count, 2147483647, is far beyond the size limit.
  expect_unchanged(program("i = 0; while (i < 2147483647) { a[0] = i; i = i + 1; }"));
}

TEST(Unroll, VariableThatWrapsAroundStaysALoop) {
  // 2147483645 + 5 wraps to a negative value, which is below the bound again.
  expect_unchanged(program("i = 2147483640; while (i < 2147483647) { a[0] = 1; i = i + 5; }"));
  // Because of the wraparound the loop never ends, so even with an empty body it is kept.
  expect_unchanged(program("i = 2147483640; while (i < 2147483647) { i = i + 5; }"));
}

TEST(Unroll, OrdinaryNameIsNotUnrolled) {
  // Without a shadowed global, context analysis does not rename `i`, and the phase does not unroll
  // it.
  expect_unchanged("export int f() { int i; int[10] a; i = 0; while (i < 5) { a[i] = i; i = i + 1; } return a[0]; }");
}

TEST(Unroll, NonLiteralBoundIsNotUnrolled) {
  expect_unchanged(program("j = 5; i = 0; while (i < j) { a[i] = i; i = i + 1; }"));
}

TEST(Unroll, DownwardLoopIsNotUnrolled) {
  expect_unchanged(program("i = 5; while (i > 0) { a[i] = i; i = i - 1; }"));
}

TEST(Unroll, ZeroOrNegativeStepIsNotUnrolled) {
  expect_unchanged(program("i = 0; while (i < 5) { a[i] = i; i = i + 0; }"));
  expect_unchanged(program("i = 0; while (i < 5) { i = i + 0; }"));
  // The parser gives `-1` as a negation, and fold_negation turns it into a literal, so that only
  // the sign of the step keeps these loops.
  for (const char* body : {"i = 0; while (i < 5) { a[0] = i; i = i + -1; }", "i = 0; while (i < 5) { i = i + -2; }"}) {
    IrTree before = lowered(program(body));
    fold_negation(before.tree, before.root);
    expect_unchanged(std::move(before));
  }
}

TEST(Unroll, LoopWithoutIncrementIsNotUnrolled) {
  expect_unchanged(program("i = 0; while (i < 5) { a[i] = i; i = i * 2; }"));
  // The increment must be the last statement of the body.
  expect_unchanged(program("i = 0; while (i < 5) { i = i + 1; a[i] = i; }"));
}

TEST(Unroll, VariableUsedAfterTheLoopIsNotUnrolled) {
  expect_unchanged("int i; export int f() { int i; int[10] a; i = 0; while (i < 5) { a[i] = i; i = i + 1; } return i; }");
}

TEST(Unroll, VariableUsedBeforeTheLoopIsNotUnrolled) {
  expect_unchanged(program("i = 3; a[i] = 1; i = 0; while (i < 5) { a[i] = i; i = i + 1; }"));
}

TEST(Unroll, VariableUsedInNestedFunctionIsNotUnrolled) {
  expect_unchanged(
      "int i; export int f() { int i; int[10] a; int g() { return i; } "
      "i = 0; while (i < 5) { a[i] = g(); i = i + 1; } return a[0]; }");
}

TEST(Unroll, VariableAssignedInTheBodyIsNotUnrolled) {
  expect_unchanged(program("i = 0; while (i < 5) { a[i] = i; if (a[0] > 3) { i = 4; } i = i + 1; }"));
}

TEST(Unroll, LoopsInsideOtherStatementsAreUnrolled) {
  std::string out = unrolled(program("if (a[0] == 0) { i = 0; while (i < 2) { a[i] = 1; i = i + 1; } }"));
  EXPECT_NE(out.find("if ((a[0] == 0)) {\n        a[0] = 1;\n        a[1] = 1;\n    }"), std::string::npos) << out;
}

TEST(Unroll, TwoLoopsInSequence) {
  std::string out = unrolled(program(
      "i = 0; while (i < 2) { a[i] = 1; i = i + 1; } j = 0; while (j < 2) { a[j] = 2; j = j + 1; }"));
  EXPECT_NE(out.find("    a[0] = 1;\n    a[1] = 1;\n    a[0] = 2;\n    a[1] = 2;\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("_i_"), std::string::npos);
  EXPECT_EQ(out.find("_j_"), std::string::npos);
}

TEST(Unroll, OnlyAbstractSyntaxIsAccepted) {
  // The phase takes only an abstract syntax tree: an empty Ir and raw file content both throw
  // InvalidInput.
  EXPECT_THROW(unroll::phase(IrEmpty{}), InvalidInput);
  EXPECT_THROW(unroll::phase(IrFileContent{"t.fern", ""}), InvalidInput);
}

}  // namespace
}  // namespace fern
