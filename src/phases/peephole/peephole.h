// The peephole optimisation of a stretch of code: the whole program's, or
// one top-level declaration's.
#pragma once

#include <cstddef>
#include <span>

#include "ir/instr.h"

namespace fern::peephole {

// Drops the comments and replaces the short sequences that have cheaper
// forms, in place: the optimised code is the front of the span, of the
// length returned.
std::size_t optimise_in_place(std::span<Instr> code);

// The same for a whole list, which keeps the optimised code only.
void optimise(InstrList& code);

}  // namespace fern::peephole
