// Type checking: every expression of the desugared tree gets its type as a
// TypeAnnot, and conditions, assignments, calls and returns are checked.
#pragma once

#include "tree/tree.h"
#include "types/ast.h"
#include "types/error.h"

namespace fern::typecheck {

struct Result {
  const Node* node;    // the tree with a TypeAnnot on every expression
  ErrorList errors;    // in the order found; empty when the tree is well typed
};

// Checks a subtree (normally the Program). Prints the "division by zero"
// warnings as it meets them; the errors are returned, not printed.
Result typecheck(const Node* n);

// The same on the flat tree: every expression gets its type in the tree's
// type table.
ErrorList typecheck(tree::Tree& tree, tree::NodeId n);

}  // namespace fern::typecheck
