// Frees the generations of the tree that no representation uses any more.
#pragma once

#include "types/ast.h"

namespace fern {

// Copies the program, with everything it refers to, into a fresh generation
// and releases the previous one. A use's reference to a function or loop
// declaration that is not the one in the tree (context analysis binds calls
// to the function as it was collected, before its body was analysed) is
// copied as that declaration without its body: a use only ever reads a
// declaration's name, type, parameters and annotations.
const Program* compact(const Program* root);

}  // namespace fern
