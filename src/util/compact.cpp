#include "util/compact.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "util/fields.h"

namespace fern {
namespace {

// A copying collector. Each node, type and annotation of the old generation
// that has been copied is overwritten with a forwarding mark and the
// address of its copy, so that shared parts stay shared and a declaration
// keeps its identity for the uses that refer to it. The old generation is
// garbage afterwards, so overwriting it is harmless.
constexpr std::uint8_t kForwardedMark = 0xFF;

// Where an object keeps the byte that is overwritten with the mark, and
// the pointer-sized field that then holds the address of the copy: nodes
// and types keep their kind in the first byte and have a field one pointer
// in (offset 8; 4 where pointers have 4 bytes, as in WebAssembly); an
// annotation keeps its next pointer first and its kind after it.
struct Layout {
  std::size_t mark;
  std::size_t slot;
};
constexpr Layout kNodeLayout{0, sizeof(void*)};
constexpr Layout kTypeLayout{0, sizeof(void*)};
constexpr Layout kAnnLayout{sizeof(void*), 0};

static_assert(offsetof(Type, base) == kTypeLayout.slot && sizeof(Type) >= 2 * sizeof(void*));
static_assert(offsetof(Ann, kind) == kAnnLayout.mark && offsetof(Ann, next) == kAnnLayout.slot);

template <class T>
const T* forwarded_to(const void* old, Layout at) {
  const auto* bytes = static_cast<const unsigned char*>(old);
  if (bytes[at.mark] != kForwardedMark) return nullptr;
  const T* to;
  std::memcpy(&to, bytes + at.slot, sizeof to);
  return to;
}

template <class T>
void forward(const void* old, const T* to, Layout at) {
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(old));
  std::memcpy(bytes + at.slot, &to, sizeof to);
  bytes[at.mark] = kForwardedMark;
}

constexpr std::size_t kForwardSlot = kNodeLayout.slot;

#define FERN_NODE(K, ...) static_assert(std::is_same_v<K, DummyNode> || sizeof(K) >= kForwardSlot + sizeof(void*));
#include "types/node_kinds.def"

// Notes the address of every declaration field of a node.
struct DeclarationFinder {
  std::vector<const Node**>& pending;
  void decl(const Node*& d) { pending.push_back(&d); }
  void flag(bool&) {}
  void name(Symbol&) {}
  void oper(Operator&) {}
  void value(ConstValue&) {}
  void type(const Type*&) {}
  void child(const Node*&) {}
  void opt_child(const Node*&) {}
  void elems(NodeList&) {}
  void list(NodeList&) {}
  void opt_list(OptNodeList&) {}
  void ann(AnnList&) {}
};

class Collector {
 public:
  const Program* run(const Program* root) {
    const Node* copy = node(root);
    // Declarations referred to by uses: those in the tree are copied by
    // now; the others are copied as declarations.
    while (!pending_.empty()) {
      const Node** field = pending_.back();
      pending_.pop_back();
      *field = declaration(*field);
    }
    return copy->as<Program>();
  }

  template <class K>
  void register_declarations(K& copy) {
    DeclarationFinder finder{pending_};
    for_each_tagged_field(copy, finder);
  }

  const Node* node(const Node* n) {
    if (n == nullptr) return nullptr;
    if (n->is<DummyNode>()) return dummy_node();
    if (const Node* to = forwarded_to<Node>(n, kNodeLayout)) return to;
    return visit_kind(n, [&](const auto* k) -> const Node* {
      using K = std::remove_cvref_t<decltype(*k)>;
      K copy = *k;
      for_each_tagged_field(copy, *this);
      K* out = arena_new<K>(copy);
      out->epoch = k->epoch;  // a copy is as flat as its original
      register_declarations(*out);
      forward(k, static_cast<const Node*>(out), kNodeLayout);
      return out;
    });
  }

  // ---- field visitor
  void flag(bool&) {}
  void name(Symbol&) {}
  void oper(Operator&) {}
  void value(ConstValue&) {}
  void type(const Type*& t) { t = type_copy(t); }
  void decl(const Node*&) {}  // patched once the tree is copied
  void child(const Node*& n) { n = node(n); }
  void opt_child(const Node*& n) { n = node(n); }
  void elems(NodeList& l) { l = list_copy(l); }
  void list(NodeList& l) { l = list_copy(l); }
  void opt_list(OptNodeList& l) {
    if (l.present()) l = OptNodeList::of(list_copy(l.list()));
  }
  void ann(AnnList& a) { a = AnnList(annotation(a.head())); }

 private:
  NodeList list_copy(const NodeList& l) {
    auto out = arena_array<const Node*>(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) out[i] = node(l[i]);
    return NodeList{out};
  }

  // Scalar types are static; array types live in the generation.
  const Type* type_copy(const Type* t) {
    if (t == nullptr) return t;
    if (const Type* to = forwarded_to<Type>(t, kTypeLayout)) return to;
    if (t->kind != TypeKind::Array && t->kind != TypeKind::ArrayDims) return t;
    Type copy = *t;
    copy.base = type_copy(t->base);
    if (t->kind == TypeKind::ArrayDims) copy.dims = list_copy(t->dims);
    const Type* out = arena_new<Type>(copy);
    forward(t, out, kTypeLayout);
    return out;
  }

  // Lists share their tails, and the copies do too.
  const Ann* annotation(const Ann* a) {
    if (a == nullptr || is_lasting(a)) return a;
    if (const Ann* to = forwarded_to<Ann>(a, kAnnLayout)) return to;
    const Ann* next = annotation(a->next);
    const Ann* out = nullptr;
    switch (a->kind) {
      case AnnKind::Loc: out = AnnList(next).with_loc(a->loc()).head(); break;
      case AnnKind::Depth:
      case AnnKind::Index: out = arena_new<NumberAnn>(next, a->kind, a->number()); break;
      case AnnKind::Type: out = AnnList(next).with_type(type_copy(a->type())).head(); break;
      case AnnKind::Label: out = arena_new<LabelAnn>(next, a->label()); break;
    }
    forward(a, out, kAnnLayout);
    return out;
  }

  // The copy of a declaration that a use refers to. A function or a loop
  // is copied without its body, which a use never reads: this cuts the
  // chain by which each generation's calls would keep the previous
  // generation's functions alive.
  const Node* declaration(const Node* d) {
    if (d == nullptr || d->is<DummyNode>()) return node(d);
    // A declaration that was copied as part of the tree is read through its
    // copy (its own fields are overwritten by the forwarding).
    const Node* copied = forwarded_to<Node>(d, kNodeLayout);
    const Node* source = copied != nullptr ? copied : d;
    if (!source->is<FunDef>() && !source->is<For>()) return copied != nullptr ? copied : node(d);
    if (auto it = headers_.find(d); it != headers_.end()) return it->second;
    const Node* out = nullptr;
    if (const auto* f = source->try_as<FunDef>()) {
      FunDef copy = *f;
      if (copied == nullptr) {
        copy.params = list_copy(copy.params);
        copy.ann = AnnList(annotation(copy.ann.head()));
        copy.type = type_copy(copy.type);
      }
      copy.body = empty_block();
      out = arena_new<FunDef>(copy);
    } else if (const auto* loop = source->try_as<For>()) {
      For copy = *loop;
      if (copied == nullptr) copy.ann = AnnList(annotation(copy.ann.head()));
      copy.start = copy.stop = copy.step = zero();
      copy.body = empty_block();
      out = arena_new<For>(copy);
    }
    headers_.emplace(d, out);
    return out;
  }

  const Node* empty_block() {
    if (empty_block_ == nullptr) empty_block_ = make<Block>(NodeList{});
    return empty_block_;
  }
  const Node* zero() {
    if (zero_ == nullptr) zero_ = make<Const>(ConstValue::integer(0), AnnList{});
    return zero_;
  }

  std::vector<const Node**> pending_;
  std::unordered_map<const Node*, const Node*> headers_;
  const Node* empty_block_ = nullptr;
  const Node* zero_ = nullptr;
};

std::size_t live_bytes = 0;  // the generation's size when all of it was live

}  // namespace

const Program* compact(const Program* root) {
  start_new_generation();
  const Program* copy = Collector().run(root);
  release_previous_generation();
  note_generation_live();
  return copy;
}

void note_generation_live() { live_bytes = generation_bytes(); }

#if defined(__SANITIZE_ADDRESS__)
// Under the sanitizers every chance to copy is taken, so that a pointer
// into a released generation is caught whatever the sizes.
bool worth_compacting() { return true; }
#else
bool worth_compacting() { return generation_bytes() * 4 >= live_bytes * 5; }
#endif

}  // namespace fern
