// The representation that the pipeline hands from phase to phase.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "types/ast.h"
#include "types/instr.h"

namespace fern {

struct IrEmpty {};

struct IrFileContent {
  std::string name;  // display name: the input file, or "<stdin>"
  std::string text;  // the bytes exactly as read
};

struct IrAst {
  const Program* root;
};

struct IrAssembly {
  std::vector<Instr> instrs;
};

using Ir = std::variant<IrEmpty, IrFileContent, IrAst, IrAssembly>;

}  // namespace fern
