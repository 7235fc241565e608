#include "tree/tree.h"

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
  const auto id = static_cast<ListId>(lists_.size());
  lists_.push_back({static_cast<std::uint32_t>(list_items_.size()), static_cast<std::uint32_t>(items.size())});
  list_items_.append(items.data(), items.size());
  return id;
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
  spans_[to] = spans_[from];
  depths_.copy(from, to);
  types_of_.copy(from, to);
  indices_.copy(from, to);
  if (labels_.empty()) return;
  if (const auto l = labels_.find(from); l != labels_.end()) labels_[to] = l->second;
}

std::optional<Symbol> Tree::label(NodeId n) const {
  const auto l = labels_.find(n);
  if (l == labels_.end() || l->second.empty()) return std::nullopt;
  return l->second;
}

std::size_t Tree::bytes() const {
  return nodes_.capacity() * sizeof(Node) + spans_.capacity() * sizeof(Span) +
         lists_.capacity() * sizeof(ListRange) + list_items_.capacity() * sizeof(NodeId) +
         types_.capacity() * sizeof(TypeInfo) + building_.capacity() * sizeof(NodeId) + depths_.bytes() + types_of_.bytes() +
         indices_.bytes() + labels_.size() * (sizeof(NodeId) + sizeof(Symbol) + 2 * sizeof(void*)) +
         variables_of_.size() * (2 * sizeof(NodeId) + 2 * sizeof(void*));
}

}  // namespace fern::tree
