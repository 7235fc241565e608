// The parse phase's pieces for tests and tools.
#pragma once

#include <string_view>

#include "phases/parse/lexer.h"
#include "phases/parse/parser.h"
#include "types/ast.h"
#include "types/ir.h"

namespace fern::parse {

// The flat tree copied into the pointer tree that the later phases still
// use, node for node.
const Program* to_pointer_tree(const IrTree& flat);

// The text parsed and copied into the pointer tree that the later phases
// still use. Throws SyntaxError (and ScanFailure) as parse_program does.
const Program* parse_to_pointer_tree(std::string_view text, Symbol name, NestingLimits limits);

}  // namespace fern::parse
