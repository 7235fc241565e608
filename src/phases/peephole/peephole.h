// The peephole optimisation of a stretch of code: the whole program's, or
// one top-level declaration's.
#pragma once

#include "ir/instr.h"

namespace fern::peephole {

// Drops the comments and replaces the short sequences that have cheaper
// forms, in place.
void optimise(InstrList& code);

}  // namespace fern::peephole
