#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "output/source_printer.h"
#include "phases/context/context.h"
#include "phases/phases.h"
#include "tree/traverse.h"
#include "base/names.h"
#include "base/scoped_table.h"

namespace fern {
namespace {

#include "tree/tree_names.def"

// The program parsed, not yet analysed.
IrTree parse(std::string_view text) {
  return std::move(std::get<IrTree>(parse::phase(IrFileContent{"t.fern", std::string(text)})));
}

IrTree analysed(std::string_view text) {
  IrTree t = parse(text);
  context::analyse(t.tree, t.root);
  return t;
}

// Every node that the generic traversal reaches, parents first.
void collect_nodes(const Tree& t, NodeId n, std::vector<NodeId>& out) {
  out.push_back(n);
  tree::for_each_child(t, n, [&](NodeId child) { collect_nodes(t, child, out); });
}

std::vector<NodeId> nodes_of(const IrTree& t) {
  std::vector<NodeId> out;
  collect_nodes(t.tree, t.root, out);
  return out;
}

int depth(const Tree& t, NodeId n) { return t.depth(n).value_or(-1); }

// The statements of a function body after its declaration groups.
std::span<const NodeId> statements(const Tree& t, NodeId fundef) {
  return t.items(t.get<Block>(t.get<FunDef>(fundef).body).items).subspan(2);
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

// Calls check(use, declaration) for every VarUse and VarLet; returns how
// many there are.
template <class Check> int for_each_use(const IrTree& p, Check check) {
  int uses = 0;
  for (NodeId n : nodes_of(p)) {
    NodeId dec = tree::kNoNode;
    if (const auto* u = p.tree.try_get<VarUse>(n)) dec = u->dec;
    if (const auto* l = p.tree.try_get<VarLet>(n)) dec = l->dec;
    if (dec == tree::kNoNode) continue;
    ++uses;
    check(n, dec);
  }
  return uses;
}

TEST(Context, UsesReferToTheDeclarationsInTheTree) {
  const IrTree p = analysed("int g; export int f(int a) { int b = a + g; b = b * 2; return b; }");
  const Tree& t = p.tree;
  const std::vector<NodeId> nodes = nodes_of(p);
  const std::set<NodeId> in_tree(nodes.begin(), nodes.end());
  const int uses = for_each_use(p, [&](NodeId n, NodeId dec) {
    EXPECT_TRUE(in_tree.count(dec)) << node2str(t, n);
    EXPECT_EQ(depth(t, n) - depth(t, dec), t.is<GlobalDef>(dec) ? 1 : 0) << node2str(t, n);
  });
  EXPECT_EQ(uses, 5);
}

// Checks every depth of an analysed tree against the rule: a declaration or
// use carries the number of function definitions around it.
struct DepthChecker {
  const Tree& t;
  int depth = 0;
  int checked = 0;

  void check(NodeId n) {
    ++checked;
    EXPECT_EQ(fern::depth(t, n), depth) << node2str(t, n);
  }
  void check_dims(TypeId type) {
    if (t.type(type).kind == TypeKind::ArrayDims)
      for (NodeId d : t.items(t.type(type).dims)) check(d);
  }
  void children(NodeId n) {
    tree::for_each_child(t, n, [&](NodeId child) { visit(child); });
  }
  void visit(NodeId n) {
    switch (t.kind(n)) {
      case NodeKind::FunDef:
        check(n);
        ++depth;
        children(n);
        --depth;
        return;
      case NodeKind::FunDec: check(n); return;
      case NodeKind::GlobalDec: check(n); check_dims(t.get<GlobalDec>(n).type); return;
      case NodeKind::Param: check(n); check_dims(t.get<Param>(n).type); return;
      case NodeKind::GlobalDef:
      case NodeKind::VarDec:
      case NodeKind::For:
      case NodeKind::VarUse:
      case NodeKind::FunUse:
      case NodeKind::VarLet: check(n); break;
      default: break;
    }
    children(n);
  }
};

TEST(Context, DepthsCountTheFunctionsAround) {
  const IrTree p = analysed(
      "extern int[n] v; extern void show(int x); int g = 1;\n"
      "export int f(int a, int[m] w) { int b = a + g + m; int h(int c) { int e = c + b; return e + f(c, w); }\n"
      "  for (int i = 0, 3) { b = b + h(i) + v[i]; } show(b); return b; }");
  DepthChecker checker{p.tree};
  checker.visit(p.root);
  EXPECT_EQ(checker.checked, 31);
  // Sizes of a defined array get their depth only after desugaring.
  const IrTree q = analysed("int k = 2; void f() { int[k] a; }");
  const Tree& t = q.tree;
  const NodeId f = t.items(t.get<Program>(q.root).decls)[1];
  const NodeId decs = t.items(t.get<Block>(t.get<FunDef>(f).body).items)[0];
  const NodeId a = t.items(t.get<VarDecs>(decs).items)[0];
  EXPECT_EQ(t.depth(t.items(t.type(t.get<VarDec>(a).type).dims)[0]), std::nullopt);
  EXPECT_EQ(depth(t, a), 1);
}

// Desugaring binds the uses it makes without analysing again: to the
// dimension variables, to the counters of loops it expands, and it gives
// what it made, or moved into "__init", the depth of the functions around.
TEST(Context, DesugaredUsesAreBoundInTheTreeAndKeepTheDepthRule) {
  IrTree p = analysed(
      "extern int[n] v; int[3, 2] grid = 4; export int[2] pair = 1;\n"
      "int f(int[m] w) { int[m, 2] a; int s = 0; a = 7;\n"
      "  for (int i = 0, m) { for (int j = 0, 2) { s = s + a[i, j] + w[i] + v[j]; } } return s; }");
  p = std::move(std::get<IrTree>(desug::phase(std::move(p))));
  const Tree& t = p.tree;
  const std::vector<NodeId> nodes = nodes_of(p);
  const std::set<NodeId> in_tree(nodes.begin(), nodes.end());
  const int uses = for_each_use(p, [&](NodeId n, NodeId dec) {
    // The dimensions of parameters and imported arrays live in their types.
    EXPECT_TRUE(in_tree.count(dec) || t.is<Dim>(dec)) << node2str(t, n);
    EXPECT_FALSE(t.is<For>(dec)) << node2str(t, n);
  });
  EXPECT_GT(uses, 30);
  DepthChecker checker{t};
  checker.visit(p.root);
  EXPECT_GT(checker.checked, uses);
}

TEST(Context, NestedFunctionShadowsATopLevelOneInsideItsParent) {
  const IrTree p = analysed("int f() { return 1; } int g() { int f() { return 2; } return f(); }");
  const Tree& t = p.tree;
  const NodeId ret = statements(t, t.items(t.get<Program>(p.root).decls)[1]).back();
  const NodeId call = t.get<Return>(ret).value;
  EXPECT_EQ(depth(t, t.get<FunUse>(call).dec), 1);
}

}  // namespace
}  // namespace fern
