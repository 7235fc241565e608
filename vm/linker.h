// Links modules into one program: resolves labels, constants, globals,
// imports and exports, and checks the code before it runs.
#pragma once

#include <vector>

#include "program.h"

namespace fernvm {

// Throws LoadError naming the file and line of the first problem.
Program link(std::vector<Module> modules);

}  // namespace fernvm
