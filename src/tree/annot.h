// What can be asked of any node: its kind as text, the name it declares,
// where it is.
#pragma once

#include <string_view>

#include "tree/tree.h"

namespace fern::tree {

std::string_view kind_name(NodeKind kind);

// The name a declaration introduces: GlobalDec, GlobalDef, FunDec, FunDef,
// Param, VarDec, Dim or For; InvalidNode for any other kind.
Symbol nameof(const Tree& tree, NodeId declaration);

// The node's location; Expr and Arg report their inner node's, and the
// kinds without annotations raise InvalidNode. None for a node that was
// made without one.
Loc locof(const Tree& tree, NodeId n);

}  // namespace fern::tree
