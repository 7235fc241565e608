// A scanner position: the file and line that line markers name, and byte
// offsets into the scanned text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types/symbol.h"

namespace fern {

struct Position {
  Symbol file;
  std::int64_t line = 1;
  std::size_t line_start = 0;  // offset of the line's first byte
  std::size_t offset = 0;
};

}  // namespace fern
