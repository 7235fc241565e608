// Short builders for hand-made flat trees in unit tests. They all add to
// one tree, the_tree(), which fresh_tree() empties.
#pragma once

#include <initializer_list>
#include <vector>

#include "tree/tree.h"

namespace fern::testing {

using tree::ListId;
using tree::NodeId;
using tree::TypeId;

// Lines of this many bytes, so that at(line, column) is a fixed offset.
inline constexpr std::uint32_t kTestLineBytes = 1000;

inline tree::Tree make_test_tree() {
  SourceMap source(Symbol::intern("t.fern"));
  for (std::uint32_t line = 1; line < 1000; ++line) source.line_break(line * kTestLineBytes);
  return tree::Tree(std::move(source));
}

inline tree::Tree& the_tree() {
  static tree::Tree t = make_test_tree();
  return t;
}
inline void fresh_tree() { the_tree() = make_test_tree(); }

// The span of one character at a line and column of "t.fern".
inline Span at(int line, int col) {
  const auto offset = static_cast<std::uint32_t>(line - 1) * kTestLineBytes + static_cast<std::uint32_t>(col - 1);
  return {offset, offset + 1};
}

// Nodes without a span unless one is given: errors about them then show
// the node's text.
template <class K> NodeId node(const K& fields, Span span = {}) { return the_tree().add(fields, span); }

inline ListId list_of(std::initializer_list<NodeId> items) {
  return the_tree().add_list(std::span<const NodeId>(items.begin(), items.size()));
}
inline ListId list_of(const std::vector<NodeId>& items) { return the_tree().add_list(items); }

inline NodeId num(int v) { return node(tree::Const{.value = ConstValue::integer(v)}); }
inline NodeId flt(double v) { return node(tree::Const{.value = ConstValue::floating(v)}); }
inline NodeId boolean(bool v) { return node(tree::Const{.value = ConstValue::boolean(v)}); }
inline NodeId var(const char* name) { return node(tree::Var{.name = Symbol::intern(name)}); }
inline NodeId elem(const char* name, std::initializer_list<NodeId> idx) {
  return node(tree::Var{.name = Symbol::intern(name), .indices = list_of(idx)});
}
inline NodeId bin(Operator op, NodeId l, NodeId r) { return node(tree::Binop{.op = op, .left = l, .right = r}); }
inline NodeId mon(Operator op, NodeId e) { return node(tree::Monop{.op = op, .operand = e}); }
inline NodeId block(std::initializer_list<NodeId> items) { return node(tree::Block{.items = list_of(items)}); }
inline NodeId expr(NodeId e) { return node(tree::Expr{.expr = e}); }
inline NodeId assign(const char* name, NodeId value) {
  return node(tree::Assign{.name = Symbol::intern(name), .value = value});
}
inline NodeId call(const char* name, std::initializer_list<NodeId> args) {
  std::vector<NodeId> wrapped;
  for (NodeId a : args) wrapped.push_back(node(tree::Arg{.expr = a}));
  return node(tree::FunCall{.name = Symbol::intern(name), .args = list_of(wrapped)});
}
inline NodeId ret(NodeId value = tree::kNoNode) { return node(tree::Return{.value = value}); }
inline NodeId vardec(TypeId t, const char* name, NodeId init = tree::kNoNode) {
  return node(tree::VarDec{.type = t, .name = Symbol::intern(name), .init = init});
}
inline NodeId param(TypeId t, const char* name) { return node(tree::Param{.type = t, .name = Symbol::intern(name)}); }
// A function body: its declarations, its local functions, its statements.
inline NodeId body(std::initializer_list<NodeId> decls, std::initializer_list<NodeId> funs,
                   std::vector<NodeId> stmts) {
  std::vector<NodeId> items{node(tree::VarDecs{.items = list_of(decls)}),
                            node(tree::LocalFuns{.items = list_of(funs)})};
  items.insert(items.end(), stmts.begin(), stmts.end());
  return node(tree::Block{.items = list_of(items)});
}
inline NodeId fundef(bool exported, TypeId t, const char* name, std::initializer_list<NodeId> params, NodeId b) {
  return node(tree::FunDef{.exported = exported, .type = t, .name = Symbol::intern(name), .params = list_of(params),
                           .body = b});
}
inline NodeId fundec(TypeId t, const char* name, std::initializer_list<NodeId> params) {
  return node(tree::FunDec{.type = t, .name = Symbol::intern(name), .params = list_of(params)});
}
inline NodeId program(std::initializer_list<NodeId> decls) { return node(tree::Program{.decls = list_of(decls)}); }

}  // namespace fern::testing
