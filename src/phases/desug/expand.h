// The two desugaring passes that expand statements into loops and element
// assignments: whole-array assignments and counted for loops.
#pragma once

#include <unordered_map>

#include "types/ast.h"

namespace fern::desug {

// Array definitions whose dimension expressions became dimension variables,
// keyed by the declaration node that context analysis bound the uses to. An
// assignment written after the definition still refers to the old node, whose
// type holds the size expressions rather than the dimension variables.
using RebuiltArrays = std::unordered_map<const Node*, const Node*>;

// Expands every assignment to a whole array: an array constant into one
// assignment per element, any other value into loops that fill every element.
// Raises FatalError for a constant nested unlike the array and for a
// whole-array assignment to something that is not an array definition.
const Node* array_init(const RebuiltArrays& rebuilt, const Node* n);

// Turns every counted loop into a while loop over explicit counter, bound and
// step variables, declared and initialised in front of it.
const Node* for_to_while(const Node* n);

}  // namespace fern::desug
