// The parse phase: the text of the load phase to the syntax tree. Lexical
// and syntax errors become located fatal errors here.
#include <variant>

#include "globals/stack.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "phases/phases.h"
#include "types/error.h"
#include "util/diag.h"

namespace fern::parse {
namespace {

// The lexer's current position as a one-column location.
Loc get_loc(const Lexer& lexer) { return loc_from_lexpos(lexer.current(), lexer.current()); }

Loc shift_loc(Loc loc, std::int32_t line_shift, std::int32_t column_shift) {
  loc.first_line += line_shift;
  loc.last_line += line_shift;
  loc.first_col += column_shift;
  loc.last_col += column_shift;
  return loc;
}

// An error is detected just after the offending token (or byte), so one
// column back is its last character. At the end of the input that is the
// last byte of the last line, or column 0 after a final line break.
Loc shift_back(const Lexer& lexer) { return shift_loc(get_loc(lexer), 0, -1); }

// A block comment left open is not caught here: it is a ScanFailure, not a
// located error.
const Program* parse_with_error(Lexer& lexer) {
  try {
    return parse_program(lexer, nesting_limits(pipeline_stack_bytes));
  } catch (const SyntaxError& e) {
    throw FatalError(Error::loc_msg(shift_back(lexer), e.what()));
  }
}

}  // namespace

Ir phase(Ir ir) {
  const auto* content = std::get_if<IrFileContent>(&ir);
  if (content == nullptr) throw InvalidInput("parse");
  Lexer lexer(content->text, Symbol::intern(content->name));
  return IrAst{parse_with_error(lexer)};
}

}  // namespace fern::parse
