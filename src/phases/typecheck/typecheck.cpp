// Placeholder until type checking is built.
#include "phases/phases.h"
#include "types/error.h"

namespace fern::typecheck {
Ir phase(Ir) { throw NotImplemented("type checking"); }
}  // namespace fern::typecheck
