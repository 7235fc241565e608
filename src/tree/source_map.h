// Where each byte of the loaded text came from. Nodes and tokens keep byte
// offsets only; the file, line and column that diagnostics and line-based
// tools show are worked out here when they are printed.
#pragma once

#include <cstdint>
#include <vector>

#include "base/memory.h"

#include "base/position.h"
#include "base/symbol.h"

namespace fern {

// A stretch of the loaded text: from the offset of its first byte to the
// offset just after its last. The empty span stands for "no location".
struct Span {
  std::uint32_t begin = kNone;
  std::uint32_t end = kNone;

  static constexpr std::uint32_t kNone = UINT32_MAX;
  bool is_none() const { return begin == kNone; }
  friend bool operator==(Span, Span) = default;
};

// The location of the text between two scanner positions (the end just
// after the last byte): the last column is that of the last byte, and an
// empty span on one line is one column wide.
Loc loc_from_lexpos(const Position& start, const Position& end);

class SourceMap {
 public:
  // The text starts at line 1 of `file`.
  explicit SourceMap(Symbol file = {});

  // A line break ends before `offset`: the next line starts there.
  void line_break(std::uint32_t offset) { line_starts_.push_back(offset); }
  // A line marker ends before `offset`: the line starting there is line
  // `line` of `file`.
  void line_marker(std::uint32_t offset, Symbol file, std::int64_t line);

  // The scanner position at an offset: its file, line and line start.
  Position position(std::uint32_t offset) const;

  // The location of a span: the file and line of its start, the line of
  // its end, and the columns of its first and last byte. None for the
  // empty span.
  Loc loc(Span span) const;

 private:
  struct Renumbering {
    std::uint32_t first_line_index;  // index into line_starts_
    Symbol file;
    std::int64_t line;
  };
  LargeArray<std::uint32_t> line_starts_;   // ascending, the first is 0
  std::vector<Renumbering> renumberings_;   // ascending, the first at line index 0
};

}  // namespace fern
