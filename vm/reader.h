// Reads the text of one assembly file into a module.
#pragma once

#include <string>
#include <string_view>

#include "program.h"

namespace fernvm {

// Throws LoadError naming the file and line of the first malformed line.
Module read_module(std::string file, std::string_view text);

}  // namespace fernvm
