// The parser: recursive descent with one token of look-ahead over the
// lexer's tokens, building the syntax tree with a location on every node.
#pragma once

#include "phases/parse/lexer.h"
#include "phases/parse/nesting.h"
#include "tree/tree.h"

namespace fern {

// Parses the whole token stream into `tree` and returns the Program node.
// Throws SyntaxError at the first token that cannot continue a valid
// program ("syntax error") or at which a nesting limit is exceeded
// ("nesting too deep"); the lexer's errors pass through. Either way the
// lexer's current position is then just after that token.
tree::NodeId parse_program(Lexer& lexer, tree::Tree& tree, NestingLimits limits);

}  // namespace fern
