// The compiler run in process on a document's unsaved text: its
// diagnostics exactly as fernc prints them, and the text that its phases
// read (through the preprocessor when the document has a directive).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fern::lsp {

// The file name that the compiler's locations give the document itself:
// its text reaches the preprocessor on standard input.
inline constexpr std::string_view kDocumentFile = "<stdin>";

// Whether a line of the text starts with `#` (after blanks): only then is
// the preprocessor run, since without a directive it would only strip
// nothing and cost a process.
bool has_directive(std::string_view text);

// One diagnostic. Lines and columns are those of the compiler (from 1, the
// last column included), in `file`; without location all are 0.
struct CompilerMessage {
  std::string file;
  std::int32_t first_line = 0, last_line = 0, first_col = 0, last_col = 0;
  bool warning = false;
  std::string text;  // "Error: ..." or "Warning: ...", as fernc prints it
};

// Runs every phase of fernc on the text, as fernc runs them on a file in
// directory `dir`, without writing anything; returns its diagnostics in
// the order fernc prints them. Must run on a thread with a stack of
// pipeline_stack_bytes.
std::vector<CompilerMessage> compile_for_diagnostics(const std::string& text, const std::string& dir);

// The text the parser reads: the preprocessor's output, or the text itself
// when it has no directive. When the preprocessor fails, the text with its
// directive lines blanked, so that the rest can still be analysed.
std::string loaded_text(const std::string& text, const std::string& dir);

// Drops the memory of the trees of a finished run.
void release_compiler_memory();

}  // namespace fern::lsp
