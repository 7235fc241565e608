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

// The name of a document that is no file (an editor's new buffer).
inline constexpr std::string_view kUnnamedDocument = "<stdin>";

// Whether the text needs the preprocessor: a line that starts with `#`
// (after blanks), a line continued with a backslash, or a name that may
// be a predefined macro (`__LINE__`). Otherwise the preprocessor would
// give back the text as it is, and a process is saved on every change.
bool needs_preprocessor(std::string_view text);

// One diagnostic. Lines and columns are those of the compiler (from 1, the
// last column included), in `file`; without location all are 0.
struct CompilerMessage {
  std::string file;
  std::int32_t first_line = 0, last_line = 0, first_col = 0, last_col = 0;
  bool warning = false;
  std::string text;  // "Error: ..." or "Warning: ...", as fernc prints it
};

// The text of a document, the file it is (its path, or kUnnamedDocument)
// and the directory where its includes are found.
struct Source {
  const std::string& text;
  const std::string& file;
  const std::string& dir;
};

// Runs every phase of fernc on the text, as fernc runs them on the file,
// without writing anything; returns its diagnostics in the order fernc
// prints them. Must run on a thread with a stack of pipeline_stack_bytes.
std::vector<CompilerMessage> compile_for_diagnostics(const Source& source);

// The text the parser reads: the preprocessor's output, or the text itself
// when it needs none. When the preprocessor fails, the text with its
// directive lines blanked, so that the rest can still be analysed.
std::string loaded_text(const Source& source);

}  // namespace fern::lsp
