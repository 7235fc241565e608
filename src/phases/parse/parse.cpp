// The parse phase: the text of the load phase to the syntax tree
// (tree/tree.h), on which every later phase works. Lexical and syntax
// errors become located fatal errors here.
#include <cstdint>
#include <limits>
#include <new>
#include <variant>
#include <vector>

#include "globals/stack.h"
#include "phases/parse/parse.h"
#include "tree/annot.h"
#include "phases/phases.h"
#include "base/errors.h"
#include "diag/diagnostics.h"

namespace fern::parse {
namespace {

namespace t = tree;

// An error is detected just after the offending token (or byte), so one
// column back is its last character. At the end of the input that is the
// last byte of the last line, or column 0 after a final line break.
Loc error_loc(const t::Tree& tree, const Lexer& lexer) {
  const Position at = tree.source().position(lexer.current());
  Loc loc = loc_from_lexpos(at, at);
  loc.first_col -= 1;
  loc.last_col -= 1;
  return loc;
}

// Parses the text; `on_error` turns a syntax error into what to throw.
template <class OnError>
IrTree parse_text(std::string_view text, Symbol name, NestingLimits limits, OnError on_error) {
  // Offsets are 32-bit: a larger text could not be held anyway.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  IrTree out{t::Tree{SourceMap(name)}, t::kNoNode};
  // Programs have about one node for every six bytes of text.
  out.tree.reserve(text.size() / 6 + 16);
  Lexer lexer(text, out.tree.source());
  try {
    out.root = parse_program(lexer, out.tree, limits);
  } catch (const SyntaxError& e) {
    on_error(out.tree, lexer, e);
  }
  return out;
}

}  // namespace

Ir phase(Ir ir) {
  const auto* content = std::get_if<IrFileContent>(&ir);
  if (content == nullptr) throw InvalidInput("parse");
  // A block comment left open is not caught here: it is a ScanFailure, not a
  // located error.
  auto located = [](const t::Tree& tree, const Lexer& lexer, const SyntaxError& e) {
    throw FatalError(Error::loc_msg(error_loc(tree, lexer), e.what()));
  };
  return parse_text(content->text, Symbol::intern(content->name), nesting_limits(pipeline_stack_bytes), located);
}

}  // namespace fern::parse
