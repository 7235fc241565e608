#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "phases/parse/parse.h"
#include "phases/context/context.h"
#include "stringify/stringify.h"
#include "util/annot.h"
#include "util/fields.h"
#include "util/names.h"
#include "util/scoped_table.h"
#include "tree_builders.h"
#include "util/traverse.h"

namespace fern {
namespace {

const Program* parse(std::string_view text) {
  return parse::parse_to_pointer_tree(text, Symbol::intern("t.fern"), nesting_limits(std::size_t{8} << 20));
}

TEST(ScopedTable, UndoRestoresPushesOverwritesAndPops) {
  ScopedTable<int> t;
  Symbol a = Symbol::intern("a"), b = Symbol::intern("b");
  t.push(a, 1);
  const std::size_t outer = t.mark();
  t.overwrite(a, 2);
  t.push(a, 3);
  t.pop(a);
  t.pop(a);
  t.overwrite(b, 4);  // no binding yet: pushes
  EXPECT_FALSE(t.has(a));
  EXPECT_EQ(*t.top(b), 4);
  t.undo_to(outer);
  EXPECT_EQ(*t.top(a), 1);
  EXPECT_FALSE(t.has(b));
}


TEST(ScopedTable, UndoAfterPopsRestoresEveryName) {
  // A function body: a renaming, then loops that push and pop a name, one
  // nested in another; leaving the body must restore both names.
  ScopedTable<int> t;
  Symbol x = Symbol::intern("x"), i = Symbol::intern("i");
  t.push(i, 100);
  const std::size_t body = t.mark();
  t.overwrite(x, 1);
  t.push(i, 3);
  t.pop(i);
  t.push(i, 4);
  t.push(i, 5);
  EXPECT_EQ(*t.top(i), 5);
  t.pop(i);
  EXPECT_EQ(*t.top(i), 4);
  t.pop(i);
  EXPECT_EQ(*t.top(i), 100);
  t.undo_to(body);
  EXPECT_FALSE(t.has(x));
  EXPECT_EQ(*t.top(i), 100);
  t.push(x, 7);  // the table is usable afterwards
  EXPECT_EQ(*t.top(x), 7);
  t.undo_to(0);
  EXPECT_FALSE(t.has(i));
  EXPECT_FALSE(t.has(x));
}

TEST(Context, UsesReferToTheDeclarationsInTheTree) {
  const Program* p = context::analyse(true, parse("int g; export int f(int a) { int b = a + g; b = b * 2; return b; }"));
  std::vector<const Node*> nodes;
  testing::collect_nodes(p, nodes);
  std::set<const Node*> in_tree(nodes.begin(), nodes.end());
  int uses = 0;
  for (const Node* n : nodes) {
    const Node* dec = nullptr;
    if (const auto* u = n->try_as<VarUse>()) dec = u->dec;
    if (const auto* l = n->try_as<VarLet>()) dec = l->dec;
    if (dec == nullptr) continue;
    ++uses;
    EXPECT_TRUE(in_tree.count(dec)) << node2str(n);
    EXPECT_EQ(depthof(n) - depthof(dec), dec->is<GlobalDef>() ? 1 : 0) << node2str(n);
  }
  EXPECT_EQ(uses, 5);
}

TEST(Context, ReRunKeepsNamesAndReBindsToRebuiltDeclarations) {
  const char* text =
      "extern int[n] v; int x; export int f(int x) { int y = x + v[n - 1]; int g() { return y; } y = g(); return y; }";
  const Program* first = context::analyse(true, parse(text));
  const long long counter = fresh_counter();
  const Program* again = context::analyse(false, first);
  EXPECT_EQ(fresh_counter(), counter);
  EXPECT_EQ(node2str(again), node2str(first));

  std::vector<const Node*> nodes;
  testing::collect_nodes(again, nodes);
  std::set<const Node*> in_tree(nodes.begin(), nodes.end());
  for (const Node* n : nodes) {
    if (const auto* u = n->try_as<VarUse>()) {
      // Dimensions of the extern array live inside its type.
      if (!u->dec->is<Dim>()) {
        EXPECT_TRUE(in_tree.count(u->dec)) << node2str(n);
      }
    }
  }
}

// Checks every depth of an analysed tree against the rule: a declaration or
// use carries the number of function definitions around it.
struct DepthChecker {
  int depth = 0;
  int checked = 0;

  void check(const Node* n) {
    ++checked;
    EXPECT_EQ(depthof(n), depth) << node2str(n);
  }
  void check_dims(const Type* t) {
    if (t->kind == TypeKind::ArrayDims)
      for (const Node* d : t->dims) check(d);
  }
  const Node* operator()(const Node* n) {
    switch (n->kind) {
      case NodeKind::FunDef: {
        check(n);
        ++depth;
        traverse_unit(*this, n);
        --depth;
        return n;
      }
      case NodeKind::FunDec: check(n); return n;
      case NodeKind::GlobalDec: check(n); check_dims(n->as<GlobalDec>()->type); return n;
      case NodeKind::Param: check(n); check_dims(n->as<Param>()->type); return n;
      case NodeKind::GlobalDef:
      case NodeKind::VarDec:
      case NodeKind::For:
      case NodeKind::VarUse:
      case NodeKind::FunUse:
      case NodeKind::VarLet: check(n); break;
      default: break;
    }
    return traverse_unit(*this, n);
  }
};

TEST(Context, DepthsCountTheFunctionsAround) {
  const Program* p = context::analyse(true, parse(
      "extern int[n] v; extern void show(int x); int g = 1;\n"
      "export int f(int a, int[m] w) { int b = a + g + m; int h(int c) { int e = c + b; return e + f(c, w); }\n"
      "  for (int i = 0, 3) { b = b + h(i) + v[i]; } show(b); return b; }"));
  DepthChecker checker;
  checker(p);
  EXPECT_EQ(checker.checked, 31);
  // Sizes of a defined array get their depth only after desugaring.
  const Program* q = context::analyse(true, parse("int k = 2; void f() { int[k] a; }"));
  const auto* a = block_body(q->decls[1]->as<FunDef>()->body)[0]->as<VarDecs>()->items[0]->as<VarDec>();
  EXPECT_EQ(annof(a->type->dims[0]).find(AnnKind::Depth), nullptr);
  EXPECT_EQ(depthof(a), 1);
}

TEST(Context, NestedFunctionShadowsATopLevelOneInsideItsParent) {
  const Program* p = context::analyse(true, parse("int f() { return 1; } int g() { int f() { return 2; } return f(); }"));
  const Node* ret = block_body(p->decls[1]->as<FunDef>()->body).back();
  const auto* call = ret->as<Return>()->value->as<FunUse>();
  EXPECT_EQ(depthof(call->dec), 1);
}

}  // namespace
}  // namespace fern
