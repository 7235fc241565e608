/*
 * Hands a tree phase its flat tree, or throws InvalidInput naming it.
 */
#include "phases/phases.h"
#include "base/errors.h"

namespace fern {

IrTree& tree_input(Ir& ir, const char* phase) {
  auto* flat = std::get_if<IrTree>(&ir);
  if (flat == nullptr) throw InvalidInput(phase);
  return *flat;
}

}  // namespace fern
