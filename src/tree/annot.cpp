#include "tree/annot.h"

#include <string>

#include "base/errors.h"

namespace fern::tree {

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

Loc locof(const Tree& tree, NodeId n) {
  for (;;) {
    if (const auto* e = tree.try_get<Expr>(n)) {
      n = e->expr;
    } else if (const auto* a = tree.try_get<Arg>(n)) {
      n = a->expr;
    } else {
      break;
    }
  }
  if (!kHasAnnotations[static_cast<int>(tree.kind(n))])
    throw InvalidNode("no annotations on " + std::string(kind_name(tree.kind(n))));
  return tree.source().loc(tree.span(n));
}

}  // namespace fern::tree
