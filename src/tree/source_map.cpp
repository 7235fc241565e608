/*
 * Maps byte offsets to file, line and column. line_starts_ holds each line's first offset and
 * renumberings_ the line indexes where markers set file and line; position binary-searches both.
 */
#include "tree/source_map.h"

#include <algorithm>

namespace fern {

SourceMap::SourceMap(Symbol file) : line_starts_{0}, renumberings_{{0, file, 1}} {}

void SourceMap::line_marker(std::uint32_t offset, Symbol file, std::int64_t line) {
  // A marker at the start of a line renumbers that line rather than
  // starting another one.
  if (line_starts_.back() != offset) line_starts_.push_back(offset);
  const auto index = static_cast<std::uint32_t>(line_starts_.size() - 1);
  // Two markers for the same line keep only the later one.
  if (renumberings_.back().first_line_index == index) renumberings_.pop_back();
  renumberings_.push_back({index, file, line});
}

Position SourceMap::position(std::uint32_t offset) const {
  const auto line_it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset) - 1;
  const auto index = static_cast<std::uint32_t>(line_it - line_starts_.begin());
  const auto renumbering = std::upper_bound(renumberings_.begin(), renumberings_.end(), index,
                                            [](std::uint32_t i, const Renumbering& r) { return i < r.first_line_index; }) -
                           1;
  Position p;
  p.file = renumbering->file;
  p.line = renumbering->line + (index - renumbering->first_line_index);
  p.line_start = *line_it;
  p.offset = offset;
  return p;
}

namespace {

std::int32_t clamp_int(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

Loc loc_from_lexpos(const Position& start, const Position& end) {
  const auto column = [](const Position& p) {
    return static_cast<std::int64_t>(p.offset) - static_cast<std::int64_t>(p.line_start);
  };
  // The end offset is just past the last byte, so its zero-based distance is that byte's one-based
  // column: bytes 4 to 6 of a line starting at 0 give columns 5 to 7.
  Loc loc{start.file, clamp_int(start.line), clamp_int(end.line), clamp_int(column(start) + 1), clamp_int(column(end))};
  if (loc.first_line == loc.last_line && loc.last_col < loc.first_col) loc.last_col = loc.first_col;
  return loc;
}

Loc SourceMap::loc(Span span) const {
  if (span.is_none()) return noloc;
  return loc_from_lexpos(position(span.begin), position(span.end));
}

}  // namespace fern
