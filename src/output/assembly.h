// The assembly printer: instruction lists as the stack machine's text.
#pragma once

#include <string>
#include <vector>

#include "ir/instr.h"

namespace fern {

// The text of one instruction, without a line end. Comments depend on the
// verbosity at the time of printing.
// The tree is the one whose nodes the comments quote.
std::string instr2str(const Instr& i, const tree::Tree& tree);

// The whole text: every line in order, with the pseudo-instructions (lines
// starting with '.') gathered at the end, grouped by kind.
std::string assembly_text(const std::vector<Instr>& instrs, const tree::Tree& tree);

// A float as a constant definition writes it: as the source printer does
// when that reads back as the same number, else with as many digits (up to
// 17) as it takes to read back exactly.
std::string exact_float_text(double x);

}  // namespace fern
