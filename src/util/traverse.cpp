#include "util/traverse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fern {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCheckSkippedFlattening = true;
#else
constexpr bool kCheckSkippedFlattening = false;
#endif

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
  if (n->epoch != g_node_epoch) return n;  // older than the last flattening: flat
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
        if (!(a->loc() == b->loc())) return false;
        break;
      case AnnKind::Depth:
      case AnnKind::Index:
        if (a->number() != b->number()) return false;
        break;
      case AnnKind::Type:
        if (!types_equal(a->type(), b->type())) return false;
        break;
      case AnnKind::Label:
        if (a->label() != b->label()) return false;
        break;
    }
  }
  return a == b;
}

}  // namespace

NodeList flatten_blocks(NodeList list) { return flatten_list(list); }

// After the whole program is flattened, every node made so far is flat and
// needs no second look. Flattening a part (a pass may flatten one list)
// says nothing about the nodes outside it, so only this advances the epoch.
//
// When no list made since then holds a Block or a DummyNode, there is
// nothing to flatten and the walk is skipped. The sanitizer build walks
// all the same and checks that the walk would have changed nothing.
NodeList flatten_program(NodeList decls) {
  NodeList flat = decls;
  if (g_unflat_list_made) {
    flat = flatten_list(decls);
  } else if (kCheckSkippedFlattening && flatten_list(decls).begin() != decls.begin()) {
    std::fputs("internal error: a list to flatten was made unnoticed\n", stderr);
    std::abort();
  }
  g_unflat_list_made = false;
  ++g_node_epoch;
  return flat;
}

namespace {

// Collects pointers to the fields of a node in table order, so that two
// nodes of one kind can be compared field by field.
struct FieldCollector {
  enum Tag { Flag, TypeField, Name, Oper, Value, Decl, Child, List, OptList, AnnField };
  std::vector<const void*> fields;
  std::vector<Tag> tags;
  void flag(const bool& x) { push(&x, Flag); }
  void type(const Type* const& x) { push(&x, TypeField); }
  void name(const Symbol& x) { push(&x, Name); }
  void oper(const Operator& x) { push(&x, Oper); }
  void value(const ConstValue& x) { push(&x, Value); }
  void decl(const Node* const& x) { push(&x, Decl); }
  void child(const Node* const& x) { push(&x, Child); }
  void opt_child(const Node* const& x) { push(&x, Child); }
  void elems(const NodeList& x) { push(&x, List); }
  void list(const NodeList& x) { push(&x, List); }
  void opt_list(const OptNodeList& x) { push(&x, OptList); }
  void ann(const AnnList& x) { push(&x, AnnField); }
  void push(const void* p, Tag tag) {
    fields.push_back(p);
    tags.push_back(tag);
  }
};

template <class T>
const T& as(const void* p) {
  return *static_cast<const T*>(p);
}

bool field_equal(FieldCollector::Tag tag, const void* a, const void* b) {
  switch (tag) {
    case FieldCollector::Flag: return as<bool>(a) == as<bool>(b);
    case FieldCollector::TypeField: return types_equal(as<const Type*>(a), as<const Type*>(b));
    case FieldCollector::Name: return as<Symbol>(a) == as<Symbol>(b);
    case FieldCollector::Oper: return as<Operator>(a) == as<Operator>(b);
    case FieldCollector::Value: {
      // Structural: the same bits for floats, so nan equals nan.
      const auto& x = as<ConstValue>(a);
      const auto& y = as<ConstValue>(b);
      if (x.kind() != y.kind()) return false;
      if (x.kind() != ConstKind::Float) return x == y;
      double fx = x.as_float(), fy = y.as_float();
      return std::memcmp(&fx, &fy, sizeof fx) == 0;
    }
    // A use names its declaration: the same declaration, not an equal one.
    case FieldCollector::Decl: return as<const Node*>(a) == as<const Node*>(b);
    case FieldCollector::Child: {
      const Node* x = as<const Node*>(a);
      const Node* y = as<const Node*>(b);
      if (x == nullptr || y == nullptr) return x == y;
      return nodes_equal(x, y);
    }
    case FieldCollector::List: return lists_equal(as<NodeList>(a), as<NodeList>(b));
    case FieldCollector::OptList: {
      const auto& x = as<OptNodeList>(a);
      const auto& y = as<OptNodeList>(b);
      return x.present() == y.present() && lists_equal(x.list(), y.list());
    }
    case FieldCollector::AnnField: return anns_equal(as<AnnList>(a).head(), as<AnnList>(b).head());
  }
  return false;
}

}  // namespace

bool nodes_equal(const Node* a, const Node* b) {
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  FieldCollector fa, fb;
  visit_kind(a, [&](const auto* k) { for_each_tagged_field(*k, fa); });
  visit_kind(b, [&](const auto* k) { for_each_tagged_field(*k, fb); });
  for (std::size_t i = 0; i < fa.fields.size(); ++i)
    if (!field_equal(fa.tags[i], fa.fields[i], fb.fields[i])) return false;
  return true;
}

}  // namespace fern
