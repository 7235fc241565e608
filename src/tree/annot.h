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
// node's); InvalidNode when there is none. Inline below for the common
// case, an annotated expression; type_of_general does the rest.
TypeId type_of_general(const Tree& tree, NodeId n);

// Whether type_of of a node of this kind is its type annotation: not for
// declarations and casts (their declared type), nor for Expr and Arg (the
// type of the node inside).
constexpr bool type_is_annotation(NodeKind kind) {
  switch (kind) {
    case NodeKind::GlobalDec:
    case NodeKind::GlobalDef:
    case NodeKind::FunDec:
    case NodeKind::FunDef:
    case NodeKind::Param:
    case NodeKind::VarDec:
    case NodeKind::TypeCast:
    case NodeKind::Dim:
    case NodeKind::For:
    case NodeKind::Expr:
    case NodeKind::Arg: return false;
    default: return true;
  }
}

inline TypeId type_of(const Tree& tree, NodeId n) {
  if (type_is_annotation(tree.kind(n))) {
    if (const auto t = tree.type_annotation(n)) return *t;
  }
  return type_of_general(tree, n);
}

// Structural equality of types; two arrays with dimensions are equal when
// their element types are and their dimensions have the same names.
bool types_equal(const Tree& tree, TypeId a, TypeId b);

// The node's location; Expr and Arg report their inner node's, and the
// kinds without annotations raise InvalidNode. None for a node that was
// made without one.
Loc locof(const Tree& tree, NodeId n);

}  // namespace fern::tree
