// The syntax tree as flat arrays. A node is a small record of its kind's
// fields (node_kinds.def) in one array, addressed by a 32-bit NodeId;
// lists of nodes live in one array of ids, addressed by a ListId; types in
// another, by a TypeId. What phases add to nodes lives beside them: a
// node's depth in the byte after its kind; the type of an expression and
// the slot or table index of a declaration or constant in room that the
// record's fields leave (node_kinds.def); source spans and the rare
// annotations (labels, values too large for a record) in tables indexed
// by node id.
// Everything belongs to one Tree and is freed with it.
//
// How the tree's operations are found here:
//   a node and its fields        Tree::get<K>(id), put<K>(id, record), add
//   a list of nodes              ListId; Tree::items(list), add_list
//   a type                       TypeId; Tree::type, array_type, array_dims_type
//   DummyNode                    Tree::dummy()
//   traverse_unit                rewrite_children / rewrite_each_child (traverse.h)
//   annotate, depthof            Tree::set_depth, Tree::depth (a byte of the node)
//   locof, loc_from_lexpos       tree::locof (annot.h); SourceMap::loc of a Span
//   nameof                       tree::nameof (annot.h)
//   node2str, type2str           output/source_printer.h
//   NodeMsg errors               node_msg (diag/diagnostics.h): located when made
//
// Phases rewrite nodes in place: a node keeps its id when its kind or its
// fields change, so a declaration's uses (DECL fields) always see the
// declaration as it is now. A list that must grow is made anew. No
// node stands in two places: a phase that needs a subtree twice copies it
// (deep_copy in traverse.h), so rewriting one place never changes another.
// A node or list that a rewrite drops is released, and its id serves the
// next one made. Spans are kept for every node until the last phase that
// reports on any node is done; then only for the kinds still reported on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/id_map.h"
#include "base/memory.h"
#include "tree/source_map.h"
#include "tree/values.h"
#include "base/symbol.h"

namespace fern::tree {

using NodeId = std::uint32_t;
using ListId = std::uint32_t;
using TypeId = std::uint32_t;

inline constexpr NodeId kNoNode = 0;
inline constexpr ListId kNoList = 0;

enum class NodeKind : std::uint8_t {
#define FERN_NODE(K, ...) K,
#include "tree/node_kinds.def"
};

inline constexpr int kNodeKindCount = 0
#define FERN_NODE(K, ...) +1
#include "tree/node_kinds.def"
    ;

inline constexpr bool kIsExpression[] = {
#define FERN_NODE(K, ...) false,
#define FERN_EXPR(K, ...) true,
#include "tree/node_kinds.def"
};

inline constexpr bool kHoldsStatements[] = {
#define FERN_NODE(K, ...) false,
#define FERN_NEST(K, ...) true,
#include "tree/node_kinds.def"
};

// The kinds whose nodes have a location and annotations.
inline constexpr bool kHasAnnotations[] = {
#define FERN_NODE(K, ...) NodeKind::K != NodeKind::VarDecs && NodeKind::K != NodeKind::LocalFuns && \
                          NodeKind::K != NodeKind::Expr && NodeKind::K != NodeKind::Block &&         \
                          NodeKind::K != NodeKind::Arg && NodeKind::K != NodeKind::DummyNode,
#include "tree/node_kinds.def"
};

inline constexpr TypeId kVoidType = 0, kBoolType = 1, kIntType = 2, kFloatType = 3, kUnknownType = 4;

// A function's result type: void or a basic type, which are the first
// TypeIds, so that it takes one byte of the node and a function definition
// fits in 16 bytes. It reads and converts as the TypeId it stands for.
class ResultType {
 public:
  ResultType() = default;
  ResultType(TypeId t) : id_(checked(t)) {}  // NOLINT: stands for a TypeId
  operator TypeId() const { return id_; }     // NOLINT

 private:
  static std::uint8_t checked(TypeId t) {
    if (t > kFloatType) throw std::invalid_argument("a function result must be void or a basic type");
    return static_cast<std::uint8_t>(t);
  }
  std::uint8_t id_ = 0;
};

// One record type per kind, its fields in .def order after the kind.
#define FLAG(n) bool n = false;
#define OPER(n) Operator n = Operator::Neg;
#define TYPE(n) TypeId n = 0;
#define RESULT(n) ResultType n;
#define NAME(n) Symbol n;
#define VALUE(n) ConstValue n;
#define DECL(n) NodeId n = kNoNode;
#define ELEMS(n) ListId n = kNoList;
#define CHILD(n) NodeId n = kNoNode;
#define OPTCHILD(n) NodeId n = kNoNode;
#define LIST(n) ListId n = kNoList;
#define OPTLIST(n) ListId n = kNoList;
#define TYPE_NOTE(n) std::uint16_t n = kNoteAbsent;
#define INDEX_NOTE(n) std::uint16_t n = kNoteAbsent;
// The byte after the kind is the tree's (a node's depth, see Tree::depth):
// a record written with put() leaves it as it was.
inline constexpr std::int8_t kDepthAbsent = 127;
// An annotation in a record: absent, or its value when small (see
// Tree::NoteStore).
inline constexpr std::uint16_t kNoteAbsent = 0xffff;
#define FERN_NODE(K, ...)                            \
  struct K {                                         \
    static constexpr NodeKind kKind = NodeKind::K;   \
    NodeKind kind = kKind;                           \
    std::int8_t depth_byte = kDepthAbsent;           \
    __VA_ARGS__                                      \
  };
#include "tree/node_kinds.def"
#include "tree/node_fields_undef.def"

// A node: the record of its kind. Every record starts with its kind, so the
// kind can be read through `header` whichever record is in place.
union Node {
  struct Header {
    NodeKind kind;
    std::int8_t depth_byte;
  } header;
#define FERN_NODE(K, ...) K K##_;
#include "tree/node_kinds.def"

  Node() : header{NodeKind::DummyNode, kDepthAbsent} {}
};
#define FERN_NODE(K, ...) static_assert(offsetof(K, depth_byte) == offsetof(Node::Header, depth_byte));
#include "tree/node_kinds.def"

// Where a kind's record keeps its type or index annotation: the offset of
// the field, 0 when the record has no such field.
// A constant's type is that of its value: kTypeOfValue in place of an
// offset (1 is the depth byte's, never a note's).
inline constexpr std::uint8_t kTypeOfValue = 1;
template <class K> constexpr std::uint8_t type_note_offset() {
  if constexpr (std::is_same_v<K, Const>) return kTypeOfValue;
  if constexpr (requires(K k) { k.type_note; }) return offsetof(K, type_note);
  return 0;
}
template <class K> constexpr std::uint8_t index_note_offset() {
  if constexpr (requires(K k) { k.index_note; }) return offsetof(K, index_note);
  return 0;
}
inline constexpr std::uint8_t kTypeNoteAt[] = {
#define FERN_NODE(K, ...) type_note_offset<K>(),
#include "tree/node_kinds.def"
};
inline constexpr std::uint8_t kIndexNoteAt[] = {
#define FERN_NODE(K, ...) index_note_offset<K>(),
#include "tree/node_kinds.def"
};

template <class K> K& record(Node& n);
#define FERN_NODE(K, ...) \
  template <> inline K& record<K>(Node & n) { return n.K##_; }
#include "tree/node_kinds.def"

// The three bounds of a For, from its list.
struct ForBounds {
  NodeId start, stop, step;
};

struct TypeInfo {
  TypeKind kind;
  TypeId base;  // Array, ArrayDims
  ListId dims;  // ArrayDims
};

class Tree {
 public:
  explicit Tree(SourceMap source = SourceMap());

  // Room for about this many nodes and list items, so that building a tree
  // of that size does not copy the arrays as they grow.
  void reserve(std::size_t nodes);

  // ---- nodes
  std::size_t node_count() const { return nodes_.size(); }
  NodeKind kind(NodeId n) const { return nodes_[n].header.kind; }
  template <class K> bool is(NodeId n) const { return kind(n) == K::kKind; }
  bool is_expression(NodeId n) const { return kIsExpression[static_cast<int>(kind(n))]; }
  // Whether some child of n may be a statement, a declaration or a parameter.
  bool holds_statements(NodeId n) const { return kHoldsStatements[static_cast<int>(kind(n))]; }

  // Asks for n's record to be brought into the cache, for a walk that
  // will come to n soon: a large tree's nodes lie far apart.
  void prefetch(NodeId n) const { __builtin_prefetch(nodes_.data() + n); }

  template <class K> K& get(NodeId n) { return record<K>(nodes_[n]); }
  template <class K> const K& get(NodeId n) const { return record<K>(const_cast<Node&>(nodes_[n])); }
  template <class K> K* try_get(NodeId n) { return is<K>(n) ? &get<K>(n) : nullptr; }
  template <class K> const K* try_get(NodeId n) const { return is<K>(n) ? &get<K>(n) : nullptr; }

  // A new node with the given fields (and span).
  template <class K> NodeId add(const K& fields, Span span = {}) {
    const bool reused = !released_nodes_.empty();
    const NodeId id = place(fields);
    if (reused) clear_annotations(id);
    set_span(id, span);
    return id;
  }
  // Node n stands nowhere any more (a rewrite dropped it, and nothing
  // refers to it): its id serves a node made later, with its annotations
  // cleared then, so that rewrites that drop nodes do not leave them
  // behind. The placeholder and a node released already stay as they are.
  void release(NodeId n);
  // Puts another record in the place of node n; its id, span and
  // annotations stay.
  template <class K> void put(NodeId n, K fields) {
    fields.kind = K::kKind;
    fields.depth_byte = depth_byte(n);
    if (!keeps_notes_in_place(kind(n), K::kKind)) return put_other_kind(n, fields);
    // The notes are read where the old record has them, which is where
    // the new one does.
    constexpr std::uint8_t kType = kTypeNoteAt[static_cast<int>(K::kKind)], kIndex = kIndexNoteAt[static_cast<int>(K::kKind)];
    if constexpr (kType > kTypeOfValue) std::memcpy(&fields.type_note, note_bytes(n, kType), sizeof fields.type_note);
    if constexpr (kIndex != 0) std::memcpy(&fields.index_note, note_bytes(n, kIndex), sizeof fields.index_note);
    new (&nodes_[n]) K(fields);
  }

  // A new node with the span and annotations of `like` (of the node inside
  // it for Expr and Arg), as a rewrite that stands for `like` gets them.
  template <class K> NodeId add_like(const K& fields, NodeId like) {
    const NodeId id = place(fields);
    copy_annotations(like, id);
    return id;
  }
  // to's span and annotations become from's (of the node inside from for
  // Expr and Arg).
  void copy_annotations(NodeId from, NodeId to);

  // A new node with n's record, span and annotations; its children are
  // n's own (see deep_copy in traverse.h for a copy of the whole subtree).
  NodeId clone(NodeId n) {
    const NodeId id = new_id();
    nodes_[id] = nodes_[n];
    copy_annotations(n, id);
    return id;
  }

  // The one placeholder node.
  NodeId dummy() const {
    made_splice();
    return kDummy;
  }

  // Whether a Block or the placeholder was handed out since the last
  // flatten_blocks, which has nothing to do otherwise.
  bool splice_pending() const { return splice_pending_; }
  void spliced() { splice_pending_ = false; }
  // How many Blocks and placeholders were handed out so far: a rewrite
  // that leaves it as it was made nothing to splice.
  std::uint64_t splices_made() const { return splices_made_; }

  // Calls f with the node's record, as its kind's own type.
  template <class F> decltype(auto) visit(NodeId n, F&& f);

  // ---- lists
  ListId add_list(std::span<const NodeId> items);
  // A list that nothing refers to any more: a rewrite put another in its
  // place. (A list stands in one place only, as a node does.) Its id and
  // the room of its items serve lists made later, so that passes that
  // make their lists anew do not leave the old ones behind.
  void release_list(ListId list);
  // For the time between phases, when no one holds a list's items: once
  // the room that released lists left outweighs the lists in use, their
  // items move together (each list keeps its id) and the rest of the room
  // goes back to the system.
  void pack_lists();
  std::span<NodeId> items(ListId l) {
    const ListRange r = lists_[l];
    return {list_items_.data() + r.begin, r.size};
  }
  std::span<const NodeId> items(ListId l) const {
    const ListRange r = lists_[l];
    return {list_items_.data() + r.begin, r.size};
  }
  std::size_t size(ListId l) const { return lists_[l].size; }

  // Lists under construction share one stack of ids: a list begun while
  // another is being built is finished (or dropped) first, so each is the
  // top of the stack while it grows, and none needs a vector of its own.
  std::size_t begin_list() const { return building_.size(); }
  void push_item(NodeId n) { building_.push_back(n); }
  void push_items(std::span<const NodeId> items) { building_.append(items.data(), items.size()); }
  std::span<NodeId> building(std::size_t start) { return {building_.data() + start, building_.size() - start}; }
  // The item at place k of the stack (read afresh: the stack moves as it grows).
  NodeId pushed(std::size_t k) const { return building_[k]; }
  // The list of the items pushed since `start`, which leave the stack.
  ListId end_list(std::size_t start);
  // The items pushed since `start` leave the stack unused.
  void drop_list(std::size_t start) { building_.resize(start); }

  ForBounds bounds(const For& loop) const {
    const auto b = items(loop.bounds);
    return {b[0], b[1], b[2]};
  }
  ListId add_bounds(const ForBounds& b) {
    const NodeId items[] = {b.start, b.stop, b.step};
    return add_list(items);
  }

  // ---- types
  TypeId array_type(TypeId base);
  TypeId array_dims_type(TypeId base, ListId dims);
  const TypeInfo& type(TypeId t) const { return types_[t]; }
  bool is_array(TypeId t) const { return t > kUnknownType; }

  // ---- annotations, in tables beside the nodes; a later one replaces an
  // earlier one of its kind
  void set_depth(NodeId n, std::int32_t depth) { depths_.set(DepthBytes<Tree>{*this}, n, depth); }
  std::optional<std::int32_t> depth(NodeId n) const { return depths_.get(DepthBytes<const Tree>{*this}, n); }
  // The type of an expression, from type checking on.
  void set_type(NodeId n, TypeId t) { types_of_.values.set(notes(types_of_), n, t); }
  std::optional<TypeId> type_annotation(NodeId n) const { return types_of_.values.get(notes(types_of_), n); }
  // Slots and constant-table places, and the local count of a function,
  // from the index phase on.
  void set_index(NodeId n, std::int32_t index) { indices_.values.set(notes(indices_), n, index); }
  std::optional<std::int32_t> index(NodeId n) const { return indices_.values.get(notes(indices_), n); }
  // A function's assembly label, from the index phase on.
  void set_label(NodeId n, Symbol label) {
    note_labelled(n);
    labels_[n] = label;
  }
  std::optional<Symbol> label(NodeId n) const;
  // How many labels of its own the code of a top-level declaration takes,
  // from the index phase on (so that code generation can number them
  // one declaration at a time).
  void set_jump_labels(NodeId top_level, std::int32_t count) {
    note_labelled(top_level);
    jump_labels_[top_level] = count;
  }
  std::int32_t jump_labels(NodeId top_level) const {
    const std::int32_t* c = jump_labels_.find(top_level);
    return c == nullptr ? 0 : *c;
  }

  // The variable declared in place of a Dim (a dimension of an array's
  // type), once desugaring or dimension reduction has declared one;
  // kNoNode before that. Uses of the Dim are bound to it. (A counted loop
  // needs no such entry: desugaring makes the loop's node its counter.)
  void set_variable_of(NodeId declaring, NodeId variable) { variables_of_[declaring] = variable; }
  NodeId variable_of(NodeId declaring) const {
    const NodeId* v = variables_of_.find(declaring);
    return v == nullptr ? kNoNode : *v;
  }
  // What a use bound to `dec` means now: the variable declared in its
  // place, or dec itself.
  NodeId declaration_now(NodeId dec) const {
    if (!is<Dim>(dec)) return dec;
    const NodeId variable = variable_of(dec);
    return variable == kNoNode ? dec : variable;
  }

  // The top-level declarations that a phase rewrote, for a later one that
  // only needs to look at those again; nothing when that is not known.
  void set_rewritten(std::vector<NodeId> declarations) { rewritten_ = std::move(declarations); }
  std::optional<std::vector<NodeId>> take_rewritten() { return std::exchange(rewritten_, std::nullopt); }

  // ---- where nodes came from
  Span span(NodeId n) const { return spans_.get(n); }
  void set_span(NodeId n, Span s) {
    if (spans_.whole()) [[likely]] {
      spans_.set(n, s);
    } else if (!s.is_none() || spans_.is_kept(n)) {  // nearly always neither, once few are kept
      set_kept_span(n, s);
    }
  }
  // From here on only nodes of the given kinds are asked for their spans
  // (no later phase reports on any other node): the spans of all other
  // nodes go, and so do those that they are given later. A node keeps a
  // span when it has one of these kinds as the span is set. Once only: a
  // later call changes nothing.
  void keep_spans_only_of(std::initializer_list<NodeKind> kinds);
  const SourceMap& source() const { return source_; }
  SourceMap& source() { return source_; }

  // Memory held by the tree's arrays, in bytes.
  std::size_t bytes() const;

 private:
  static constexpr NodeId kDummy = 1;
  struct ListRange {
    std::uint32_t begin;
    std::uint32_t size;
  };

  // Numbers by node id, nearly all of them small (depths, slot indices,
  // type ids): a Narrow a node, kept by a store of the caller's (bytes of
  // the node's record, or a map), and the rare value beyond it in
  // a map of its own. The two largest Narrow values mark "absent" and "in
  // the map". A store has get (an optional Narrow), set and clear.
  template <class Wide, class Narrow> class WideValues {
   public:
    static constexpr Narrow kAbsent = std::numeric_limits<Narrow>::max();
    static constexpr Narrow kWide = kAbsent - 1;

    template <class Store> void set(Store&& narrow, NodeId n, Wide v) {
      if (std::in_range<Narrow>(v) && static_cast<Narrow>(v) < kWide) [[likely]] {
        forget(narrow, n);
        narrow.set(n, static_cast<Narrow>(v));
      } else {
        set_wide(narrow, n, v);
      }
    }
    template <class Store> std::optional<Wide> get(const Store& narrow, NodeId n) const {
      const auto v = narrow.get(n);
      if (!v) return std::nullopt;
      if (*v != kWide) return static_cast<Wide>(*v);
      return wide_.at(n);
    }
    // As set(to, get(from)), without converting the value; to has none
    // when from has none.
    template <class Store> void copy(Store&& narrow, NodeId from, NodeId to) {
      const auto v = narrow.get(from);
      if (!v) {
        clear(narrow, to);
        return;
      }
      if (*v == kWide) {
        const Wide wide = wide_.at(from);  // read before the map may grow
        wide_[to] = wide;
      } else {
        forget(narrow, to);
      }
      narrow.set(to, *v);
    }
    template <class Store> void clear(Store&& narrow, NodeId n) {
      forget(narrow, n);
      narrow.clear(n);
    }
    std::size_t bytes() const { return wide_.bytes(); }
    bool has_wide() const { return !wide_.empty(); }

   private:
    // Drops n's wide value, which only a node marked "in the map" has:
    // with many wide values (type ids of a large program), looking in the
    // map for every node would cost more than the table saves.
    template <class Store> void forget(const Store& narrow, NodeId n) {
      if (wide_.empty()) return;  // no look at the node's value, which is rarely in the cache
      if (const auto v = narrow.get(n); v && *v == kWide) wide_.erase(n);
    }
    template <class Store> [[gnu::noinline]] void set_wide(Store&& narrow, NodeId n, Wide v) {
      narrow.set(n, kWide);
      wide_[n] = v;
    }
    IdMap<Wide> wide_;
  };
  // The narrow depths: the byte after the kind in each node's record (a
  // const Tree's may only be read).
  template <class T> struct DepthBytes {
    T& tree;
    std::optional<std::int8_t> get(NodeId n) const {
      const std::int8_t b = tree.depth_byte(n);
      if (b == kDepthAbsent) return std::nullopt;
      return b;
    }
    void set(NodeId n, std::int8_t b) { tree.set_depth_byte(n, b); }
    void clear(NodeId n) { tree.set_depth_byte(n, kDepthAbsent); }
  };
  using Depths = WideValues<std::int32_t, std::int8_t>;
  static_assert(Depths::kAbsent == kDepthAbsent);
  // One annotation kept as notes: where each kind's record keeps it
  // (kTypeNoteAt, kIndexNoteAt), a map for the kinds without room, and
  // the values too wide for two bytes. The map holds nearly only
  // declarations' notes (functions, globals): unless a note of another
  // kind went there once, clearing the notes of any other node, which
  // rewrites do all the time, need not look in it.
  template <class Wide> struct NoteTable {
    explicit NoteTable(const std::uint8_t* offsets) : at(offsets) {}
    const std::uint8_t* at;
    IdMap<std::uint16_t> elsewhere;
    bool elsewhere_beyond_declarations = false;
    WideValues<Wide, std::uint16_t> values;
    static_assert(WideValues<Wide, std::uint16_t>::kAbsent == kNoteAbsent);

    std::uint8_t offset(NodeKind k) const { return at[static_cast<int>(k)]; }
    bool may_be_elsewhere(NodeKind k) const { return elsewhere_beyond_declarations || is_declaration(k); }
    bool has_wide() const { return values.has_wide(); }
    std::size_t bytes() const { return elsewhere.bytes() + values.bytes(); }
  };
  // The narrow notes of a table, for its WideValues: in the node's record
  // where its kind has room, else in the table's map; a constant's type is
  // read from its value.
  template <class T, class Table> struct NoteStore {
    T& tree;
    Table& table;

    std::optional<std::uint16_t> get(NodeId n) const {
      const NodeKind k = tree.kind(n);
      const std::uint8_t offset = table.offset(k);
      std::uint16_t v;
      if (offset > kTypeOfValue) {
        std::memcpy(&v, tree.note_bytes(n, offset), sizeof v);
      } else if (offset == kTypeOfValue) {
        v = static_cast<std::uint16_t>(kBoolType + static_cast<TypeId>(tree.template get<Const>(n).value.kind()));
      } else {
        const std::uint16_t* e = table.may_be_elsewhere(k) ? table.elsewhere.find(n) : nullptr;
        if (e == nullptr) return std::nullopt;
        v = *e;
      }
      if (v == kNoteAbsent) return std::nullopt;
      return v;
    }
    void set(NodeId n, std::uint16_t v) {
      const NodeKind k = tree.kind(n);
      const std::uint8_t offset = table.offset(k);
      if (offset > kTypeOfValue) {
        std::memcpy(tree.note_bytes(n, offset), &v, sizeof v);
      } else if (offset == 0) {
        if (!is_declaration(k)) table.elsewhere_beyond_declarations = true;
        table.elsewhere[n] = v;
      }
    }
    void clear(NodeId n) {
      const NodeKind k = tree.kind(n);
      const std::uint8_t offset = table.offset(k);
      if (offset > kTypeOfValue) {
        set(n, kNoteAbsent);
      } else if (offset == 0 && table.may_be_elsewhere(k)) {
        table.elsewhere.erase(n);
      }
    }
  };
  template <class Wide> NoteStore<Tree, NoteTable<Wide>> notes(NoteTable<Wide>& table) { return {*this, table}; }
  template <class Wide> NoteStore<const Tree, const NoteTable<Wide>> notes(const NoteTable<Wide>& table) const {
    return {*this, table};
  }

  // The id of a new node: one that a released node left, or the next.
  // Its record, span and annotations are for the caller to write: a
  // released id keeps the annotations of the node it was. The id released
  // last serves first: its node is the likeliest to be in the cache.
  NodeId new_id() {
    if (!released_nodes_.empty()) {
      const NodeId id = released_nodes_.back();
      released_nodes_.resize(released_nodes_.size() - 1);
      return id;
    }
    const auto id = static_cast<NodeId>(nodes_.size());
    nodes_.emplace_back();
    spans_.add();
    return id;
  }
  // A new node with the given fields; its span and annotations are for
  // the caller to write.
  template <class K> NodeId place(K fields) {
    if constexpr (std::is_same_v<K, Block>) made_splice();
    const NodeId id = new_id();
    fields.kind = K::kKind;
    fields.depth_byte = depth_byte(id);
    clear_notes(fields);
    new (&nodes_[id]) K(fields);
    return id;
  }
  // A record's type and index annotations, as a new node has them: none.
  template <class K> static void clear_notes(K& fields) {
    if constexpr (kTypeNoteAt[static_cast<int>(K::kKind)] > kTypeOfValue) fields.type_note = kNoteAbsent;
    if constexpr (kIndexNoteAt[static_cast<int>(K::kKind)] != 0) fields.index_note = kNoteAbsent;
  }
  // Whether a record of kind `to` put in the place of one of kind `from`
  // finds the node's type and index where it keeps them.
  static bool keeps_notes_in_place(NodeKind from, NodeKind to) {
    return from == to || (kTypeNoteAt[static_cast<int>(from)] == kTypeNoteAt[static_cast<int>(to)] &&
                          kIndexNoteAt[static_cast<int>(from)] == kIndexNoteAt[static_cast<int>(to)]);
  }
  const unsigned char* note_bytes(NodeId n, std::uint8_t offset) const {
    return reinterpret_cast<const unsigned char*>(nodes_.data() + n) + offset;
  }
  unsigned char* note_bytes(NodeId n, std::uint8_t offset) {
    return reinterpret_cast<unsigned char*>(nodes_.data() + n) + offset;
  }
  // put() of a record of another kind: the node's annotations move to
  // where the new kind keeps them.
  template <class K> [[gnu::noinline]] void put_other_kind(NodeId n, K fields) {
    const std::optional<TypeId> type = type_annotation(n);
    const std::optional<std::int32_t> index = this->index(n);
    clear_notes(n);
    clear_notes(fields);
    new (&nodes_[n]) K(fields);
    if (type) set_type(n, *type);
    if (index) set_index(n, *index);
  }
  // Node n's notes that would outlive its record (a wide value, a note in
  // a map) go: for a node whose record is about to be overwritten.
  void forget_notes(NodeId n) {
    const NodeKind k = kind(n);
    if (types_of_.has_wide() || indices_.has_wide() || types_of_.may_be_elsewhere(k) || indices_.may_be_elsewhere(k))
      clear_notes(n);
  }
  // One kind of note copied: bytes from record to record where both kinds
  // keep it there (nearly always), else through the store.
  template <class Wide> void copy_note(NoteTable<Wide>& table, NodeId from, NodeId to) {
    const std::uint8_t at_from = table.offset(kind(from)), at_to = table.offset(kind(to));
    if (!table.has_wide()) {
      if (at_from > kTypeOfValue && at_to > kTypeOfValue) {
        std::memmove(note_bytes(to, at_to), note_bytes(from, at_from), sizeof(std::uint16_t));
        return;
      }
      if (at_from == 0 && at_to == 0 && !table.may_be_elsewhere(kind(from)) && !table.may_be_elsewhere(kind(to))) return;
    }
    table.values.copy(notes(table), from, to);
  }
  // Node n's type and index annotations go.
  void clear_notes(NodeId n) {
    types_of_.values.clear(notes(types_of_), n);
    indices_.values.clear(notes(indices_), n);
  }
  // The depth byte, read and written as a byte of the record, whichever
  // record is in place.
  std::int8_t depth_byte(NodeId n) const {
    std::int8_t b;
    std::memcpy(&b, reinterpret_cast<const unsigned char*>(nodes_.data() + n) + offsetof(Node::Header, depth_byte), 1);
    return b;
  }
  void set_depth_byte(NodeId n, std::int8_t b) {
    std::memcpy(reinterpret_cast<unsigned char*>(nodes_.data() + n) + offsetof(Node::Header, depth_byte), &b, 1);
  }
  [[gnu::noinline]] void set_kept_span(NodeId n, Span s) {
    spans_.set_kept(n, kept_span_kinds_[static_cast<std::size_t>(kind(n))] ? s : Span{});
  }
  // A released id's old depth (its type and index went with its release).
  void clear_annotations(NodeId n);
  // Labels and label counts go to declarations: releasing another node
  // need not look for one, unless one went elsewhere once.
  static constexpr bool is_declaration(NodeKind k) {
    return k == NodeKind::FunDef || k == NodeKind::FunDec || k == NodeKind::GlobalDef || k == NodeKind::GlobalDec;
  }
  void note_labelled(NodeId n) {
    if (!is_declaration(kind(n))) labels_beyond_declarations_ = true;
  }
  bool may_have_labels(NodeKind k) const { return is_declaration(k) || labels_beyond_declarations_; }

  // Where a list of `count` items goes: room that a released list left,
  // or the end of the items.
  std::uint32_t room_for(std::size_t count);

  LargeArray<Node> nodes_;
  // Spans as their first byte and their length, which nearly always fits
  // in two bytes; a longer one (a large function's) goes to a map.
  class SpanTable {
   public:
    void add() {
      if (!whole_) return;
      begins_.push_back(Span::kNone);
      lengths_.push_back(0);
    }
    Span get(NodeId n) const {
      if (!whole_) [[unlikely]] {
        if (!is_kept(n)) return Span{};
        return *kept_.find(n);
      }
      const std::uint32_t begin = begins_[n];
      const std::uint32_t length = lengths_[n] != kLong ? lengths_[n] : long_.at(n);
      return {begin, begin + length};  // wraps around as the length did
    }
    void set(NodeId n, Span s) {
      begins_[n] = s.begin;
      if (lengths_[n] == kLong) long_.erase(n);
      const std::uint32_t length = s.end - s.begin;
      if (length < kLong) {
        lengths_[n] = static_cast<std::uint16_t>(length);
      } else {
        lengths_[n] = kLong;
        long_[n] = length;
      }
    }
    void reserve(std::size_t n) {
      begins_.reserve(n);
      lengths_.reserve(n);
    }
    // Whether every node's span is here; otherwise only the kept ones.
    bool whole() const { return whole_; }
    // Keeps the spans of the nodes for which `keep` holds, and no other.
    template <class Keep> void keep_only(Keep keep) {
      for (NodeId n = 0; n < begins_.size(); ++n) {
        if (keep(n)) set_kept(n, get(n));
      }
      // Named types, not `= {}`: clang 14 leaves the by-value operand of
      // such an assignment in a template undestroyed, and so its block.
      begins_ = LargeArray<std::uint32_t>();
      lengths_ = LargeArray<std::uint16_t>();
      long_ = IdMap<std::uint32_t>();
      whole_ = false;
    }
    // Whether node n has a kept span (when not whole).
    bool is_kept(NodeId n) const {
      const std::size_t word = n / 64;
      return word < kept_marks_.size() && ((kept_marks_[word] >> (n % 64)) & 1) != 0;
    }
    void set_kept(NodeId n, Span s) {
      if (!s.is_none()) {
        kept_[n] = s;
        mark_kept(n, true);
      } else if (is_kept(n)) {
        kept_.erase(n);
        mark_kept(n, false);
      }
    }
    std::size_t bytes() const {
      return begins_.capacity() * sizeof(std::uint32_t) + lengths_.capacity() * sizeof(std::uint16_t) +
             long_.bytes() + kept_.bytes() + kept_marks_.capacity() * sizeof(std::uint64_t);
    }

   private:
    static constexpr std::uint16_t kLong = 0xffff;
    LargeArray<std::uint32_t> begins_;
    LargeArray<std::uint16_t> lengths_;
    IdMap<std::uint32_t> long_;
    bool whole_ = true;
    IdMap<Span> kept_;  // once not whole
    // A bit a node: whether it is in kept_. Copies of nodes ask for spans
    // that nearly all are not kept, and the bits answer without a look in
    // the map, whose entries are rarely in the cache.
    LargeArray<std::uint64_t> kept_marks_;
    void mark_kept(NodeId n, bool kept) {
      const std::size_t word = n / 64;
      if (word >= kept_marks_.size()) kept_marks_.resize(word + 1 + kept_marks_.size() / 2, 0);
      const std::uint64_t bit = std::uint64_t{1} << (n % 64);
      kept_marks_[word] = kept ? kept_marks_[word] | bit : kept_marks_[word] & ~bit;
    }
  };
  SpanTable spans_;
  std::array<bool, kNodeKindCount> kept_span_kinds_{};  // the kinds whose spans are kept once they are not whole
  LargeArray<NodeId> released_nodes_;
  LargeArray<ListRange> lists_;
  LargeArray<NodeId> list_items_;
  std::size_t items_in_use_ = 0;  // of list_items_, by the lists not released
  // Released lists: their ids, and the starts of their rooms by size
  // class, class c holding rooms of at least 2^c items.
  std::vector<ListId> released_ids_;
  std::array<std::vector<std::uint32_t>, 33> released_rooms_;
  LargeArray<TypeInfo> types_;
  LargeArray<NodeId> building_;  // the items of lists under construction
  // Nesting levels: in the byte beside the kind (a byte holds nearly all),
  // the rare larger one here.
  Depths depths_;  // beyond the byte
  bool labels_beyond_declarations_ = false;
  NoteTable<TypeId> types_of_{kTypeNoteAt};
  NoteTable<std::int32_t> indices_{kIndexNoteAt};
  // Only functions have labels: a few among many nodes.
  IdMap<Symbol> labels_;
  IdMap<std::int32_t> jump_labels_;
  IdMap<NodeId> variables_of_;  // a few among many nodes too
  std::optional<std::vector<NodeId>> rewritten_;
  SourceMap source_;
  void made_splice() const {
    splice_pending_ = true;
    ++splices_made_;
  }

  mutable bool splice_pending_ = true;
  mutable std::uint64_t splices_made_ = 0;
};

template <class F> decltype(auto) Tree::visit(NodeId n, F&& f) {
  switch (kind(n)) {
#define FERN_NODE(K, ...) \
  case NodeKind::K:       \
    return f(get<K>(n));
#include "tree/node_kinds.def"
  }
  __builtin_unreachable();
}

}  // namespace fern::tree
