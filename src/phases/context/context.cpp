// The context phase: context analysis of the parsed program, with fresh
// names for shadowing variables and loop variables.
#include "phases/context/context.h"

#include "phases/phases.h"

namespace fern::context {

Ir phase(Ir ir) {
  IrTree& flat = tree_input(ir, "context");
  analyse(flat.tree, flat.root);
  return ir;
}

}  // namespace fern::context
