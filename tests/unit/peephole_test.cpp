/*
 * Tests the peephole phase. Each test builds an instruction list, runs peephole::phase on it as
 * IrAssembly with an empty tree, and compares the printed assembly text. The cases cover: a load,
 * constant, add or subtract and store of the same local int becoming an increment or decrement; a
 * constant-true load followed by a branch becoming a jump or vanishing; comments being dropped; a
 * replacement not being matched again; and the count report printed at verbosity 2.
 */
#include <gtest/gtest.h>

#include "globals/args.h"
#include "phases/phases.h"
#include "output/assembly.h"

namespace fern {
namespace {

using namespace instr;

constexpr InstrType int_t() { return InstrType::Int; }
Symbol sym(const char* s) { return Symbol::intern(s); }

// std::get throws bad_variant_access if the phase returns any other IR kind.
std::string optimised(InstrList code) {
  Ir ir = peephole::phase(IrAssembly{std::move(code), tree::Tree{}});
  const auto& out = std::get<IrAssembly>(ir);
  return std::string(assembly_text(out.instrs, out.tree));
}

// Loads and stores of int slot i in the current scope. one() pushes the integer immediate 1.
Instr load(std::int32_t i) { return LoadVar{int_t(), Scope::current(), i}; }
Instr store(std::int32_t i) { return StoreVar{int_t(), Scope::current(), i}; }
Instr one() { return LoadImm{ConstValue::integer(1)}; }
Instr op(Operator o) { return Operation{o, int_t()}; }

TEST(Peephole, IncrementsAndDecrementsOfLocalIntegers) {
  // An immediate 1 gives the _1 forms, and a LoadConst puts its operand (5) after the slot. For
  // addition the constant may come before or after the load. Comments on the matched instructions
  // are replaced by the rewrite's own comment.
  EXPECT_EQ(optimised({load(0), one(), op(Operator::Add), store(0)}), "    iinc_1 0               ; add -> inc\n");
  EXPECT_EQ(optimised({commented(load(0), "n"), commented(one(), "1"), commented(op(Operator::Sub), "-"),
                       commented(store(0), "n = (n - 1);")}),
            "    idec_1 0               ; sub -> dec\n");
  EXPECT_EQ(optimised({load(2), LoadConst{int_t(), 5}, op(Operator::Add), store(2)}),
            "    iinc 2 5               ; add -> inc\n");
  EXPECT_EQ(optimised({load(2), LoadConst{int_t(), 5}, op(Operator::Sub), store(2)}),
            "    idec 2 5               ; sub -> dec\n");
  EXPECT_EQ(optimised({LoadConst{int_t(), 5}, load(2), op(Operator::Add), store(2)}),
            "    iinc 2 5               ; add -> inc\n");
  EXPECT_EQ(optimised({one(), load(3), op(Operator::Add), store(3)}), "    iinc_1 3               ; add -> inc\n");
}

TEST(Peephole, WhatIsNotRewritten) {
  // Another variable, a global, a constant on the left of a subtraction,
  // a label in between, an immediate other than 1.
  EXPECT_EQ(optimised({load(0), one(), op(Operator::Add), store(1)}), "    iload_0\n    iloadc_1\n    iadd\n    istore 1\n");
  EXPECT_EQ(optimised({LoadVar{int_t(), Scope::global(), 0}, one(), op(Operator::Add), StoreVar{int_t(), Scope::global(), 0}}),
            "    iloadg 0\n    iloadc_1\n    iadd\n    istoreg 0\n");
  EXPECT_EQ(optimised({one(), load(0), op(Operator::Sub), store(0)}), "    iloadc_1\n    iload_0\n    isub\n    istore 0\n");
  EXPECT_EQ(optimised({load(0), Label{sym("l")}, one(), op(Operator::Add), store(0)}),
            "    iload_0\nl:\n    iloadc_1\n    iadd\n    istore 0\n");
  EXPECT_EQ(optimised({load(0), LoadImm{ConstValue::integer(0)}, op(Operator::Add), store(0)}),
            "    iload_0\n    iloadc_0\n    iadd\n    istore 0\n");
}

TEST(Peephole, BranchesOnConstants) {
  // A branch on false after loading true is never taken, so both instructions go and only the
  // comment line remains. A branch on true becomes an unconditional jump.
  EXPECT_EQ(optimised({LoadImm{ConstValue::boolean(true)}, Branch{false, sym("3_end")}}),
            "                           ; load + branch removed\n");
  EXPECT_EQ(optimised({LoadImm{ConstValue::boolean(true)}, Branch{true, sym("1_dowhile")}}),
            "    jump 1_dowhile         ; branch -> jump\n");
}

TEST(Peephole, CommentsGoAndReplacementsAreNotReexamined) {
  InstrList code = {Comment{"function"}, commented(EmptyLine{}, "parameter"), Label{sym("f")},
                             load(0), one(), op(Operator::Add), store(0), op(Operator::Add), store(0), EmptyLine{}};
  // The leading Comment and the commented EmptyLine print nothing. The iinc produced by the
  // rewrite is not combined with the add and store after it, which stay as they are.
  EXPECT_EQ(optimised(code), "f:\n    iinc_1 0               ; add -> inc\n    iadd\n    istore 0\n\n");
}

TEST(Peephole, CountsAtVerbosityTwo) {
  // Comments and labels are not counted: six instructions go in but only 4 to 1 is reported, and a
  // label plus a load counts as 1. verbose is set back to 1 for the tests that follow.
  args.verbose = 2;
  ::testing::internal::CaptureStderr();
  optimised({Comment{"c"}, load(0), one(), op(Operator::Add), store(0), Label{sym("l")}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "  Optimized 4 to 1 instructions (3 fewer)\n");
  ::testing::internal::CaptureStderr();
  optimised({Label{sym("l")}, load(0)});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "  Optimized 1 to 1 instructions (0 fewer)\n");
  args.verbose = 1;
}

}  // namespace
}  // namespace fern
