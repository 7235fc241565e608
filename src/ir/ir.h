// The representation that the pipeline hands from phase to phase.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "tree/tree.h"
#include "ir/instr.h"

namespace fern {

struct IrEmpty {};

struct IrFileContent {
  std::string name;  // display name: the input file, or "<stdin>"
  std::string text;  // the bytes exactly as read
};

// The flat tree (tree/tree.h), which the phases move to one by one.
struct IrTree {
  tree::Tree tree;
  tree::NodeId root;
};

// The instructions, and the tree whose nodes their comments quote.
struct IrAssembly {
  InstrList instrs;
  tree::Tree tree;
};

using Ir = std::variant<IrEmpty, IrFileContent, IrTree, IrAssembly>;

}  // namespace fern
