// Placeholder until desugaring is built.
#include "phases/phases.h"
#include "types/error.h"

namespace fern::desug {
Ir phase(Ir) { throw NotImplemented("desugaring"); }
}  // namespace fern::desug
