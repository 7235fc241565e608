// The parser: recursive descent with one token of look-ahead over the
// lexer's tokens, building the syntax tree with a location on every node.
#pragma once

#include "lexer/lexer.h"
#include "types/ast.h"

namespace fern {

// The deepest the parser recurses, and the tallest expression tree it
// builds. Every later phase walks the tree recursively, so a deeper program
// is rejected here ("nesting too deep") instead of exhausting the stack.
inline constexpr int kMaxNesting = 200000;

// Parses the whole token stream. Throws SyntaxError at the first token that
// cannot continue a valid program ("syntax error") or at which the nesting
// limit is exceeded ("nesting too deep"); the lexer's errors pass through.
// Either way the lexer's current position is then just after that token.
const Program* parse_program(Lexer& lexer);

}  // namespace fern
