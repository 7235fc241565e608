// The two desugaring passes that expand statements into loops and element
// assignments: whole-array assignments and counted for loops.
#pragma once

#include "tree/tree.h"

namespace fern::desug {

// Expands an assignment without indices when it is to a whole array: an
// array constant into one assignment per element, any other value into
// loops that fill every element; returns any other assignment itself.
// Raises FatalError for a constant nested unlike the array and for a
// whole-array assignment to something that is not an array definition.
tree::NodeId array_init(tree::Tree& tree, tree::NodeId let);

// Turns every counted loop below n into a while loop over explicit
// counter, bound and step variables, declared and initialised in front of
// it. The counter is the variable of the loop (Tree::variable_of).
tree::NodeId for_to_while(tree::Tree& tree, tree::NodeId n);

}  // namespace fern::desug
