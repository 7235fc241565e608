// Checks linked code before it runs, so that the machine needs no checks
// of its own for the operand stack: every instruction is reached from one
// function only, with one operand-stack depth, never popping what its
// function did not push, and every local index lies inside the frame.
#pragma once

#include "program.h"

namespace fernvm {

// Fills in each function's result count and deepest operand stack;
// throws LoadError at the first instruction that breaks a rule.
void verify(Program& program);

}  // namespace fernvm
