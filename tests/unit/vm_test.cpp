// The machine's loader and fuser, seen from inside: what linking makes of
// a module, and where fusing may and may not act.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuser.h"
#include "linker.h"
#include "reader.h"

namespace fernvm {
namespace {

Program load(const std::string& text) {
  std::vector<Module> modules;
  modules.push_back(read_module("t.s", text));
  return link(std::move(modules));
}

std::vector<Op> ops(const Program& p) {
  std::vector<Op> out;
  for (const Code& c : p.code) out.push_back(c.op);
  return out;
}

TEST(VmLinkTest, ResolvesConstantsLabelsAndFunctions) {
  const Program p = load(
      "main:\n    isrl\n    iloadc 0\n    jsr 1 f\n    ireturn\n"
      "f:\n    esr 2\n    iload_0\n    ireturn\n"
      ".const int 5\n.exportfun \"main\" int main\n");
  ASSERT_EQ(p.functions.size(), 2u);
  const Function& f = p.functions[1];
  EXPECT_EQ(f.label, "f");
  EXPECT_EQ(f.params, 1u);
  EXPECT_EQ(f.locals, 3u);  // the esr is part of the call
  EXPECT_TRUE(f.enters);
  EXPECT_EQ(f.entry, 5u);   // after the esr, which became a no-op
  EXPECT_EQ(p.code[4].op, Op::Nop);
  EXPECT_EQ(p.code[1].op, Op::Push);
  EXPECT_EQ(p.code[1].b, 5u);
  EXPECT_EQ(p.code[2].op, Op::Call);
  EXPECT_EQ(p.code[2].a, 1);
  EXPECT_EQ(p.functions[0].results, 1);
  EXPECT_EQ(p.functions[0].max_stack, 1u);
  EXPECT_EQ(p.code.back().op, Op::End);
}

TEST(VmFuseTest, FusesSequencesInStraightCode) {
  Program p = load(
      "main:\n    esr 2\n    iload_0\n    iload_1\n    iadd\n    istore 1\n"
      "    iload_0\n    iloadc_1\n    ilt\n    branch_f e\n    iinc_1 0\n    jump main\ne:\n    return\n"
      ".exportfun \"main\" void main\n");
  fuse(p);
  const std::vector<Op> fused = ops(p);
  EXPECT_EQ(fused[1], Op::IAddLLS);     // iload_0; iload_1; iadd; istore 1
  EXPECT_EQ(fused[2], Op::LoadLocal);   // covered slots keep their operands
  EXPECT_EQ(fused[4], Op::StoreLocal);
  EXPECT_EQ(fused[5], Op::ILtLKBF);     // iload_0; iloadc_1; ilt; branch_f
  EXPECT_EQ(fused[6], Op::Push);
  EXPECT_EQ(fused[9], Op::IncJump);     // iinc_1; jump
  EXPECT_EQ(fused[11], Op::ReturnVoid);
}

TEST(VmFuseTest, ElementAccessTakesTheArrayFromItsVariable) {
  Program p = load(
      "main:\n    esr 3\n"
      "    iload_1\n    aload_0\n    floada\n"                                      // 1: a[i]
      "    iload_1\n    iload_2\n    imul\n    iload_1\n    iadd\n    aload_0\n    fstorea\n"  // 4: a[i, j] = ...
      "    iload_1\n    aloadg 0\n    iloada\n"                                     // 11: g[i]
      "    iloadc_1\n    aloadg 0\n    istorea\n"                                   // 15: g[1] = ...
      "    return\n.global int[]\n.exportfun \"main\" void main\n");
  fuse(p);
  EXPECT_EQ(p.code[1].op, Op::LoadElemLL);
  EXPECT_EQ(p.code[4].op, Op::StoreElemMulAddL);
  EXPECT_EQ(p.code[11].op, Op::LoadElemLG);
  EXPECT_EQ(p.code[14].op, Op::StoreElemKG);  // a constant index
  EXPECT_EQ(p.code[16].op, Op::StoreElem);  // the element instruction keeps its slot, for errors
}

// `iload I; iload N; imul; iload J; iadd; aload A; Xloada` with locals 0
// to 4 as A, N, I, J and X, or with the same locals moved up by `shift`.
std::string element_2d(int shift = 0) {
  auto local = [&](int k) { return std::to_string(k + shift); };
  return "    iload " + local(2) + "\n    iload " + local(1) + "\n    imul\n    iload " + local(3) +
         "\n    iadd\n    aload " + local(0) + "\n    iloada\n";
}

TEST(VmFuseTest, TwoDimensionalElementsFuseWithWhatSurroundsThem) {
  const std::string row = "    iload 2\n    iload 1\n    imul\n    iload 3\n    iloadc_1\n    isub\n    iadd\n"
                          "    aload 0\n    iloada\n";  // a[i, j - 1]
  Program p = load("main:\n    esr 5\n" + element_2d() + element_2d() + "    iadd\n" +  // 1: a[i, j] + a[i, j]
                   element_2d() + row + "    imul\n" +                                 // 16: with a neighbour
                   "    iload 4\n" + element_2d() + "    isub\n" +                     // 33: x - a[i, j]
                   "    iloadc_1\n" + row + "    ipop\n" +                             // 42: 1, a[i, j - 1]
                   "    iadd\n    iadd\n    iadd\n    ireturn\n.exportfun \"main\" int main\n");
  fuse(p);
  EXPECT_EQ(p.code[1].op, Op::IAddEE);
  EXPECT_EQ(p.code[16].op, Op::IMulEES);
  EXPECT_EQ(p.code[33].op, Op::ISubLE);
  EXPECT_EQ(p.code[42].op, Op::LoadConstElemS);
  EXPECT_EQ(p.code[52].op, Op::Pop);
  // The descriptor of the neighbour: the span of the access and j's offset.
  EXPECT_EQ(p.code[23 + 2].a, 9);
  EXPECT_EQ(p.code[23 + 2].b >> 32, 0xffffffffu);
}

TEST(VmFuseTest, TheTestOfARelaxationIsOneForm) {
  // if (a[i, j] + a[i, j] < a[i, j]), the element loads as the int kind's
  // sum needs them; a float sum does not fuse with an int comparison.
  const std::string test = element_2d() + element_2d() + "    iadd\n" + element_2d() + "    ilt\n    branch_f e\n";
  Program p = load("main:\n    esr 5\n" + test + "e:\n" + element_2d() + element_2d() + "    fadd\n" + element_2d() +
                   "    ilt\n    branch_f x\nx:\n    return\n.exportfun \"main\" void main\n");
  fuse(p);
  EXPECT_EQ(p.code[1].op, Op::ILtSumBF);
  EXPECT_NE(p.code[25].op, Op::ILtSumBF);
}

// a[i, j + 1] of element_2d's locals, of the array in local `array`.
std::string neighbour(int array = 0) {
  return "    iload 2\n    iload 1\n    imul\n    iload 3\n    iloadc_1\n    iadd\n    iadd\n    aload " +
         std::to_string(array) + "\n    iloada\n";
}

TEST(VmFuseTest, ARunOfNeighboursIsOneFormAStencilWhenOfOneArray) {
  // 1 * (a[i, j] + a[i, j + 1] + a[i, j + 1]), then the same with the last
  // neighbour in b.
  auto sum = [](int last) {
    return "    iloadc_1\n" + element_2d() + neighbour() + "    iadd\n" + neighbour(last) + "    iadd\n    imul\n";
  };
  Program p = load("main:\n    esr 6\n" + sum(0) + sum(5) + "    iadd\n    ireturn\n.exportfun \"main\" int main\n");
  fuse(p);
  EXPECT_EQ(p.code[9].op, Op::IAddES);
  EXPECT_EQ(p.code[9 + 9].a, 2);  // how many, in the first operation's slot
  EXPECT_EQ(p.code[38].op, Op::IAddEN);
}

TEST(VmFuseTest, ALoopOfOneFusedFormRunsInThatForm) {
  // while (j < x) { if (a[i, j] + a[i, j] < a[i, j]) {} j++; } and the same
  // with a test the form does not run itself (j > x).
  auto loop = [](const std::string& test) {
    return "main:\n    esr 5\nt:\n    iload_3\n    iload 4\n    " + test + "\n    branch_f x\n" + element_2d() +
           element_2d() + "    iadd\n" + element_2d() + "    ilt\n    branch_f s\ns:\n    iinc_1 3\n    jump t\n"
           "x:\n    return\n.exportfun \"main\" void main\n";
  };
  Program counted = load(loop("ilt"));
  fuse(counted);
  EXPECT_EQ(counted.code[5].op, Op::ILtSumLoop);
  EXPECT_EQ(counted.code[29].op, Op::ILtIncLL);  // the step stays for the way through the body
  Program other = load(loop("igt"));
  fuse(other);
  EXPECT_EQ(other.code[5].op, Op::ILtSumBF);
}

TEST(VmFuseTest, AnElementUpdatedByAProductIsOneFormAndItsLoopAnother) {
  auto floats = [](std::string s) {
    for (auto at = s.find("iloada"); at != std::string::npos; at = s.find("iloada")) s.replace(at, 6, "floada");
    return s;
  };
  std::string store = floats(element_2d());
  store.replace(store.find("floada"), 6, "fstorea");
  const std::string update = floats(element_2d()) + "    fload 4\n" + floats(element_2d()) + "    fmul\n" +
                             floats(element_2d()) + "    fmul\n    fsub\n" + store;
  Program alone = load("main:\n    esr 5\n" + update + "    return\n.exportfun \"main\" void main\n");
  fuse(alone);
  EXPECT_EQ(alone.code[1].op, Op::FSubMulLEE);
  Program looped = load("main:\n    esr 6\nt:\n    iload_3\n    iload 5\n    ilt\n    branch_f x\n" + update +
                        "    iinc_1 3\n    jump t\nx:\n    return\n.exportfun \"main\" void main\n");
  fuse(looped);
  EXPECT_EQ(looped.code[5].op, Op::FSubMulLEELoop);
}

TEST(VmFuseTest, TwoDimensionalElementsOfAFrameTooLargeForADescriptorStayUnfused) {
  Program p = load("main:\n    esr 5000\n" + element_2d(4500) + "    ireturn\n.exportfun \"main\" int main\n");
  fuse(p);
  EXPECT_NE(p.code[1].op, Op::LoadElemMulAddL);
  EXPECT_EQ(p.code[7].op, Op::LoadElem);
}

TEST(VmFuseTest, LoopStepJumpsStraightIntoItsTest) {
  Program p = load(
      "main:\n    esr 2\nt:\n    iload_0\n    iload_1\n    ilt\n    branch_f e\n"
      "    iinc_1 0\n    jump t\ne:\n    iload_0\n    iloadc_1\n    igt\n    branch_f x\n"
      "    idec_1 0\n    jump e\nx:\n    return\n.exportfun \"main\" void main\n");
  fuse(p);
  EXPECT_EQ(p.code[1].op, Op::ILtLLBF);
  EXPECT_EQ(p.code[5].op, Op::ILtIncLL);
  EXPECT_EQ(p.code[7].op, Op::IGtLKBF);
  EXPECT_EQ(p.code[11].op, Op::IGtIncLK);
}

TEST(VmFuseTest, NeverFusesAcrossAJumpTarget) {
  // The label between the load and the operation is entered from the jump.
  Program p = load(
      "main:\n    esr 1\n    iloadc_1\n    iload_0\n    bloadc_t\n    branch_t l\n    ipop\n    iload_0\n"
      "l:\n    iadd\n    ireturn\n.exportfun \"main\" int main\n");
  fuse(p);
  EXPECT_EQ(p.code[6].op, Op::LoadLocal);
  EXPECT_EQ(p.code[7].op, Op::IAdd);
}

TEST(VmFuseTest, JumpedComparisonNeedsABranchAtTheTarget) {
  Program p = load(
      "main:\n    iloadc_1\n    iloadc_0\n    ilt\n    jump t\nf:\n    bloadc_f\nt:\n    branch_f e\n"
      "    return\ne:\n    return\n.exportfun \"main\" void main\n");
  fuse(p);
  EXPECT_EQ(p.code[1].op, Op::ILtKJBF);
}

}  // namespace
}  // namespace fernvm
