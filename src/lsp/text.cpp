/*
 * Converts protocol positions (line, UTF-16 column) to and from byte offsets of UTF-8 text,
 * applies ranged edits, and maps file URIs to paths and back. LineIndex records each line's start
 * offset once. offset walks a line's UTF-8 sequences, counting two units for a four-byte sequence
 * and one otherwise. position finds the line by binary search and then counts units the same way.
 * LineIndex keeps a view of the text, so that text must outlive it unchanged.
 */
#include "lsp/text.h"

#include <algorithm>

namespace fern::lsp {
namespace {

// The number of bytes of the UTF-8 sequence that starts with `lead`; a
// stray continuation byte counts as one.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

LineIndex::LineIndex(std::string_view text) : text_(text) {
  starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "\r\n" pair is stepped to its "\n" so it makes one break, not two: "a\r\nb" gives starts 0
    // and 3.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') starts_.push_back(static_cast<std::uint32_t>(i + 1));
  }
}

std::string_view LineIndex::line(std::size_t n) const {
  if (n >= starts_.size()) return {};
  std::size_t end = starts_[n];
  while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
  return text_.substr(starts_[n], end - starts_[n]);
}

std::optional<std::uint32_t> LineIndex::offset(const TextPosition& p) const {
  if (p.line < 0 || p.character < 0 || static_cast<std::uint64_t>(p.line) >= starts_.size()) return std::nullopt;
  const auto n = static_cast<std::size_t>(p.line);
  const std::string_view text = line(n);
  std::size_t byte = 0;
  std::int64_t units = 0;
  // A character past the line's end stops at the line's end; one that falls inside a four-byte
  // sequence lands after the whole sequence.
  while (byte < text.size() && units < p.character) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(text[byte]));
    units += length == 4 ? 2 : 1;
    // Clamping keeps a sequence cut short at the line's end from running past it.
    byte = std::min(text.size(), byte + length);
  }
  return static_cast<std::uint32_t>(starts_[n] + byte);
}

TextPosition LineIndex::position(std::uint32_t offset) const {
  offset = std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(text_.size()));
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const auto n = static_cast<std::size_t>(it - starts_.begin() - 1);
  return {static_cast<std::int64_t>(n), utf16_column(n, offset - starts_[n])};
}

std::int64_t LineIndex::utf16_column(std::size_t n, std::size_t byte_column) const {
  const std::string_view text = line(n);
  std::int64_t units = 0;
  for (std::size_t byte = 0; byte < byte_column;) {
    // Line-break bytes count one unit each: offset 2 in "a\r\nb" gives column 2.
    if (byte >= text.size()) {  // past the line's end: one unit per byte
      units += static_cast<std::int64_t>(byte_column - byte);
      break;
    }
    const std::size_t length = sequence_length(static_cast<unsigned char>(text[byte]));
    units += length == 4 ? 2 : 1;
    byte += length;
  }
  return units;
}

bool apply_change(std::string& text, const TextRange& range, std::string_view replacement) {
  const LineIndex lines(text);
  const auto begin = lines.offset(range.start);
  const auto end = lines.offset(range.end);
  // Either end off the text, or a start after the end, leaves the text unchanged.
  if (!begin || !end || *end < *begin) return false;
  text.replace(*begin, *end - *begin, replacement);
  return true;
}

std::string uri_to_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme) return {};
  uri.remove_prefix(kScheme.size());
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded; "%2" or "%zz" is kept as written.
    if (uri[i] == '%' && i + 2 < uri.size() && hex_value(uri[i + 1]) >= 0 && hex_value(uri[i + 2]) >= 0) {
      path += static_cast<char>(hex_value(uri[i + 1]) * 16 + hex_value(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

std::string path_to_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    // Every other byte, including each byte of a multi-byte character, becomes %XX in uppercase
    // hex: a space gives "%20".
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[u >> 4];
      uri += kHex[u & 15];
    }
  }
  return uri;
}

std::string directory_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // "a" gives "." and "/a" gives "/".
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace fern::lsp
