// The syntax tree and the values around it. Nodes are immutable, live in the
// arena and are shared between the trees of successive phases; a phase builds
// a new node only where something changes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "tree/source_map.h"
#include "tree/values.h"
#include "types/symbol.h"
#include "util/arena.h"

namespace fern {

struct Node;
struct Type;

// ---------------------------------------------------------------- node lists

// An immutable list of nodes in the arena.
class NodeList {
 public:
  NodeList() = default;
  explicit NodeList(std::span<const Node* const> items) : data_(items.data()), size_(static_cast<std::uint32_t>(items.size())) {
    note_unflat_items();
  }
  static NodeList copy_of(std::span<const Node* const> items);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Node* operator[](std::size_t i) const { return data_[i]; }
  const Node* const* begin() const { return data_; }
  const Node* const* end() const { return data_ + size_; }
  const Node* back() const { return data_[size_ - 1]; }
  std::span<const Node* const> span() const { return {data_, size_}; }

 private:
  friend class OptNodeList;
  struct Known {};
  // A list that exists already, seen through other fields.
  NodeList(Known, const Node* const* data, std::uint32_t size) : data_(data), size_(size) {}
  void note_unflat_items() const;

  const Node* const* data_ = nullptr;
  std::uint32_t size_ = 0;
};

// A list that may be absent (a scalar access has no index list, an element
// access has one, possibly empty). Kept as flat as a NodeList's own fields,
// so that the flag fits in their padding.
class OptNodeList {
 public:
  OptNodeList() = default;
  static OptNodeList absent() { return {}; }
  static OptNodeList of(NodeList list) {
    OptNodeList o;
    o.data_ = list.begin();
    o.size_ = static_cast<std::uint32_t>(list.size());
    o.present_ = true;
    return o;
  }

  bool present() const { return present_; }
  NodeList list() const { return NodeList(NodeList::Known{}, data_, size_); }

 private:
  const Node* const* data_ = nullptr;
  std::uint32_t size_ = 0;
  bool present_ = false;
};

// ---------------------------------------------------------------- types

struct Type {
  TypeKind kind;
  const Type* base = nullptr;  // Array, ArrayDims
  NodeList dims;               // ArrayDims

  static const Type* void_type();
  static const Type* bool_type();
  static const Type* int_type();
  static const Type* float_type();
  static const Type* unknown_type();
  static const Type* scalar(TypeKind kind);  // of the five kinds that are not arrays
  static const Type* array(const Type* base);
  static const Type* array_dims(const Type* base, NodeList dims);

  bool is_array() const { return kind == TypeKind::Array || kind == TypeKind::ArrayDims; }
};

// Structural equality (dimension lists compare node by node, structurally).
bool types_equal(const Type* a, const Type* b);

// ---------------------------------------------------------------- annotations

enum class AnnKind : std::uint8_t { Loc, Depth, Type, Index, Label };

// One annotation: a link of the list and its kind; the payload follows in
// a record of the kind's own size (LocAnn, NumberAnn, TypeAnn, LabelAnn),
// so that a depth or an index costs 16 bytes rather than the 32 of a
// location. The constructor keeps the header from being plain data, which
// lets a payload share the header's tail padding.
struct Ann {
  const Ann* next;
  AnnKind kind;

  Loc loc() const;                   // AnnKind::Loc
  std::int32_t number() const;       // AnnKind::Depth, AnnKind::Index
  const struct Type* type() const;   // AnnKind::Type
  Symbol label() const;              // AnnKind::Label

 protected:
  Ann(const Ann* n, AnnKind k) : next(n), kind(k) {}
};

// Most spans stay within 254 lines and end before column 65,536; they are
// kept in 24 bytes, the others whole in 32. The byte after the header says
// which: the number of lines spanned, or kWideSpan.
struct NarrowLocAnn final : Ann {
  static constexpr std::uint8_t kWideSpan = 255;
  static bool fits(const Loc& l) {
    return l.first_line >= 0 && l.first_col >= 0 && l.last_line >= l.first_line &&
           l.last_line - l.first_line < kWideSpan && l.last_col >= 0 && l.last_col <= 0xFFFF;
  }
  NarrowLocAnn(const Ann* n, const Loc& l)
      : Ann(n, AnnKind::Loc),
        line_span(static_cast<std::uint8_t>(l.last_line - l.first_line)),
        last_col(static_cast<std::uint16_t>(l.last_col)),
        file(l.file),
        first_line(l.first_line),
        first_col(l.first_col) {}
  std::uint8_t line_span;
  std::uint16_t last_col;
  Symbol file;
  std::int32_t first_line;
  std::int32_t first_col;
};
struct LocAnn final : Ann {
  LocAnn(const Ann* n, const Loc& l) : Ann(n, AnnKind::Loc), line_span(NarrowLocAnn::kWideSpan), value(l) {}
  std::uint8_t line_span;  // where NarrowLocAnn keeps it
  Loc value;
};
struct NumberAnn final : Ann {
  NumberAnn(const Ann* n, AnnKind k, std::int32_t v) : Ann(n, k), value(v) {}
  std::int32_t value;
};
// A type annotation names the kind of its type next to the header; only
// an array type, which is not one of the shared scalar types, needs a
// pointer besides, so most expressions' types cost 16 bytes.
struct ScalarTypeAnn final : Ann {
  ScalarTypeAnn(const Ann* n, TypeKind k) : Ann(n, AnnKind::Type), type_kind(k) {}
  TypeKind type_kind;
};
struct TypeAnn final : Ann {
  TypeAnn(const Ann* n, const struct Type* t) : Ann(n, AnnKind::Type), type_kind(t->kind), value(t) {}
  TypeKind type_kind;  // where ScalarTypeAnn keeps it
  const struct Type* value;
};
struct LabelAnn final : Ann {
  LabelAnn(const Ann* n, Symbol l) : Ann(n, AnnKind::Label), value(l) {}
  Symbol value;
};

inline Loc Ann::loc() const {
  const auto* narrow = static_cast<const NarrowLocAnn*>(this);
  if (narrow->line_span == NarrowLocAnn::kWideSpan) return static_cast<const LocAnn*>(this)->value;
  return {narrow->file, narrow->first_line, narrow->first_line + narrow->line_span, narrow->first_col,
          narrow->last_col};
}
inline std::int32_t Ann::number() const { return static_cast<const NumberAnn*>(this)->value; }
inline const Type* Ann::type() const {
  const TypeKind k = static_cast<const ScalarTypeAnn*>(this)->type_kind;
  if (k == TypeKind::Array || k == TypeKind::ArrayDims) return static_cast<const TypeAnn*>(this)->value;
  return Type::scalar(k);
}
inline Symbol Ann::label() const { return static_cast<const LabelAnn*>(this)->value; }

// Newest first: adding an annotation puts it in front and shares the rest.
class AnnList {
 public:
  AnnList() = default;
  explicit AnnList(const Ann* head) : head_(head) {}

  static AnnList of_loc(const Loc& loc);
  AnnList with_loc(const Loc& loc) const;
  AnnList with_number(AnnKind kind, std::int32_t n) const;
  AnnList with_type(const Type* type) const;
  AnnList with_label(Symbol label) const;

  const Ann* head() const { return head_; }
  bool empty() const { return head_ == nullptr; }
  const Ann* find(AnnKind kind) const;

 private:
  const Ann* head_ = nullptr;
};

// ---------------------------------------------------------------- nodes

enum class NodeKind : std::uint8_t {
#define FERN_NODE(K, ...) K,
#include "types/node_kinds.def"
};

inline constexpr int kNodeKindCount = 0
#define FERN_NODE(K, ...) +1
#include "types/node_kinds.def"
    ;

std::string_view kind_name(NodeKind kind);

inline constexpr bool kIsExpression[] = {
#define FERN_NODE(K, ...) false,
#define FERN_EXPR(K, ...) true,
#include "types/node_kinds.def"
};

// Nodes made since the whole tree was last flattened carry the current
// epoch; the others are known to be flat already, so flattening need not
// look into them.
inline std::uint16_t g_node_epoch = 0;

// Whether a list made since the last flattening holds a Block or a
// DummyNode. Only such a list gives flattening anything to do: lists are
// immutable, so a list can only come to hold one when it is made.
inline bool g_unflat_list_made = true;

struct Node {
  NodeKind kind;
  std::uint8_t reserved = 0;
  std::uint16_t epoch = 0;  // set when the node is made

  template <class K> bool is() const { return kind == K::kKind; }
  // Its subtree holds no statement and no declaration.
  bool is_expression() const { return kIsExpression[static_cast<int>(kind)]; }
  template <class K> const K* as() const { return static_cast<const K*>(this); }
  template <class K> const K* try_as() const { return is<K>() ? as<K>() : nullptr; }
};

#define FLAG(n) bool n;
#define TYPE(n) const Type* n;
#define NAME(n) Symbol n;
#define OPER(n) Operator n;
#define VALUE(n) ConstValue n;
#define DECL(n) const Node* n;
#define ELEMS(n) NodeList n;
#define CHILD(n) const Node* n;
#define OPTCHILD(n) const Node* n;
#define LIST(n) NodeList n;
#define OPTLIST(n) OptNodeList n;
#define ANN AnnList ann;
#define FERN_NODE(K, ...)                                  \
  struct K final : Node {                                  \
    static constexpr NodeKind kKind = NodeKind::K;         \
    __VA_ARGS__                                            \
  };
#include "types/node_kinds.def"
#include "tree/node_fields_undef.def"

inline void NodeList::note_unflat_items() const {
  if (g_unflat_list_made) return;
  for (const Node* n : *this) {
    if (n != nullptr && (n->is<Block>() || n->is<DummyNode>())) {  // a parse that failed leaves gaps
      g_unflat_list_made = true;
      return;
    }
  }
}

template <class K>
concept HasAnn = requires(const K& k) { k.ann; };

// Builds a node of kind K in the arena from its fields, in .def order.
template <class K, class... A>
const K* make(A&&... fields) {
  return arena_new<K>(Node{K::kKind, 0, 0}, std::forward<A>(fields)...);
}

// Called by arena_new for every node it makes.
inline void stamp_new(Node* n) { n->epoch = g_node_epoch; }

// Calls f with the node cast to its concrete kind.
template <class F>
decltype(auto) visit_kind(const Node* n, F&& f) {
  switch (n->kind) {
#define FERN_NODE(K, ...) \
  case NodeKind::K:       \
    return f(n->as<K>());
#include "types/node_kinds.def"
  }
  __builtin_unreachable();
}

// The one placeholder node; it lives outside every generation.
const Node* dummy_node();

// The node rebuilt with another annotation list (the kind must have one).
template <HasAnn K>
const K* with_ann(const K* n, AnnList ann) {
  K copy = *n;
  copy.ann = ann;
  return arena_new<K>(copy);
}

// Builds a NodeList from any range of nodes.
template <class R>
NodeList list_of(const R& range) {
  std::size_t n = 0;
  for (auto it = std::begin(range); it != std::end(range); ++it) ++n;
  auto out = arena_array<const Node*>(n);
  std::size_t i = 0;
  for (const Node* x : range) out[i++] = x;
  return NodeList{out};
}

inline NodeList list_of(std::initializer_list<const Node*> items) {
  return NodeList::copy_of({items.begin(), items.size()});
}

}  // namespace fern
