// The assembly printer: instruction lists as the stack machine's text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ir/instr.h"

namespace fern {

// The text of one instruction, without a line end. Comments depend on the
// verbosity at the time of printing.
// The tree is the one whose nodes the comments quote.
std::string instr2str(const Instr& i, const tree::Tree& tree);

// The whole text: every line in order, with the pseudo-instructions (lines
// starting with '.') gathered at the end, grouped by kind.
LargeString assembly_text(const InstrList& instrs, const tree::Tree& tree);

// The same text handed to `write` in pieces of whole lines, about
// kAssemblyPiece bytes each, so that it is never held whole.
inline constexpr std::size_t kAssemblyPiece = std::size_t{1} << 20;
using AssemblyWriter = std::function<void(std::string_view)>;
void write_assembly(const InstrList& instrs, const tree::Tree& tree, const AssemblyWriter& write);

// A float as a constant definition writes it: as the source printer does
// when that reads back as the same number, else with as many digits (up to
// 17) as it takes to read back exactly.
std::string exact_float_text(double x);

}  // namespace fern
