// Names and kinds of the flat tree's nodes as text.
#pragma once

#include <string_view>

#include "tree/tree.h"

namespace fern::tree {

std::string_view kind_name(NodeKind kind);

// The name a declaration introduces: GlobalDec, GlobalDef, FunDec, FunDef,
// Param, VarDec, Dim or For; InvalidNode for any other kind.
Symbol nameof(const Tree& tree, NodeId declaration);

}  // namespace fern::tree
