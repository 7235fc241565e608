// The parser: recursive descent with one token of look-ahead over the
// lexer's tokens, building the syntax tree with a location on every node.
#pragma once

#include <cstddef>

#include "phases/parse/lexer.h"
#include "tree/tree.h"

namespace fern {

// How deep a program may nest. Every later phase walks the tree
// recursively, so a deeper program is rejected here ("nesting too deep")
// instead of exhausting the stack. The limit is a budget of stack in units
// of what one level of a simple expression costs the phases: a statement
// inside another costs kStatementUnits, an operator, cast, index or call
// inside another costs by how much code the phases make of it.
struct NestingLimits {
  int units;      // nested statements and expressions together
  int functions;  // function definitions inside each other
};

inline constexpr int kStatementUnits = 8;

// Labels of nested functions join the names of all enclosing functions, so
// the output grows with the square of this depth.
inline constexpr int kMaxFunctionNesting = 5000;

// The limits for phases running on a stack of the given size.
NestingLimits nesting_limits(std::size_t stack_bytes);

// Parses the whole token stream into `tree` and returns the Program node.
// Throws SyntaxError at the first token that cannot continue a valid
// program ("syntax error") or at which a nesting limit is exceeded
// ("nesting too deep"); the lexer's errors pass through. Either way the
// lexer's current position is then just after that token.
tree::NodeId parse_program(Lexer& lexer, tree::Tree& tree, NestingLimits limits);

}  // namespace fern
