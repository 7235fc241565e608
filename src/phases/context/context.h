// Context analysis: binds every use of a name to its declaration, annotates
// nesting depths, and gives shadowing variables and loop variables unique
// names. Later phases re-run it, with renaming off, to re-bind the uses of a
// tree whose declarations they rebuilt.
#pragma once

#include "tree/tree.h"
#include "types/ast.h"

namespace fern::context {

// Analyses a whole program. Reports every error found (then the run stops
// with status 1) and returns the analysed program. With `renaming` off, a
// tree that passed the analysis once keeps its names, and every use is
// re-bound by name to the rebuilt declaration in scope.
const Program* analyse(bool renaming, const Program* root);

// The same on the flat tree, in place.
void analyse(tree::Tree& tree, tree::NodeId program, bool renaming);

}  // namespace fern::context
