// Short builders for hand-made trees in unit tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "types/ast.h"
#include "util/traverse.h"

namespace fern::testing {

inline AnnList at(int line, int col) { return AnnList::of_loc(Loc{Symbol::intern("t.fern"), line, line, col, col}); }
inline const Node* num(int v) { return make<Const>(ConstValue::integer(v), at(1, 1)); }
inline const Node* flt(double v) { return make<Const>(ConstValue::floating(v), at(1, 1)); }
inline const Node* boolean(bool v) { return make<Const>(ConstValue::boolean(v), at(1, 1)); }
inline const Node* var(const char* name) { return make<Var>(Symbol::intern(name), OptNodeList::absent(), at(1, 1)); }
inline const Node* elem(const char* name, std::initializer_list<const Node*> idx) {
  return make<Var>(Symbol::intern(name), OptNodeList::of(list_of(idx)), at(1, 1));
}
inline const Node* bin(Operator op, const Node* l, const Node* r) { return make<Binop>(op, l, r, at(1, 1)); }
inline const Node* block(std::initializer_list<const Node*> items) { return make<Block>(list_of(items)); }
inline const Node* assign(const char* name, const Node* value) {
  return make<Assign>(Symbol::intern(name), OptNodeList::absent(), value, at(1, 1));
}
inline const Node* call(const char* name, std::initializer_list<const Node*> args) {
  std::vector<const Node*> wrapped;
  for (const Node* a : args) wrapped.push_back(make<Arg>(a));
  return make<FunCall>(Symbol::intern(name), list_of(wrapped), at(1, 1));
}
inline const Node* ret(const Node* value) { return make<Return>(value, at(1, 1)); }
inline const Node* vardec(const Type* t, const char* name, const Node* init = nullptr) {
  return make<VarDec>(t, Symbol::intern(name), init, at(1, 1));
}
inline const Node* body(std::initializer_list<const Node*> decls, std::initializer_list<const Node*> funs,
                        std::initializer_list<const Node*> stmts) {
  std::vector<const Node*> items{make<VarDecs>(list_of(decls)), make<LocalFuns>(list_of(funs))};
  items.insert(items.end(), stmts.begin(), stmts.end());
  return make<Block>(list_of(items));
}
inline const Node* fundef(bool exported, const Type* t, const char* name, std::initializer_list<const Node*> params,
                          const Node* b) {
  return make<FunDef>(exported, t, Symbol::intern(name), list_of(params), b, at(1, 1));
}

// Every node of a tree that the generic traversal reaches, parents first.
inline void collect_nodes(const Node* n, std::vector<const Node*>& out) {
  out.push_back(n);
  traverse_unit(
      [&](const Node* child) {
        collect_nodes(child, out);
        return child;
      },
      n);
}

}  // namespace fern::testing
