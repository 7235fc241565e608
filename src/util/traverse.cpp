#include "util/traverse.h"

#include <cstring>

namespace fern {
namespace {

const Node* flatten_step(const Node* n);

// The same list when nothing changed, so that unchanged subtrees stay shared.
// The new list is only built from the first change on.
NodeList flatten_list(NodeList list) {
  std::vector<const Node*> out;
  bool changed = false;
  auto start_copy = [&](std::size_t upto) {
    if (changed) return;
    changed = true;
    out.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(upto));
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Node* x = list[i];
    if (x->is<DummyNode>()) {
      start_copy(i);
      continue;
    }
    if (const auto* block = x->try_as<Block>()) {
      start_copy(i);
      NodeList inner = flatten_list(block->items);
      out.insert(out.end(), inner.begin(), inner.end());
      continue;
    }
    const Node* y = flatten_step(x);
    if (y != x) start_copy(i);
    if (changed) out.push_back(y);
  }
  return changed ? NodeList::copy_of(out) : list;
}

template <class K>
const Node* with_items(const K* k) {
  NodeList flat = flatten_list(k->items);
  if (flat.begin() == k->items.begin() && flat.size() == k->items.size()) return k;
  K copy = *k;
  copy.items = flat;
  return arena_new<K>(copy);
}

// Rebuilds k with the node field `field` replaced by the step applied to it.
template <class K>
const Node* step_field(const K* k, const Node* K::*field) {
  const Node* inner = flatten_step(k->*field);
  if (inner == k->*field) return k;
  K copy = *k;
  copy.*field = inner;
  return arena_new<K>(copy);
}

const Node* flatten_step(const Node* n) {
  switch (n->kind) {
    case NodeKind::FunDef: {
      const auto* f = n->as<FunDef>();
      NodeList params = flatten_list(f->params);
      const Node* body = flatten_step(f->body);
      if (params.begin() == f->params.begin() && params.size() == f->params.size() && body == f->body) return f;
      FunDef copy = *f;
      copy.params = params;
      copy.body = body;
      return arena_new<FunDef>(copy);
    }
    case NodeKind::VarDecs: return with_items(n->as<VarDecs>());
    case NodeKind::LocalFuns: return with_items(n->as<LocalFuns>());
    case NodeKind::Block: return with_items(n->as<Block>());
    case NodeKind::For: return step_field(n->as<For>(), &For::body);
    case NodeKind::While: return step_field(n->as<While>(), &While::body);
    case NodeKind::DoWhile: return step_field(n->as<DoWhile>(), &DoWhile::body);
    case NodeKind::If: return step_field(n->as<If>(), &If::then_branch);
    case NodeKind::IfElse: {
      const auto* s = n->as<IfElse>();
      const Node* t = flatten_step(s->then_branch);
      const Node* e = flatten_step(s->else_branch);
      if (t == s->then_branch && e == s->else_branch) return s;
      IfElse copy = *s;
      copy.then_branch = t;
      copy.else_branch = e;
      return arena_new<IfElse>(copy);
    }
    default: return n;
  }
}

// ---------------------------------------------------------------- equality

bool lists_equal(const NodeList& a, const NodeList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!nodes_equal(a[i], b[i])) return false;
  return true;
}

bool anns_equal(const Ann* a, const Ann* b) {
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    if (a == b) return true;
    if (a->kind != b->kind) return false;
    switch (a->kind) {
      case AnnKind::Loc:
        if (!(a->loc == b->loc)) return false;
        break;
      case AnnKind::Depth:
      case AnnKind::Index:
        if (a->number != b->number) return false;
        break;
      case AnnKind::Type:
        if (!types_equal(a->type, b->type)) return false;
        break;
      case AnnKind::Label:
        if (a->label != b->label) return false;
        break;
    }
  }
  return a == b;
}

}  // namespace

NodeList flatten_blocks(NodeList list) { return flatten_list(list); }

namespace {

// Collects pointers to the fields of a node in table order, so that two
// nodes of one kind can be compared field by field.
struct FieldCollector {
  std::vector<const void*> fields;
  std::vector<int> tags;
  void field(const bool& x) { push(&x, 0); }
  void field(const Type* const& x) { push(&x, 1); }
  void field(const Symbol& x) { push(&x, 2); }
  void field(const Operator& x) { push(&x, 3); }
  void field(const ConstValue& x) { push(&x, 4); }
  void field(const Node* const& x) { push(&x, 5); }
  void field(const NodeList& x) { push(&x, 6); }
  void field(const OptNodeList& x) { push(&x, 7); }
  void field(const AnnList& x) { push(&x, 8); }
  void push(const void* p, int tag) {
    fields.push_back(p);
    tags.push_back(tag);
  }
};

bool field_equal(int tag, const void* a, const void* b) {
  switch (tag) {
    case 0: return *static_cast<const bool*>(a) == *static_cast<const bool*>(b);
    case 1: return types_equal(*static_cast<const Type* const*>(a), *static_cast<const Type* const*>(b));
    case 2: return *static_cast<const Symbol*>(a) == *static_cast<const Symbol*>(b);
    case 3: return *static_cast<const Operator*>(a) == *static_cast<const Operator*>(b);
    case 4: {
      // Structural: the same bits for floats, so nan equals nan.
      const auto& x = *static_cast<const ConstValue*>(a);
      const auto& y = *static_cast<const ConstValue*>(b);
      if (x.kind() != y.kind()) return false;
      if (x.kind() != ConstKind::Float) return x == y;
      double fx = x.as_float(), fy = y.as_float();
      return std::memcmp(&fx, &fy, sizeof fx) == 0;
    }
    case 5: {
      const Node* x = *static_cast<const Node* const*>(a);
      const Node* y = *static_cast<const Node* const*>(b);
      if (x == nullptr || y == nullptr) return x == y;
      return nodes_equal(x, y);
    }
    case 6: return lists_equal(*static_cast<const NodeList*>(a), *static_cast<const NodeList*>(b));
    case 7: {
      const auto& x = *static_cast<const OptNodeList*>(a);
      const auto& y = *static_cast<const OptNodeList*>(b);
      return x.present() == y.present() && lists_equal(x.list(), y.list());
    }
    case 8: return anns_equal(static_cast<const AnnList*>(a)->head(), static_cast<const AnnList*>(b)->head());
  }
  return false;
}

}  // namespace

bool nodes_equal(const Node* a, const Node* b) {
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  FieldCollector fa, fb;
  visit_kind(a, [&](const auto* k) { for_each_field(*k, fa); });
  visit_kind(b, [&](const auto* k) { for_each_field(*k, fb); });
  for (std::size_t i = 0; i < fa.fields.size(); ++i)
    if (!field_equal(fa.tags[i], fa.fields[i], fb.fields[i])) return false;
  return true;
}

}  // namespace fern
