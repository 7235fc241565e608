// Field-wise access to nodes, generated from the node table: the generic
// traversal and structural comparison are written once on top of these.
#pragma once

#include <concepts>

#include "types/ast.h"

namespace fern {

// Calls v.child / v.opt_child / v.list / v.opt_list on each child field of k,
// in table order. The fields are passed by reference so that v may replace
// them in a copy of the node.
#define FLAG(n)
#define TYPE(n)
#define NAME(n)
#define OPER(n)
#define VALUE(n)
#define DECL(n)
#define ELEMS(n)
#define CHILD(n) v.child(k.n);
#define OPTCHILD(n) v.opt_child(k.n);
#define LIST(n) v.list(k.n);
#define OPTLIST(n) v.opt_list(k.n);
#define ANN
#define FERN_NODE(K, ...)                      \
  template <class V>                           \
  inline void for_each_child(K& k, V& v) {     \
    (void)k;                                   \
    (void)v;                                   \
    __VA_ARGS__                                \
  }
#include "types/node_kinds.def"
#include "tree/node_fields_undef.def"

// Calls v.<field kind>(k.x) on every field of k, in table order, so that a
// visitor can treat declaration references, children and data apart. The
// fields are passed by reference, for use on a copy of a node.
#define FLAG(n) v.flag(k.n);
#define TYPE(n) v.type(k.n);
#define NAME(n) v.name(k.n);
#define OPER(n) v.oper(k.n);
#define VALUE(n) v.value(k.n);
#define DECL(n) v.decl(k.n);
#define ELEMS(n) v.elems(k.n);
#define CHILD(n) v.child(k.n);
#define OPTCHILD(n) v.opt_child(k.n);
#define LIST(n) v.list(k.n);
#define OPTLIST(n) v.opt_list(k.n);
#define ANN v.ann(k.ann);
#define FERN_NODE(K, ...)                                                        \
  template <class Self, class V>                                                 \
    requires std::same_as<std::remove_const_t<Self>, K>                          \
  inline void for_each_tagged_field(Self& k, V& v) {                             \
    (void)k;                                             \
    (void)v;                                             \
    __VA_ARGS__                                          \
  }
#include "types/node_kinds.def"
#include "tree/node_fields_undef.def"

}  // namespace fern
