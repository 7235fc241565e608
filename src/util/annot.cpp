/*
 * Reads and adds node annotations. The annotate_ functions pass a node's list, with one entry
 * added, to with_ann. Lookups search the list from annof, which sees through Expr and Arg
 * wrappers. A missing depth, index, label or type prints the node and raises InvalidNode.
 */
#include "util/annot.h"

#include <cstdio>
#include <cstring>

#include "globals/args.h"
#include "stringify/stringify.h"

namespace fern {
namespace {

// Dispatches on the node's concrete kind; add receives the node's current list and returns the
// extended one that with_ann attaches.
template <class AddTo>
const Node* annotate_with(const Node* n, AddTo add) {
  return visit_kind(n, [&](const auto* k) -> const Node* {
    using K = std::remove_cvref_t<decltype(*k)>;
    if constexpr (std::is_same_v<K, Arg>) {
      return k;
    } else if constexpr (HasAnn<K>) {
      return with_ann(k, add(k->ann));
    } else {
      // Kinds without an annotation list still compile here and fail only when such a node is
      // actually passed in.
      throw InvalidNode("cannot annotate " + std::string(kind_name(K::kKind)));
    }
  });
}

// The node text goes to stderr before the throw because the exception message names only the
// missing annotation.
[[noreturn]] void lookup_failure(const char* what, const Node* n) {
  std::string line = std::string("cannot get ") + what + " for: " + node2str(n) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  throw InvalidNode(std::string("missing ") + what);
}

// Searches the list that annof returns, so every lookup also works on Expr and Arg wrappers.
const Ann* find_ann(const Node* n, AnnKind kind) { return annof(n).find(kind); }

}  // namespace

const Node* annotate_loc(const Node* n, const Loc& loc) {
  return annotate_with(n, [&](AnnList a) { return a.with_loc(loc); });
}
const Node* annotate_depth(const Node* n, int depth) {
  return annotate_with(n, [&](AnnList a) { return a.with_number(AnnKind::Depth, depth); });
}
const Node* annotate_type(const Node* n, const Type* type) {
  return annotate_with(n, [&](AnnList a) { return a.with_type(type); });
}
const Node* annotate_index(const Node* n, int index) {
  return annotate_with(n, [&](AnnList a) { return a.with_number(AnnKind::Index, index); });
}
const Node* annotate_label(const Node* n, Symbol label) {
  return annotate_with(n, [&](AnnList a) { return a.with_label(label); });
}

AnnList annof(const Node* n) {
  // Unwrapping recurses, so nested wrappers reach the innermost node.
  if (const auto* e = n->try_as<Expr>()) return annof(e->expr);
  if (const auto* a = n->try_as<Arg>()) return annof(a->expr);
  return visit_kind(n, [&](const auto* k) -> AnnList {
    using K = std::remove_cvref_t<decltype(*k)>;
    if constexpr (HasAnn<K>) {
      return k->ann;
    } else {
      throw InvalidNode("no annotations on " + std::string(kind_name(K::kKind)));
    }
  });
}

// A node with annotations but no location gives noloc; a kind without an annotation list still
// raises through annof.
Loc locof(const Node* n) {
  const Ann* a = find_ann(n, AnnKind::Loc);
  return a != nullptr ? a->loc() : noloc;
}

int depthof(const Node* n) {
  const Ann* a = find_ann(n, AnnKind::Depth);
  if (a == nullptr) lookup_failure("depth", n);
  return a->number();
}

int indexof(const Node* n) {
  const Ann* a = find_ann(n, AnnKind::Index);
  if (a == nullptr) lookup_failure("index", n);
  return a->number();
}

Symbol labelof(const Node* n) {
  const Ann* a = find_ann(n, AnnKind::Label);
  if (a == nullptr) lookup_failure("label", n);
  return a->label();
}

// Declarations and casts answer from their own type field, and Dim and For always give int; any
// other node needs a Type annotation.
const Type* type_of(const Node* n) {
  switch (n->kind) {
    case NodeKind::GlobalDec: return n->as<GlobalDec>()->type;
    case NodeKind::GlobalDef: return n->as<GlobalDef>()->type;
    case NodeKind::Param: return n->as<Param>()->type;
    case NodeKind::VarDec: return n->as<VarDec>()->type;
    case NodeKind::FunDec: return n->as<FunDec>()->type;
    case NodeKind::FunDef: return n->as<FunDef>()->type;
    case NodeKind::TypeCast: return n->as<TypeCast>()->type;
    case NodeKind::Dim:
    case NodeKind::For: return Type::int_type();
    default: break;
  }
  const Ann* a = find_ann(n, AnnKind::Type);
  if (a == nullptr) lookup_failure("type", n);
  return a->type();
}

// For an array type this gives its base, otherwise the type itself: an int node and an array node
// with base int both give int.
const Type* basetypeof(const Node* n) {
  const Type* t = type_of(n);
  return t->is_array() ? t->base : t;
}

bool is_array(const Node* n) { return type_of(n)->is_array(); }

Symbol nameof(const Node* n) {
  switch (n->kind) {
    case NodeKind::GlobalDec: return n->as<GlobalDec>()->name;
    case NodeKind::GlobalDef: return n->as<GlobalDef>()->name;
    case NodeKind::FunDec: return n->as<FunDec>()->name;
    case NodeKind::FunDef: return n->as<FunDef>()->name;
    case NodeKind::Param: return n->as<Param>()->name;
    case NodeKind::VarDec: return n->as<VarDec>()->name;
    case NodeKind::Dim: return n->as<Dim>()->name;
    case NodeKind::For: return n->as<For>()->name;
    default: throw InvalidNode("no name on " + std::string(kind_name(n->kind)));
  }
}

const Type* const_type(const ConstValue& c) {
  switch (c.kind()) {
    case ConstKind::Bool: return Type::bool_type();
    case ConstKind::Int: return Type::int_type();
    case ConstKind::Float: return Type::float_type();
  }
  __builtin_unreachable();
}

// Which constants count as immediate depends on the global args.optimize flag.
bool is_immediate_const(const ConstValue& c) { return is_immediate_const(c, args.optimize); }

NodeList block_body(const Node* n) {
  if (const auto* b = n->try_as<Block>()) return b->items;
  throw InvalidNode("expected a Block, got " + std::string(kind_name(n->kind)));
}

// An empty block, or one that ends in anything but a Return, gives null; a non-Block raises in
// block_body.
const Node* last_if_return(const Node* n) {
  NodeList body = block_body(n);
  if (body.empty() || !body.back()->is<Return>()) return nullptr;
  return body.back();
}

}  // namespace fern
