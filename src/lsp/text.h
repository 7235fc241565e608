// A document's text as the protocol sees it: lines, and positions counted
// in UTF-16 code units, converted to and from byte offsets; and the file
// URIs that name documents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fern::lsp {

// A position of the protocol: line from 0, character in UTF-16 code units.
struct TextPosition {
  std::int64_t line = 0;
  std::int64_t character = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

struct TextRange {
  TextPosition start;
  TextPosition end;
};

// The line starts of a text. Line breaks are "\n", "\r\n" and "\r", as for
// the compiler's scanner and for the protocol.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);

  std::size_t line_count() const { return starts_.size(); }
  // The line's bytes without its line break; empty past the last line.
  std::string_view line(std::size_t n) const;

  // The byte offset of a position; a character past the end of its line
  // means the end of the line. None for a line past the last or a negative
  // position.
  std::optional<std::uint32_t> offset(const TextPosition& p) const;

  // The position of a byte offset (clamped to the text).
  TextPosition position(std::uint32_t offset) const;

  // The UTF-16 column of a byte column (from 0) of a line.
  std::int64_t utf16_column(std::size_t line, std::size_t byte_column) const;

 private:
  std::string_view text_;
  std::vector<std::uint32_t> starts_;
};

// Applies a change of the protocol (a range replaced by new text) to a
// text; false when the range lies outside it.
bool apply_change(std::string& text, const TextRange& range, std::string_view replacement);

// A file URI to a path ("file:///a%20b" to "/a b"); empty for other schemes.
std::string uri_to_path(std::string_view uri);
std::string path_to_uri(std::string_view path);

// The directory part of a path ("." when there is none).
std::string directory_of(std::string_view path);

}  // namespace fern::lsp
