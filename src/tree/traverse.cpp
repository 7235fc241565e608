/*
 * Rewrites, copies and frees subtrees of the flat tree. Flattener walks statement containers and
 * rebuilds any list holding a Block or DummyNode, splicing block items in place and dropping
 * dummies. spliced_list does the same for one list without descending. New lists are built on the
 * tree's one stack of list items between begin_list and end_list, so a list being built must end
 * before an item of an enclosing list is pushed. deep_copy copies recursively and release_subtree
 * frees using that stack as its worklist.
 */
#include "tree/traverse.h"

namespace fern::tree {

// Frees the block node and its list only; callers here have already pushed its items elsewhere.
void release_block(Tree& tree, NodeId block) {
  tree.release_list(tree.get<Block>(block).items);
  tree.release(block);
}

namespace {

class Flattener {
 public:
  explicit Flattener(Tree& tree) : tree_(tree) {}

  void step(NodeId n) {
    switch (tree_.kind(n)) {
      case NodeKind::FunDef: {
        flatten_list(tree_.get<FunDef>(n).params, [&](ListId l) { tree_.get<FunDef>(n).params = l; });
        step(tree_.get<FunDef>(n).body);
        return;
      }
      case NodeKind::Program: flatten_list(tree_.get<Program>(n).decls, [&](ListId l) { tree_.get<Program>(n).decls = l; }); return;
      case NodeKind::VarDecs: flatten_list(tree_.get<VarDecs>(n).items, [&](ListId l) { tree_.get<VarDecs>(n).items = l; }); return;
      case NodeKind::LocalFuns: flatten_list(tree_.get<LocalFuns>(n).items, [&](ListId l) { tree_.get<LocalFuns>(n).items = l; }); return;
      case NodeKind::Block: flatten_list(tree_.get<Block>(n).items, [&](ListId l) { tree_.get<Block>(n).items = l; }); return;
      case NodeKind::For: step(tree_.get<For>(n).body); return;
      case NodeKind::While: step(tree_.get<While>(n).body); return;
      case NodeKind::DoWhile: step(tree_.get<DoWhile>(n).body); return;
      case NodeKind::If: step(tree_.get<If>(n).then_branch); return;
      case NodeKind::IfElse: {
        const NodeId else_branch = tree_.get<IfElse>(n).else_branch;
        step(tree_.get<IfElse>(n).then_branch);
        step(else_branch);
        return;
      }
      // If steps into its then branch only; other kinds hold no statement lists.
      default: return;
    }
  }

 private:
  // Steps into every element; makes the list anew, and hands it to
  // `replace`, only when an element is a Block or a DummyNode.
  template <class Replace> void flatten_list(ListId list, Replace replace) {
    bool splices = false;
    for (std::size_t i = 0; i < tree_.size(list); ++i) {
      const NodeKind k = tree_.kind(tree_.items(list)[i]);
      splices |= k == NodeKind::Block || k == NodeKind::DummyNode;
    }
    if (!splices) {
      for (std::size_t i = 0; i < tree_.size(list); ++i) step(tree_.items(list)[i]);
      return;
    }
    const std::size_t start = tree_.begin_list();
    append_flat(list);
    // Installed before the old list is released, as append_flat reads it to the end.
    replace(tree_.end_list(start));
    tree_.release_list(list);
  }

  // The lists that step() makes inside are finished before the next item
  // is pushed.
  void append_flat(ListId list) {
    for (std::size_t i = 0; i < tree_.size(list); ++i) {
      const NodeId x = tree_.items(list)[i];
      if (tree_.is<DummyNode>(x)) continue;
      if (tree_.is<Block>(x)) {
        append_flat(tree_.get<Block>(x).items);
        release_block(tree_, x);
        continue;
      }
      // step goes first because it may build lists on the same stack; pushing x first would mix it
      // into them.
      step(x);
      tree_.push_item(x);
    }
  }

  Tree& tree_;
};

}  // namespace

void flatten_blocks(Tree& tree, NodeId n) {
  // Runs only while a splice is pending and clears that afterwards; flatten_subtree walks
  // regardless and leaves it.
  if (!tree.splice_pending()) return;
  Flattener(tree).step(n);
  tree.spliced();
}

void flatten_subtree(Tree& tree, NodeId n) { Flattener(tree).step(n); }

namespace {

void push_spliced(Tree& tree, ListId list) {
  for (std::size_t i = 0; i < tree.size(list); ++i) {
    const NodeId x = tree.items(list)[i];
    if (tree.is<DummyNode>(x)) continue;
    if (tree.is<Block>(x)) {
      push_spliced(tree, tree.get<Block>(x).items);
      release_block(tree, x);
    } else {
      tree.push_item(x);
    }
  }
}

}  // namespace

ListId spliced_list(Tree& tree, ListId list) {
  bool splices = false;
  for (NodeId x : tree.items(list)) splices |= tree.is<Block>(x) || tree.is<DummyNode>(x);
  // Nothing to splice returns the same list; nested Blocks are flattened all the way down.
  if (!splices) return list;
  const std::size_t start = tree.begin_list();
  push_spliced(tree, list);
  const ListId spliced = tree.end_list(start);
  tree.release_list(list);
  return spliced;
}

NodeId deep_copy(Tree& tree, NodeId n) {
  if (tree.is<DummyNode>(n)) return n;
  const NodeId copy = tree.clone(n);
  rewrite_children(
      tree, copy, [&](NodeId child) { return deep_copy(tree, child); },
      [&](ListId list) {
        const std::size_t start = tree.begin_list();
        for (std::size_t i = 0; i < tree.size(list); ++i) {
          // Copied before pushing, because the copy may build its own lists on the stack.
          const NodeId item = deep_copy(tree, tree.items(list)[i]);
          tree.push_item(item);
        }
        return tree.end_list(start);
      });
  return copy;
}

}  // namespace fern::tree

namespace fern::tree {

void release_subtree(Tree& tree, NodeId n) {
  if (tree.is<Const>(n)) {  // most dropped subtrees are a literal
    tree.release(n);
    return;
  }
  // The nodes still to release wait on the tree's stack of list items.
  const std::size_t start = tree.begin_list();
  tree.push_item(n);
  // Each round takes the top pending node, pushes its children and list items, releases its lists
  // and the node; it ends when the stack is back at start, so deep trees need no recursion.
  for (std::size_t top = start + 1; top > start; top = tree.begin_list()) {
    const NodeId x = tree.pushed(top - 1);
    tree.drop_list(top - 1);
    rewrite_children(
        tree, x,
        [&](NodeId child) {
          tree.push_item(child);
          return child;
        },
        [&](ListId list) {
          for (NodeId item : tree.items(list)) tree.push_item(item);
          tree.release_list(list);
        });
    tree.release(x);
  }
}

}  // namespace fern::tree
