// Placeholder: context analysis is being built.
#include "phases/context/context.h"
#include "phases/phases.h"
#include "types/error.h"

namespace fern::context {
const Program* analyse(bool, const Program*) { throw NotImplemented("context analysis"); }
Ir phase(Ir) { throw NotImplemented("context analysis"); }
}  // namespace fern::context
