#include "tree/tree.h"

#include <bit>
#include <cstring>

namespace fern::tree {

Tree::Tree(SourceMap source) : source_(std::move(source)) {
  add(DummyNode{});  // kNoNode: never a real node
  add(DummyNode{});  // kDummy
  lists_.push_back({0, 0});  // kNoList
  for (TypeKind k : {TypeKind::Void, TypeKind::Bool, TypeKind::Int, TypeKind::Float, TypeKind::Unknown})
    types_.push_back({k, 0, kNoList});
}

void Tree::reserve(std::size_t nodes) {
  nodes_.reserve(nodes);
  spans_.reserve(nodes);
  list_items_.reserve(nodes);
  lists_.reserve(nodes / 4);
}

ListId Tree::add_list(std::span<const NodeId> items) {
  const ListRange range{room_for(items.size()), static_cast<std::uint32_t>(items.size())};
  if (!items.empty()) std::memcpy(list_items_.data() + range.begin, items.data(), items.size() * sizeof(NodeId));
  if (released_ids_.empty()) {
    lists_.push_back(range);
    return static_cast<ListId>(lists_.size() - 1);
  }
  const ListId id = released_ids_.back();
  released_ids_.pop_back();
  lists_[id] = range;
  return id;
}

// A room of class c holds at least 2^c items; a list of `count` items takes
// one of the smallest class sure to hold it.
std::uint32_t Tree::room_for(std::size_t count) {
  if (count != 0) {
    auto& rooms = released_rooms_[static_cast<std::size_t>(std::bit_width(count - 1))];
    if (!rooms.empty()) {
      const std::uint32_t begin = rooms.back();
      rooms.pop_back();
      return begin;
    }
  }
  const auto begin = static_cast<std::uint32_t>(list_items_.size());
  list_items_.append_uninitialized(count);
  return begin;
}

void Tree::release_list(ListId list) {
  if (list == kNoList) return;
  const ListRange range = lists_[list];
  lists_[list] = {0, 0};
  released_ids_.push_back(list);
  if (range.size != 0) released_rooms_[static_cast<std::size_t>(std::bit_width(range.size) - 1)].push_back(range.begin);
}

ListId Tree::end_list(std::size_t start) {
  const ListId list = add_list(building(start));
  building_.resize(start);
  return list;
}

TypeId Tree::array_type(TypeId base) {
  types_.push_back({TypeKind::Array, base, kNoList});
  return static_cast<TypeId>(types_.size() - 1);
}

TypeId Tree::array_dims_type(TypeId base, ListId dims) {
  types_.push_back({TypeKind::ArrayDims, base, dims});
  return static_cast<TypeId>(types_.size() - 1);
}

// What only declarations have goes at once (only Dims have variables;
// labels and jump label counts come after the last release); the tables
// of every node are cleared when the id is handed out again, which spares
// a release the look at lines of memory that are rarely in the cache.
void Tree::release(NodeId n) {
  const NodeKind k = kind(n);
  if (k == NodeKind::DummyNode) return;
  if (k == NodeKind::Dim) variables_of_.erase(n);
  if (may_have_labels(k)) {
    if (!labels_.empty()) labels_.erase(n);
    if (!jump_labels_.empty()) jump_labels_.erase(n);
  }
  put(n, DummyNode{});
  released_nodes_.push_back(n);
}

void Tree::clear_annotations(NodeId n) {
  depths_.clear(DepthBytes<Tree>{*this}, n);
  types_of_.clear(n);
  indices_.clear(n);
}

void Tree::copy_annotations(NodeId from, NodeId to) {
  for (;;) {
    if (const auto* e = try_get<Expr>(from)) {
      from = e->expr;
    } else if (const auto* a = try_get<Arg>(from)) {
      from = a->expr;
    } else {
      break;
    }
  }
  set_span(to, span(from));
  depths_.copy(DepthBytes<Tree>{*this}, from, to);
  types_of_.copy(from, to);
  indices_.copy(from, to);
  if (labels_.empty()) return;
  if (const Symbol* l = labels_.find(from)) {
    const Symbol label = *l;  // read before the map may grow
    set_label(to, label);
  }
}

void Tree::keep_spans_only_of(std::initializer_list<NodeKind> kinds) {
  if (!spans_.whole()) return;
  for (NodeKind k : kinds) kept_span_kinds_[static_cast<std::size_t>(k)] = true;
  spans_.keep_only([this](NodeId n) { return kept_span_kinds_[static_cast<std::size_t>(kind(n))]; });
}

std::optional<Symbol> Tree::label(NodeId n) const {
  const Symbol* l = labels_.find(n);
  if (l == nullptr || l->empty()) return std::nullopt;
  return *l;
}

std::size_t Tree::bytes() const {
  return nodes_.capacity() * sizeof(Node) + spans_.bytes() +
         lists_.capacity() * sizeof(ListRange) + list_items_.capacity() * sizeof(NodeId) +
         released_nodes_.capacity() * sizeof(NodeId) + types_.capacity() * sizeof(TypeInfo) +
         building_.capacity() * sizeof(NodeId) + depths_.bytes() + types_of_.bytes() +
         indices_.bytes() + labels_.bytes() + jump_labels_.bytes() + variables_of_.bytes();
}

}  // namespace fern::tree
