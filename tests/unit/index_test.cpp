#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "globals/args.h"
#include "phases/phases.h"
#include "output/source_printer.h"
#include "tree/annot.h"
#include "tree/traverse.h"

namespace fern {
namespace {

// The program through every phase up to and including the index phase.
IrTree indexed(const std::string& text) {
  Ir ir = IrFileContent{"t.fern", text};
  for (auto phase : {parse::phase, context::phase, desug::phase, typecheck::phase, index::phase})
    ir = phase(std::move(ir));
  return std::move(std::get<IrTree>(ir));
}

// name -> index of every declaration, and label -> local count of every
// function, as the tree holds them.
struct Tags {
  std::map<std::string, int> index;
  std::map<std::string, int> locals;
  std::vector<std::pair<std::string, int>> constants;  // text, index, in tree order
};

void collect_tags(const tree::Tree& t, tree::NodeId n, Tags& tags) {
  using tree::NodeKind;
  switch (t.kind(n)) {
    case NodeKind::GlobalDec:
    case NodeKind::GlobalDef:
    case NodeKind::FunDec:
    case NodeKind::Param:  // those of an imported function have no slot
    case NodeKind::VarDec:
      if (auto i = t.index(n)) tags.index[std::string(tree::nameof(t, n).str())] = *i;
      break;
    case NodeKind::FunDef: tags.locals[std::string(t.label(n)->str())] = *t.index(n); break;
    case NodeKind::Const:
      if (auto i = t.index(n)) tags.constants.emplace_back(node2str(t, n), *i);
      break;
    default: break;
  }
  tree::for_each_child(t, n, [&](tree::NodeId child) { collect_tags(t, child, tags); });
}

Tags tags_of(const IrTree& p) {
  Tags t;
  collect_tags(p.tree, p.root, t);
  return t;
}

TEST(Index, ProgramWideCounters) {
  Tags t = tags_of(indexed("extern int a; int b; extern int c; export int d; extern void e(); extern int g(int x);"));
  EXPECT_EQ(t.index["a"], 0);
  EXPECT_EQ(t.index["c"], 1);
  EXPECT_EQ(t.index["b"], 0);
  EXPECT_EQ(t.index["d"], 1);
  EXPECT_EQ(t.index["e"], 0);
  EXPECT_EQ(t.index["g"], 1);
}

TEST(Index, LocalsAndLabels) {
  Tags t = tags_of(indexed(
      "int f(int x, int y) { int z; int h(int p) { int q; int deep() { return 1; } return p; } return x; }\n"
      "export int main() { int f(int k) { int g() { return 2; } return k; } return f(1); }"));
  EXPECT_EQ(t.index["x"], 0);
  EXPECT_EQ(t.index["y"], 1);
  EXPECT_EQ(t.index["z"], 2);
  EXPECT_EQ(t.locals["f"], 1);  // z only: parameters are not counted
  EXPECT_EQ(t.index["p"], 0);   // a nested function numbers from 0 again
  EXPECT_EQ(t.index["q"], 1);
  EXPECT_EQ(t.locals["__f_h"], 1);
  EXPECT_EQ(t.locals["__f_h_deep"], 0);
  EXPECT_EQ(t.locals["main"], 0);
  EXPECT_EQ(t.locals["__main_f"], 0);
  EXPECT_EQ(t.locals["__main_f_g"], 0);
}

TEST(Index, CollidingLabelsAreMadeUnique) {
  // f_g in main and g in f in main would both be __main_f_g.
  Tags t = tags_of(indexed(
      "export int main() { int f_g() { return 1; } int f() { int g() { return 2; } return g(); } return f() + f_g(); }"));
  EXPECT_EQ(t.locals.count("__main_f_g"), 1u);
  EXPECT_EQ(t.locals.count("__main_f_g_1"), 1u);
  EXPECT_EQ(t.locals.count("__main_f"), 1u);
}

TEST(Index, ConstantTableInOrderOfFirstUse) {
  args.optimize = true;
  Tags t = tags_of(indexed(
      "int f() { return 7 + 2 + 0 + 1; } int g() { float z = 2.0 + 0.0 + 1.0; return 7 + 2; }"));
  std::vector<std::pair<std::string, int>> expected = {{"7", 0}, {"2", 1}, {"2.0", 2}, {"7", 0}, {"2", 1}};
  // 0, 1, 0.0 and 1.0 are immediate; the same value keeps its index.
  EXPECT_EQ(t.constants, expected);
}

TEST(Index, WithoutOptimisationEveryConstantIsInTheTable) {
  args.optimize = false;
  Tags t = tags_of(indexed("int f() { bool b = true; return 0 + 1; }"));
  args.optimize = true;
  std::vector<std::pair<std::string, int>> expected = {{"true", 0}, {"0", 1}, {"1", 2}};
  EXPECT_EQ(t.constants, expected);
}

}  // namespace
}  // namespace fern
