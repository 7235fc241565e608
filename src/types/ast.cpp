/*
 * Builds the arena-backed parts of the tree: copied node lists, the types, the annotation lists
 * and the names of node kinds. The scalar types are single static objects, while each array type
 * is made anew in the arena. Type equality is therefore checked by pointer first and then by
 * structure. Each annotation builder puts one record in front of the current head, choosing the
 * smaller layout when the value allows it and lasting memory when the chain behind it is lasting.
 */
#include "types/ast.h"

#include <cstring>

namespace fern {

// The copy owns its own arena storage, so the list does not alias the caller's span; memcpy is
// skipped for an empty span, whose data may be null.
NodeList NodeList::copy_of(std::span<const Node* const> items) {
  auto out = arena_array<const Node*>(items.size());
  if (!items.empty()) std::memcpy(out.data(), items.data(), items.size() * sizeof(const Node*));
  return NodeList{out};
}

// ---------------------------------------------------------------- types

namespace {
const Type kVoid{TypeKind::Void, nullptr, {}};
const Type kBool{TypeKind::Bool, nullptr, {}};
const Type kInt{TypeKind::Int, nullptr, {}};
const Type kFloat{TypeKind::Float, nullptr, {}};
const Type kUnknown{TypeKind::Unknown, nullptr, {}};
}  // namespace

const Type* Type::void_type() { return &kVoid; }
const Type* Type::bool_type() { return &kBool; }
const Type* Type::int_type() { return &kInt; }
const Type* Type::float_type() { return &kFloat; }
const Type* Type::unknown_type() { return &kUnknown; }
// Array and ArrayDims have no shared object and map to the unknown type.
const Type* Type::scalar(TypeKind kind) {
  switch (kind) {
    case TypeKind::Void: return &kVoid;
    case TypeKind::Bool: return &kBool;
    case TypeKind::Int: return &kInt;
    case TypeKind::Float: return &kFloat;
    default: return &kUnknown;
  }
}
// Every call makes a new Type, so two array types with the same base are different pointers and
// are equal only through types_equal.
const Type* Type::array(const Type* base) { return arena_new<Type>(TypeKind::Array, base, NodeList{}); }
const Type* Type::array_dims(const Type* base, NodeList dims) { return arena_new<Type>(TypeKind::ArrayDims, base, dims); }

bool nodes_equal(const Node* a, const Node* b);

bool types_equal(const Type* a, const Type* b) {
  // Scalar kinds are singletons, so matching scalar kinds reach the default case and count as
  // equal.
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case TypeKind::Array: return types_equal(a->base, b->base);
    case TypeKind::ArrayDims: {
      // Dimensions compare node by node, so [n][2] built twice is equal when its dimension nodes
      // are structurally equal.
      if (!types_equal(a->base, b->base) || a->dims.size() != b->dims.size()) return false;
      for (std::size_t i = 0; i < a->dims.size(); ++i)
        if (!nodes_equal(a->dims[i], b->dims[i])) return false;
      return true;
    }
    default: return true;
  }
}

// ---------------------------------------------------------------- annotations

namespace {

// Annotations are never changed and rarely dropped: most stay on their node
// through every later tree. One goes to lasting memory, which no copy of a
// generation has to move, when all of the list behind it is there too and
// it refers to nothing in a generation (an array type lives in one).
template <class A, class... Args>
const Ann* new_annotation(const Ann* next, Args&&... args) {
  // An empty tail counts as lasting; when lasting_alloc returns null, the record goes to the
  // arena.
  if (next == nullptr || is_lasting(next)) {
    if (void* at = lasting_alloc(sizeof(A), alignof(A))) return new (at) A(next, std::forward<Args>(args)...);
  }
  return arena_new<A>(next, std::forward<Args>(args)...);
}

}  // namespace

AnnList AnnList::of_loc(const Loc& loc) { return AnnList{}.with_loc(loc); }

AnnList AnnList::with_loc(const Loc& loc) const {
  if (NarrowLocAnn::fits(loc)) return AnnList{new_annotation<NarrowLocAnn>(head_, loc)};
  return AnnList{new_annotation<LocAnn>(head_, loc)};
}

AnnList AnnList::with_number(AnnKind kind, std::int32_t n) const {
  return AnnList{new_annotation<NumberAnn>(head_, kind, n)};
}

AnnList AnnList::with_type(const Type* type) const {
  // Array types live in an arena, so their annotation keeps the pointer there; a scalar annotation
  // keeps only the kind, and Type::scalar restores it.
  if (type->is_array()) return AnnList{arena_new<TypeAnn>(head_, type)};
  return AnnList{new_annotation<ScalarTypeAnn>(head_, type->kind)};
}

AnnList AnnList::with_label(Symbol label) const { return AnnList{new_annotation<LabelAnn>(head_, label)}; }

// On 64-bit, each size proves the payload starts inside the 16-byte header's padding after the
// kind byte.
static_assert(sizeof(void*) != 8 || (sizeof(LocAnn) == 32 && sizeof(NarrowLocAnn) == 24 && sizeof(NumberAnn) == 16 && sizeof(LabelAnn) == 16 && sizeof(TypeAnn) == 24 &&
                  sizeof(ScalarTypeAnn) == 16),
              "annotation payloads share the header's tail padding");

// Since the newest annotation comes first, a later annotation of a kind hides older ones.
const Ann* AnnList::find(AnnKind kind) const {
  for (const Ann* a = head_; a != nullptr; a = a->next)
    if (a->kind == kind) return a;
  return nullptr;
}

// ---------------------------------------------------------------- nodes

const Node* dummy_node() {
  static const DummyNode node{{NodeKind::DummyNode, 0, 0}};
  return &node;
}

std::string_view kind_name(NodeKind kind) {
  switch (kind) {
// One case is generated for each entry in node_kinds.def.
#define FERN_NODE(K, ...) \
  case NodeKind::K:       \
    return #K;
#include "types/node_kinds.def"
  }
  return "?";
}

}  // namespace fern
