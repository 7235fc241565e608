/*
 * Answers what any pass may ask of a node in the flat tree: its kind's name, the name and type a
 * declaration introduces, an expression's type, structural type equality and source location. Expr
 * and Arg wrappers are looked through by inner, so types and locations come from the wrapped node.
 * Kinds that cannot answer raise InvalidNode naming the kind.
 */
#include "tree/annot.h"

#include <string>

#include "base/errors.h"

namespace fern::tree {

// One case per kind from node_kinds.def; "?" only for a value outside the enum.
std::string_view kind_name(NodeKind kind) {
  switch (kind) {
#define FERN_NODE(K, ...) \
  case NodeKind::K:       \
    return #K;
#include "tree/node_kinds.def"
  }
  return "?";
}

Symbol nameof(const Tree& tree, NodeId n) {
  switch (tree.kind(n)) {
    case NodeKind::GlobalDec: return tree.get<GlobalDec>(n).name;
    case NodeKind::GlobalDef: return tree.get<GlobalDef>(n).name;
    case NodeKind::FunDec: return tree.get<FunDec>(n).name;
    case NodeKind::FunDef: return tree.get<FunDef>(n).name;
    case NodeKind::Param: return tree.get<Param>(n).name;
    case NodeKind::VarDec: return tree.get<VarDec>(n).name;
    case NodeKind::Dim: return tree.get<Dim>(n).name;
    case NodeKind::For: return tree.get<For>(n).name;
    default: throw InvalidNode("no name on " + std::string(kind_name(tree.kind(n))));
  }
}

TypeId declared_type(const Tree& tree, NodeId n) {
  switch (tree.kind(n)) {
    case NodeKind::GlobalDec: return tree.get<GlobalDec>(n).type;
    case NodeKind::GlobalDef: return tree.get<GlobalDef>(n).type;
    case NodeKind::FunDec: return tree.get<FunDec>(n).type;
    case NodeKind::FunDef: return tree.get<FunDef>(n).type;
    case NodeKind::Param: return tree.get<Param>(n).type;
    case NodeKind::VarDec: return tree.get<VarDec>(n).type;
    case NodeKind::TypeCast: return tree.get<TypeCast>(n).type;
    case NodeKind::Dim:
    // A dimension and a loop variable are int and store no type.
    case NodeKind::For: return kIntType;
    default: throw InvalidNode("no declared type on " + std::string(kind_name(tree.kind(n))));
  }
}

namespace {

// Peels any number of nested Expr and Arg, e.g. Arg around Expr around x gives x.
NodeId inner(const Tree& tree, NodeId n) {
  for (;;) {
    if (const auto* e = tree.try_get<Expr>(n)) {
      n = e->expr;
    } else if (const auto* a = tree.try_get<Arg>(n)) {
      n = a->expr;
    } else {
      return n;
    }
  }
}

}  // namespace

TypeId type_of_general(const Tree& tree, NodeId n) {
  const NodeKind kind = tree.kind(n);
  const bool looks_inside = kind == NodeKind::Expr || kind == NodeKind::Arg;
  // Declarations and casts answer from their declared type; the rest read the unwrapped node's
  // type annotation, present only after type checking.
  if (!type_is_annotation(kind) && !looks_inside) return declared_type(tree, n);
  if (const auto t = tree.type_annotation(inner(tree, n))) return *t;
  throw InvalidNode("missing type on " + std::string(kind_name(tree.kind(n))));
}

bool types_equal(const Tree& tree, TypeId a, TypeId b) {
  // Scalar kinds are equal by kind alone; arrays compare element types recursively, and ArrayDims
  // also dimension count and names, so int[n] and int[m] differ.
  if (a == b) return true;
  const TypeInfo& x = tree.type(a);
  const TypeInfo& y = tree.type(b);
  if (x.kind != y.kind) return false;
  switch (x.kind) {
    case TypeKind::Array: return types_equal(tree, x.base, y.base);
    case TypeKind::ArrayDims: {
      if (!types_equal(tree, x.base, y.base) || tree.size(x.dims) != tree.size(y.dims)) return false;
      for (std::size_t i = 0; i < tree.size(x.dims); ++i)
        if (nameof(tree, tree.items(x.dims)[i]) != nameof(tree, tree.items(y.dims)[i])) return false;
      return true;
    }
    default: return true;
  }
}

Loc locof(const Tree& tree, NodeId n) {
  n = inner(tree, n);
  // Only annotated kinds carry a span to locate.
  if (!kHasAnnotations[static_cast<int>(tree.kind(n))])
    throw InvalidNode("no annotations on " + std::string(kind_name(tree.kind(n))));
  return tree.source().loc(tree.span(n));
}

}  // namespace fern::tree
