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

// The type a declaration gives its name (GlobalDec, GlobalDef, FunDec,
// FunDef, Param, VarDec; int for Dim and For) or a cast gives its value;
// InvalidNode for any other kind.
TypeId declared_type(const Tree& tree, NodeId n);

// The type of any node that has one: a declaration's or a cast's own, an
// expression's from type checking on (Expr and Arg report their inner
// node's); InvalidNode when there is none.
TypeId type_of(const Tree& tree, NodeId n);

// Structural equality of types; two arrays with dimensions are equal when
// their element types are and their dimensions have the same names.
bool types_equal(const Tree& tree, TypeId a, TypeId b);

// The node's location; Expr and Arg report their inner node's, and the
// kinds without annotations raise InvalidNode. None for a node that was
// made without one.
Loc locof(const Tree& tree, NodeId n);

}  // namespace fern::tree
