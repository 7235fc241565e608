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

// Whether a copy is worth its cost: once the generation has grown by a
// quarter beyond what it held when all of it was live (after the last copy,
// or as noted with note_generation_live), a copy frees at least that much;
// below that, it would copy the whole tree to free little.
bool worth_compacting();
void note_generation_live();

}  // namespace fern
