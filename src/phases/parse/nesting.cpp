/*
 * Turns a stack size into nesting limits: stack units, plus a function depth capped at
 * kMaxFunctionNesting.
 */
#include "phases/parse/nesting.h"

#include <algorithm>

namespace fern {

NestingLimits nesting_limits(std::size_t stack_bytes) {
  // Capping at 2^30 keeps the int cast in range; e.g. 4 GiB / 2 KiB gives 2,097,152 units, hence
  // 5000 functions.
  const auto units = static_cast<int>(std::min<std::size_t>(stack_bytes / kStackPerUnit, std::size_t{1} << 30));
  return {units, std::min(kMaxFunctionNesting, units / kStatementUnits)};
}

}  // namespace fern
