#include "tree/tree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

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
  items_in_use_ += items.size();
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
  items_in_use_ -= range.size;
  released_ids_.push_back(list);
  if (range.size != 0) released_rooms_[static_cast<std::size_t>(std::bit_width(range.size) - 1)].push_back(range.begin);
}

// The places of the items in use are marked in a bitmap; an item's new
// place is the count of marked places before its own, so that items only
// move down and in order, and the packing needs no room beyond the
// bitmap and its counts.
void Tree::pack_lists() {
  const std::size_t used = list_items_.size();
  constexpr std::size_t kWorthPacking = 4096;
  if (used - items_in_use_ < std::max(items_in_use_, kWorthPacking)) return;
  const std::size_t words = (used + 63) / 64;
  std::vector<std::uint64_t> in_use(words, 0);
  for (const ListRange& r : lists_)
    for (std::size_t p = r.begin; p < std::size_t{r.begin} + r.size; ++p) in_use[p / 64] |= std::uint64_t{1} << (p % 64);
  std::vector<std::uint32_t> before(words);  // marked places before each word's
  std::uint32_t count = 0;
  for (std::size_t w = 0; w < words; ++w) {
    before[w] = count;
    count += static_cast<std::uint32_t>(std::popcount(in_use[w]));
  }
  for (ListRange& r : lists_) {
    const std::uint64_t below = (std::uint64_t{1} << (r.begin % 64)) - 1;
    r.begin = r.size == 0 ? 0 : before[r.begin / 64] + static_cast<std::uint32_t>(std::popcount(in_use[r.begin / 64] & below));
  }
  std::size_t to = 0;
  for (std::size_t w = 0; w < words; ++w)
    for (std::uint64_t bits = in_use[w]; bits != 0; bits &= bits - 1)
      list_items_[to++] = list_items_[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
  list_items_.shrink(to);
  for (auto& rooms : released_rooms_) rooms.clear();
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
// labels and jump label counts come after the last release), and so do
// the type and the index, which the record holds; the depth and the span
// are cleared when the id is handed out again, which spares a release the
// look at lines of memory that are rarely in the cache.
void Tree::release(NodeId n) {
  const NodeKind k = kind(n);
  if (k == NodeKind::DummyNode) return;
  if (k == NodeKind::Dim) variables_of_.erase(n);
  if (may_have_labels(k)) {
    if (!labels_.empty()) labels_.erase(n);
    if (!jump_labels_.empty()) jump_labels_.erase(n);
  }
  forget_notes(n);
  const std::int8_t depth = depth_byte(n);
  new (&nodes_[n]) DummyNode{.depth_byte = depth};
  released_nodes_.push_back(n);
}

void Tree::clear_annotations(NodeId n) { depths_.clear(DepthBytes<Tree>{*this}, n); }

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
  copy_note(types_of_, from, to);
  copy_note(indices_, from, to);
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
