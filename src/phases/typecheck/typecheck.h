// Type checking: every expression of the desugared tree gets its type in
// the tree's type table, and conditions, assignments, calls and returns are checked.
#pragma once

#include "tree/tree.h"
#include "base/errors.h"

namespace fern::typecheck {

// Checks a subtree (normally the Program): every expression gets its type
// in the tree's type table. Prints the "division by zero" warnings as it
// meets them; the errors are returned in the order found, not printed.
ErrorList typecheck(tree::Tree& tree, tree::NodeId n);

}  // namespace fern::typecheck
