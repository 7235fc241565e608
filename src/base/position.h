// Places in the source: a scanner position (the file and line that line
// markers name, and byte offsets into the scanned text), and the location
// in lines and columns that diagnostics print.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/symbol.h"

namespace fern {

struct Position {
  Symbol file;
  std::int64_t line = 1;
  std::size_t line_start = 0;  // offset of the line's first byte
  std::size_t offset = 0;
};

// A source span: lines count from 1, columns from 1, the last column is
// inclusive. The empty location (no file, all zero) is what a node without a
// location reports.
struct Loc {
  Symbol file;
  std::int32_t first_line = 0;
  std::int32_t last_line = 0;
  std::int32_t first_col = 0;
  std::int32_t last_col = 0;

  bool is_none() const { return file.empty() && first_line == 0 && last_line == 0 && first_col == 0 && last_col == 0; }
  friend bool operator==(const Loc&, const Loc&) = default;
};

inline constexpr Loc noloc{};

}  // namespace fern
