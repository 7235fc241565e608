#include "lsp/compile.h"

#include <exception>
#include <new>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#include "base/messages.h"
#include "main/pipeline.h"
#include "output/sink.h"
#include "phases/parse/lexer.h"
#include "phases/phases.h"
#include "base/errors.h"
#include "diag/diagnostics.h"
#include "base/input.h"
#include "base/names.h"

namespace fern::lsp {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string without_final_newline(std::string_view s) {
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return std::string(s);
}

// Reads a decimal number, perhaps negative, at text[at]; moves past it.
std::optional<std::int32_t> read_number(std::string_view text, std::size_t& at) {
  std::size_t i = at;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  std::int64_t value = 0;
  const std::size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < INT32_MAX) value = value * 10 + (text[i++] - '0');
  if (i == digits) return std::nullopt;
  at = i;
  value = std::min<std::int64_t>(value, INT32_MAX);
  return static_cast<std::int32_t>(negative ? -value : value);
}

// "line 3" or "lines 3-5" (with `word` "line"), at text[at]; moves past it.
bool read_span(std::string_view text, std::size_t& at, std::string_view word, std::int32_t& first, std::int32_t& last) {
  const std::string plural = std::string(word) + "s ";
  const std::string singular = std::string(word) + " ";
  if (text.substr(at, plural.size()) == plural) {
    at += plural.size();
    const auto a = read_number(text, at);
    if (!a || at >= text.size() || text[at] != '-') return false;
    ++at;
    const auto b = read_number(text, at);
    if (!b) return false;
    first = *a;
    last = *b;
    return true;
  }
  if (text.substr(at, singular.size()) != singular) return false;
  at += singular.size();
  const auto a = read_number(text, at);
  if (!a) return false;
  first = last = *a;
  return true;
}

// The heading of a located diagnostic, `File "a.fern", line 3, characters
// 5-7:` and its variants, read into m; false when the line is not one.
bool read_heading(std::string_view line, CompilerMessage& m) {
  constexpr std::string_view kStart = "File \"", kLine = "\", line";
  const std::size_t name_end = line.rfind(kLine);
  if (!starts_with(line, kStart) || name_end == std::string_view::npos || name_end < kStart.size()) return false;
  std::size_t at = name_end + 3;
  if (!read_span(line, at, "line", m.first_line, m.last_line) || line.substr(at, 2) != ", ") return false;
  at += 2;
  if (!read_span(line, at, "character", m.first_col, m.last_col) || line.substr(at) != ":") return false;
  m.file = std::string(line.substr(kStart.size(), name_end - kStart.size()));
  return true;
}

// A piece that fernc writes on standard error: a located diagnostic (its
// heading and message in one write), an unlocated one, or the excerpt of
// the source under a located one, which is left out (the editor shows the
// text itself, and the excerpt would come from the file on disk).
std::optional<CompilerMessage> message_of(const std::string& piece) {
  CompilerMessage m;
  const std::size_t heading_end = piece.find('\n');
  if (starts_with(piece, "File \"") && heading_end != std::string::npos &&
      read_heading(std::string_view(piece).substr(0, heading_end), m)) {
    m.text = without_final_newline(std::string_view(piece).substr(heading_end + 1));
  } else if (starts_with(piece, "Error: ") || starts_with(piece, "Warning: ") || starts_with(piece, "fernc: ")) {
    m.text = without_final_newline(piece);
  } else {
    return std::nullopt;
  }
  m.warning = starts_with(m.text, "Warning: ");
  return m;
}

// A message of the preprocessor, "a.fern:2:10: fatal error: ..." or
// "a.fern:2: error: ...", read into m; false for its other lines.
bool read_preprocessor_message(std::string_view line, CompilerMessage& m) {
  for (std::size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
    std::size_t at = colon + 1;
    const auto l = read_number(line, at);
    if (!l || at >= line.size() || line[at] != ':') continue;
    ++at;
    std::int32_t c = 1;
    if (const auto column = read_number(line, at)) {
      if (at >= line.size() || line[at] != ':') continue;
      ++at;
      c = *column;
    }
    if (at >= line.size() || line[at] != ' ') continue;
    m = {std::string(line.substr(0, colon)), *l, *l, c, c, line.find("warning:") != std::string_view::npos,
         std::string(line)};
    return true;
  }
  return false;
}

// What a terminal shows of a message: a carriage return goes back to the
// start of the line ("Error: \rPreviously declared here:").
std::string as_shown(const std::string& text) {
  if (text.find('\r') == std::string::npos) return text;
  std::string out, line;
  std::size_t column = 0;
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      out += line + '\n';
      line.clear();
      column = 0;
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  return out + line;
}

// The text as the preprocessor gets it: first a line marker that names the
// file, so that the preprocessor's messages and markers name it as they do
// when fernc reads the file itself.
std::string named(const Source& source) {
  std::string marker = "# 1 \"";
  for (const char c : source.file) {
    if (c == '"' || c == '\\') marker += '\\';
    marker += c;
  }
  return marker + "\"\n" + source.text;
}

// The preprocessor's own messages ("a.fern:2:10: fatal error: ..."), got
// by running it again when it failed: they go to its standard error. Its
// excerpts of the source are left out, as the compiler's are.
std::vector<CompilerMessage> preprocessor_messages(const std::string& text, const std::string& dir) {
  std::vector<CompilerMessage> out;
  CommandResult result;
  try {
    result = run_shell(load::preprocessor_command_in(dir) + " 2>&1 >/dev/null", &text, nullptr);
  } catch (const std::exception& e) {
    out.push_back({"", 0, 0, 0, 0, false, std::string("Error: ") + e.what()});
    return out;
  }
  std::string_view rest = result.output;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    CompilerMessage m;
    // The excerpt under a message, and "compilation terminated.", are left out.
    if (read_preprocessor_message(rest.substr(0, end), m)) out.push_back(std::move(m));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  if (out.empty()) out.push_back({"", 0, 0, 0, 0, false, "Error: the preprocessor failed"});
  return out;
}

// What the driver prints for a failure that is not a located error.
std::string failure_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ScanFailure& e) {
    return "fernc: " + message(Msg::LexingFailed, {e.what()});
  } catch (const std::bad_alloc&) {
    return "fernc: " + message(Msg::OutOfMemory);
  } catch (const std::exception& e) {
    return "fernc: " + message(Msg::InternalError, {e.what()});
  } catch (...) {
    return "fernc: " + message(Msg::UnknownInternalError);
  }
}

}  // namespace

bool needs_preprocessor(std::string_view text) {
  if (text.find("__") != std::string_view::npos || text.find("\\\n") != std::string_view::npos ||
      text.find("\\\r") != std::string_view::npos)
    return true;
  bool line_start = true;
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      line_start = true;
    } else if (line_start && c == '#') {
      return true;
    } else if (c != ' ' && c != '\t') {
      line_start = false;
    }
  }
  return false;
}

std::vector<CompilerMessage> compile_for_diagnostics(const Source& source) {
  std::vector<CompilerMessage> out;
  StderrDiversion diversion([&out](std::string_view piece) {
    if (auto m = message_of(as_shown(std::string(piece)))) out.push_back(std::move(*m));
  });
  // Without the preprocessor first when it would change nothing; but a
  // comment left open is the preprocessor's error in fernc, so then it runs.
  for (bool preprocess = needs_preprocessor(source.text);; preprocess = true) {
    out.clear();
    reset_fresh_counter();  // the names that messages may show are those of a fresh run
    try {
      Ir ir = preprocess ? Ir{load::preprocess_in(source.file, named(source), source.dir)}
                         : Ir{IrFileContent{source.file, source.text}};
      check_pipeline_on(std::move(ir));
    } catch (const FatalError& e) {
      if (preprocess && out.empty() && e.error().kind == Error::Kind::NoMsg) {
        const auto messages = preprocessor_messages(named(source), source.dir);
        out.insert(out.end(), messages.begin(), messages.end());
      }
      print_error(e.error());
    } catch (const ScanFailure&) {
      if (!preprocess) continue;
      out.push_back({"", 0, 0, 0, 0, false, failure_text(std::current_exception())});
    } catch (...) {
      out.push_back({"", 0, 0, 0, 0, false, failure_text(std::current_exception())});
    }
    break;
  }
  return out;
}

std::string loaded_text(const Source& source) {
  if (!needs_preprocessor(source.text)) return source.text;
  StderrDiversion quiet([](std::string_view) {});
  try {
    return load::preprocess_in(source.file, named(source), source.dir).text;
  } catch (...) {
    std::string blanked = source.text;
    bool line_start = true, in_directive = false;
    for (char& c : blanked) {
      if (c == '\n' || c == '\r') {
        line_start = true;
        in_directive = false;
        continue;
      }
      if (line_start && c == '#') in_directive = true;
      if (c != ' ' && c != '\t') line_start = false;
      if (in_directive) c = ' ';
    }
    return blanked;
  }
}

}  // namespace fern::lsp
