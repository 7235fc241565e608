// The generic traversal of the flat tree: a phase handles the node kinds
// it rewrites and hands every other kind to rewrite_children, which
// replaces each child, in field order, by what the phase makes of it.
#pragma once

#include <type_traits>

#include "tree/tree.h"

namespace fern::tree {

// Calls on_child(child) for every child field, in field order, and stores
// the id it returns in the field; calls on_list(list) for every list of
// children (a present optional list included), whose elements the caller
// replaces itself, or which it replaces as a whole by returning a ListId. The node's record is looked up afresh after every call,
// so the callbacks may add nodes. Types, declarations (DECL) and the
// elements of an array constant (ELEMS) are not children.
template <class OnChild, class OnList>
void rewrite_children(Tree& tree, NodeId n, OnChild&& on_child, OnList&& on_list) {
  auto replace_list = [&](ListId list, auto store) {
    if constexpr (std::is_same_v<decltype(on_list(list)), void>) {
      on_list(list);
    } else {
      const ListId replaced = on_list(list);
      store(replaced);
    }
  };
#include "tree/node_data_fields_ignored.def"
#define CHILD(f)                                     \
  {                                                  \
    const NodeId child = tree.get<Record>(n).f;      \
    const NodeId replaced = on_child(child);         \
    tree.get<Record>(n).f = replaced;                \
  }
#define OPTCHILD(f)                                  \
  if (tree.get<Record>(n).f != kNoNode) {            \
    const NodeId child = tree.get<Record>(n).f;      \
    const NodeId replaced = on_child(child);         \
    tree.get<Record>(n).f = replaced;                \
  }
#define LIST(f) replace_list(tree.get<Record>(n).f, [&](ListId l) { tree.get<Record>(n).f = l; });
#define OPTLIST(f) \
  if (tree.get<Record>(n).f != kNoList) replace_list(tree.get<Record>(n).f, [&](ListId l) { tree.get<Record>(n).f = l; });
  switch (tree.kind(n)) {
#define FERN_NODE(K, ...)  \
  case NodeKind::K: {      \
    using Record [[maybe_unused]] = K; \
    __VA_ARGS__            \
    return;                \
  }
#include "tree/node_kinds.def"
  }
#include "tree/node_fields_undef.def"
}

// rewrite_children with one function for every child, list elements
// included, first to last.
template <class OnChild>
void rewrite_each_child(Tree& tree, NodeId n, OnChild&& on_child) {
  rewrite_children(tree, n, on_child, [&](ListId list) {
    for (std::size_t i = 0; i < tree.size(list); ++i) {
      const NodeId replaced = on_child(tree.items(list)[i]);
      tree.items(list)[i] = replaced;
    }
  });
}

// Calls visit(decl) for each top-level declaration of the program, first
// to last. The list is read by position, so a visit may add nodes and lists
// (which may move the list's items), but not replace the declaration.
template <class Visit>
void for_each_declaration(const Tree& tree, NodeId program, Visit&& visit) {
  const ListId decls = tree.get<Program>(program).decls;
  for (std::size_t i = 0; i < tree.size(decls); ++i) visit(tree.items(decls)[i]);
}

// Calls visit(child) for every child, list elements included, first to
// last, for walks that change nothing. The fields are read before the
// first visit, and list elements by position, so a visit may add nodes.
template <class Visit>
void for_each_child(const Tree& tree, NodeId n, Visit&& visit) {
  auto visit_list = [&](ListId list) {
    for (std::size_t i = 0; i < tree.size(list); ++i) visit(tree.items(list)[i]);
  };
#include "tree/node_data_fields_ignored.def"
#define CHILD(f) visit(record.f);
#define OPTCHILD(f) \
  if (record.f != kNoNode) visit(record.f);
#define LIST(f) visit_list(record.f);
#define OPTLIST(f) \
  if (record.f != kNoList) visit_list(record.f);
  switch (tree.kind(n)) {
#define FERN_NODE(K, ...)                               \
  case NodeKind::K: {                                   \
    [[maybe_unused]] const K record = tree.get<K>(n);   \
    __VA_ARGS__                                         \
    return;                                             \
  }
#include "tree/node_kinds.def"
  }
#include "tree/node_fields_undef.def"
}

// rewrite_each_child for passes about statements and declarations: the
// expression children are kept as they are, without a look inside them.
template <class OnChild>
void rewrite_statement_children(Tree& tree, NodeId n, OnChild&& on_child) {
  if (!tree.holds_statements(n)) return;
  rewrite_each_child(tree, n, [&](NodeId child) { return tree.is_expression(child) ? child : on_child(child); });
}

// for_each_child for walks about statements: expression children are not
// visited.
template <class Visit>
void for_each_statement_child(const Tree& tree, NodeId n, Visit&& visit) {
  if (!tree.holds_statements(n)) return;
  for_each_child(tree, n, [&](NodeId child) {
    if (!tree.is_expression(child)) visit(child);
  });
}

// Whether the lists of a node of this kind hold statements, declarations or
// parameters, into which flatten_blocks splices Blocks (Program, FunDef,
// VarDecs, LocalFuns, Block).
constexpr bool splices_lists(NodeKind kind) {
  switch (kind) {
    case NodeKind::Program:
    case NodeKind::FunDef:
    case NodeKind::VarDecs:
    case NodeKind::LocalFuns:
    case NodeKind::Block: return true;
    default: return false;
  }
}

// The list with its Blocks spliced in, nested ones too, and its
// placeholders dropped, which the caller puts in the place of the list
// (released); the list itself when it has neither.
ListId spliced_list(Tree& tree, ListId list);

// flatten_blocks for the subtree of n only.
void flatten_subtree(Tree& tree, NodeId n);

// rewrite_statement_children for passes that replace statements by Blocks:
// in a list of statements, declarations or parameters, a Block or
// placeholder that on_child returns is spliced at once, as flatten_blocks
// would splice it after the pass.
template <class OnChild>
void rewrite_statements_spliced(Tree& tree, NodeId n, OnChild&& on_child) {
  if (!splices_lists(tree.kind(n))) {
    rewrite_statement_children(tree, n, on_child);
    return;
  }
  rewrite_children(
      tree, n, [&](NodeId child) { return tree.is_expression(child) ? child : on_child(child); },
      [&](ListId list) {
        for (std::size_t i = 0; i < tree.size(list); ++i) {
          const NodeId child = tree.items(list)[i];
          if (tree.is_expression(child)) continue;
          const NodeId replaced = on_child(child);
          tree.items(list)[i] = replaced;
        }
        return spliced_list(tree, list);
      });
}

// A pass over the statements and declarations: `rewrite` replaces the
// nodes it is about (by a node, a Block of several, or a placeholder) and
// returns kNoNode for any other, whose children the pass then visits. The
// Blocks and placeholders it leaves in lists are spliced as the pass goes,
// those inside what a rewrite returns too, so that the tree is flat when
// the pass ends, without a walk of its own.
//
// A rewrite that leaves what it returns flat itself (it runs a statement
// pass of its own over it) says so with `static constexpr bool kLeavesFlat
// = true`, and the pass does not walk the result again.
template <class Rewrite> constexpr bool leaves_flat() {
  if constexpr (requires { Rewrite::kLeavesFlat; }) {
    return Rewrite::kLeavesFlat;
  } else {
    return false;
  }
}

template <class Rewrite> NodeId statement_pass(Tree& tree, NodeId n, Rewrite& rewrite) {
  const std::uint64_t splices_before = tree.splices_made();
  if (const NodeId r = rewrite(n); r != kNoNode) {
    if (!leaves_flat<Rewrite>() && tree.splices_made() != splices_before) flatten_subtree(tree, r);
    return r;
  }
  rewrite_statements_spliced(tree, n, [&](NodeId child) { return statement_pass(tree, child, rewrite); });
  return n;
}

// statement_pass over the whole program, which is flat afterwards: it
// leaves flatten_blocks nothing to do.
template <class Rewrite> void run_statement_pass(Tree& tree, NodeId program, Rewrite rewrite) {
  statement_pass(tree, program, rewrite);
  tree.spliced();
}

// Releases a Block that was spliced away, and its list; its items stand
// elsewhere.
void release_block(Tree& tree, NodeId block);

// Releases n and every node and list below it (Tree::release), for a
// rewrite that drops a whole subtree. The elements of an array constant,
// which are not children, stay.
void release_subtree(Tree& tree, NodeId n);

// A copy of the subtree of n: every node and list below it made anew.
// Declarations that its uses refer to are not copied.
NodeId deep_copy(Tree& tree, NodeId n);

// A pass that replaces a statement by several puts a Block in its place;
// this splices every Block that stands in a list of statements,
// declarations or parameters into that list and drops the DummyNodes
// there, in the whole program. A Block that is a body of its own stays.
// Nothing is walked when no Block or placeholder was made since the last
// time.
void flatten_blocks(Tree& tree, NodeId program);

}  // namespace fern::tree
