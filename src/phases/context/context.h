// Context analysis: binds every use of a name to its declaration, annotates
// nesting depths, and gives shadowing variables and loop variables unique
// names. Desugaring runs it again, with renaming off, to bind the uses it
// made by name.
#pragma once

#include "tree/tree.h"

namespace fern::context {

// Analyses a whole program in place. Reports every error found (then the
// run stops with status 1). With `renaming` off, a tree that passed the
// analysis once keeps its names, and every use is bound again by name to
// the declaration in scope.
void analyse(tree::Tree& tree, tree::NodeId program, bool renaming);

}  // namespace fern::context
