// The generic traversal: a phase handles the node kinds it rewrites and
// hands every other kind to traverse_unit, which rebuilds the node from its
// rewritten children. Unchanged subtrees are shared, not copied.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "types/ast.h"
#include "util/fields.h"

namespace fern {

// Drops DummyNode elements, splices nested Blocks into the list and
// flattens the bodies of the statements and functions in it. Returns the
// very same list when there is nothing to change.
NodeList flatten_blocks(NodeList list);

// flatten_blocks for the declarations of the whole program.
NodeList flatten_program(NodeList decls);

// The list with f applied to each element, first to last: the very same
// list when f changed nothing, so that unchanged parts stay shared; the new
// one is only built from the first change on.
template <class F>
NodeList map_list(const NodeList& list, F&& f) {
  std::span<const Node*> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Node* r = f(list[i]);
    if (r != list[i] && out.empty()) {
      out = arena_array<const Node*>(list.size());
      for (std::size_t j = 0; j < i; ++j) out[j] = list[j];
    }
    if (!out.empty()) out[i] = r;
  }
  return out.empty() ? list : NodeList{out};
}

namespace detail {

template <class K>
const Node* rebuilt(const K* original, const K& copy, bool changed) {
  if constexpr (std::is_same_v<K, Program>) {
    NodeList flat = flatten_program(copy.decls);
    if (flat.begin() != copy.decls.begin() || flat.size() != copy.decls.size()) {
      K with_flat = copy;
      with_flat.decls = flat;
      return arena_new<K>(with_flat);
    }
  }
  return changed ? arena_new<K>(copy) : original;
}

// Rewrites children with f (node to node).
template <class F>
struct UnitRewriter {
  F& f;
  bool changed = false;

  void child(const Node*& slot) {
    const Node* r = f(slot);
    changed |= r != slot;
    slot = r;
  }
  void opt_child(const Node*& slot) {
    if (slot != nullptr) child(slot);
  }
  void list(NodeList& l) {
    NodeList mapped = map_list(l, f);
    if (mapped.begin() != l.begin()) {
      l = mapped;
      changed = true;
    }
  }
  void opt_list(OptNodeList& l) {
    if (!l.present()) return;
    NodeList inner = l.list();
    list(inner);
    l = OptNodeList::of(inner);
  }
};

// Rewrites children with f (node to pair of node and value) and combines
// the values: a list folds its values from the default with merge; a single
// child contributes its value unchanged; the contributions of the fields are
// merged left to right; a node without any contribution yields the default.
template <class Value, class Merge, class F>
struct ValueRewriter {
  const Value& dflt;
  Merge& merge;
  F& f;
  bool changed = false;
  std::optional<Value> acc;

  void add(Value v) {
    if (acc) acc = merge(std::move(*acc), std::move(v));
    else acc = std::move(v);
  }
  void child(const Node*& slot) {
    auto [r, v] = f(slot);
    changed |= r != slot;
    slot = r;
    add(std::move(v));
  }
  void opt_child(const Node*& slot) {
    if (slot != nullptr) child(slot);
  }
  void list(NodeList& l) {
    // f sees every element before anything is merged.
    std::span<const Node*> out;
    std::vector<Value> values;
    values.reserve(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
      auto [r, v] = f(l[i]);
      if (r != l[i] && out.empty()) {
        out = arena_array<const Node*>(l.size());
        for (std::size_t j = 0; j < i; ++j) out[j] = l[j];
      }
      if (!out.empty()) out[i] = r;
      values.push_back(std::move(v));
    }
    Value folded = dflt;
    for (Value& v : values) folded = merge(std::move(folded), std::move(v));
    if (!out.empty()) {
      l = NodeList{out};
      changed = true;
    }
    add(std::move(folded));
  }
  void opt_list(OptNodeList& l) {
    if (!l.present()) return;
    NodeList inner = l.list();
    list(inner);
    l = OptNodeList::of(inner);
  }
};

}  // namespace detail

// Rebuilds n with f applied to each child, in table order.
template <class F>
const Node* traverse_unit(F&& f, const Node* n) {
  return visit_kind(n, [&](const auto* k) -> const Node* {
    auto copy = *k;
    detail::UnitRewriter<std::remove_reference_t<F>> rw{f, false};
    for_each_child(copy, rw);
    return detail::rebuilt(k, copy, rw.changed);
  });
}

// traverse_unit for passes about statements and declarations: the
// expression children are kept as they are, without a look inside them.
template <class F>
const Node* traverse_statements(F&& f, const Node* n) {
  auto unless_expression = [&f](const Node* child) -> const Node* { return child->is_expression() ? child : f(child); };
  return traverse_unit(unless_expression, n);
}

// Rebuilds n with f applied to each child and combines the values f returns.
template <class Value, class Merge, class F>
std::pair<const Node*, Value> traverse(Value dflt, Merge&& merge, F&& f, const Node* n) {
  return visit_kind(n, [&](const auto* k) -> std::pair<const Node*, Value> {
    auto copy = *k;
    detail::ValueRewriter<Value, std::remove_reference_t<Merge>, std::remove_reference_t<F>> rw{dflt, merge, f, false, std::nullopt};
    for_each_child(copy, rw);
    const Node* out = detail::rebuilt(k, copy, rw.changed);
    return {out, rw.acc ? std::move(*rw.acc) : dflt};
  });
}

// traverse with lists as values and concatenation as merge: gathers lists
// from a subtree in visiting order.
template <class T, class F>
std::pair<const Node*, std::vector<T>> traverse_list(F&& f, const Node* n) {
  auto concat = [](std::vector<T> a, std::vector<T> b) {
    if (a.empty()) return b;
    a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
    return a;
  };
  return traverse(std::vector<T>{}, concat, f, n);
}

// Structural equality of two subtrees: kinds, fields and annotations.
bool nodes_equal(const Node* a, const Node* b);

}  // namespace fern
