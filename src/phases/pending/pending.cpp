// Phases that are not built yet: a run that reaches one stops with a
// one-line message and status 2.
#include "phases/phases.h"
#include "types/error.h"

namespace fern {
namespace constprop { Ir phase(Ir) { throw NotImplemented("constant propagation"); } }
namespace unroll { Ir phase(Ir) { throw NotImplemented("loop unrolling"); } }
namespace peephole { Ir phase(Ir) { throw NotImplemented("peephole optimisation"); } }
}  // namespace fern
