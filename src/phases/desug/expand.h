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
// it. The loop's node becomes the counter's declaration, so that the uses
// of the loop's name are the counter's uses as they stand.
tree::NodeId for_to_while(tree::Tree& tree, tree::NodeId n);

// The declarations and uses that desugaring makes lie in the function of
// the node they stand for or beside: n gets the depth of `like`, when it
// has one.
void take_depth(tree::Tree& tree, tree::NodeId n, tree::NodeId like);

}  // namespace fern::desug
