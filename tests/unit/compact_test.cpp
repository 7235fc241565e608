/*
 * Checks that compact leaves a context-analysed program printing exactly as before, both at
 * verbosity 1 and at verbosity 3. It also checks that every variable use still refers to a
 * declaration found in the compacted tree or to an allowed form of one. Calls refer to bodiless
 * copies of their functions, and a node shared by two parents stays one node.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "globals/args.h"
#include "phases/parse/parse.h"
#include "phases/context/context.h"
#include "phases/phases.h"
#include "stringify/stringify.h"
#include "util/annot.h"
#include "util/compact.h"
#include "tree_builders.h"
#include "util/traverse.h"

namespace fern {
namespace {

const Program* analysed(std::string_view text) {
  // The limit passed is 8 << 20 = 8388608.
  return context::analyse(true, parse::parse_to_pointer_tree(text, Symbol::intern("t.fern"), nesting_limits(std::size_t{8} << 20)));
}


// This program gives compact a global, an extern array with a dimension, a nested function that
// uses an outer local, and a loop variable.
const char* kProgram =
    "extern int[n] v; int g = 3; int f(int x) { return x + g; }\n"
    "export int main(int k) { int y = f(k) + v[0]; int h(int z) { return z * y + f(z); }\n"
    "  for (int i = 0, k) { y = y + h(i); } return y; }";

TEST(Compact, KeepsTheTreeAndTheBindingsOfItsUses) {
  const Program* before = analysed(kProgram);
  const std::string text = node2str(before);
  // Verbosity 3 adds markings to the printout; it is reset to 1 because args is global.
  args.verbose = 3;
  const std::string marked = node2str(before);
  args.verbose = 1;

  const Program* after = compact(before);
  EXPECT_EQ(node2str(after), text);
  args.verbose = 3;
  EXPECT_EQ(node2str(after), marked);
  args.verbose = 1;

  std::vector<const Node*> nodes;
  testing::collect_nodes(after, nodes);
  std::set<const Node*> in_tree(nodes.begin(), nodes.end());
  for (const Node* n : nodes) {
    if (const auto* u = n->try_as<VarUse>()) {
      // A loop variable's declaration is the loop as it was before its body
      // was analysed: it is kept without a body.
      if (const auto* loop = u->dec->try_as<For>()) {
        EXPECT_TRUE(block_body(loop->body).empty());
      } else if (!u->dec->is<Dim>()) {
        EXPECT_TRUE(in_tree.count(u->dec)) << node2str(n);
      }
      // A declaration never lies deeper than any of its uses.
      EXPECT_LE(depthof(u->dec), depthof(n)) << node2str(n);
    }
    if (const auto* c = n->try_as<FunUse>()) {
      // Calls refer to the function as it was collected; a copy keeps its
      // name, type, parameters and annotations, not its body.
      const auto* dec = c->dec->as<FunDef>();
      EXPECT_TRUE(block_body(dec->body).empty());
      EXPECT_EQ(dec->params.size(), 1u);
      EXPECT_GE(depthof(dec), 0);
    }
  }
}

TEST(Compact, SharedNodesStayShared) {
  const Node* shared = testing::num(1);
  auto global = [&](const char* name) {
    return make<GlobalDef>(false, Type::int_type(), Symbol::intern(name), shared, testing::at(1, 1));
  };
  const Program* p = make<Program>(list_of({global("a"), global("b")}), AnnList{});
  const Program* q = compact(p);
  // Both globals must still point to the same init node, not to separate copies.
  EXPECT_EQ(q->decls[0]->as<GlobalDef>()->init, q->decls[1]->as<GlobalDef>()->init);
}

}  // namespace
}  // namespace fern
