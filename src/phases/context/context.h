// Context analysis: binds every use of a name to its declaration, annotates
// nesting depths, and gives shadowing variables and loop variables unique
// names.
#pragma once

#include "tree/tree.h"

namespace fern::context {

// Analyses a whole parsed program in place. Reports every error found
// (then the run stops with status 1).
void analyse(tree::Tree& tree, tree::NodeId program);

}  // namespace fern::context
