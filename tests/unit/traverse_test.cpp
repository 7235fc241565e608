#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/source_printer.h"
#include "tree/traverse.h"
#include "tree_builders.h"

namespace fern {
namespace {

using namespace fern::testing;
using tree::kIntType;

std::string str(NodeId n) { return node2str(the_tree(), n); }

// Records the visiting order of a walk that handles Var and Const itself
// and leaves every other kind to the generic traversal.
struct OrderRecorder {
  std::vector<std::string> seen;
  void operator()(NodeId n) {
    if (the_tree().is<tree::Var>(n) || the_tree().is<tree::Const>(n)) {
      seen.push_back(str(n));
      return;
    }
    tree::for_each_child(the_tree(), n, *this);
  }
};

TEST(Traverse, VisitsLeftOperandsFirst) {
  const NodeId e = bin(Operator::Add, num(1), bin(Operator::Mul, var("x"), num(2)));
  const std::string before = str(e);
  OrderRecorder rec;
  rec(e);
  EXPECT_EQ(rec.seen, (std::vector<std::string>{"1", "x", "2"}));
  EXPECT_EQ(str(e), before);  // a walk leaves the tree as it is
}

TEST(Traverse, ChildOrderFollowsTheFieldTable) {
  const NodeId loop = node(tree::For{.name = Symbol::intern("i"), .bounds = list_of({var("a"), var("b"), var("c")}),
                                     .body = block({assign("x", var("d"))})});
  const NodeId dw = node(tree::DoWhile{.cond = var("e"), .body = block({assign("y", var("f"))})});
  const NodeId let =
      node(tree::Assign{.name = Symbol::intern("z"), .indices = list_of({var("g"), var("h")}), .value = var("k")});
  OrderRecorder rec;
  rec(block({loop, dw, let}));
  EXPECT_EQ(rec.seen, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "k"}));
}

TEST(Traverse, NeverEntersTypesDeclarationsOrArrayConstants) {
  const TypeId dims = the_tree().array_dims_type(kIntType, list_of({var("n")}));
  const NodeId decl = vardec(dims, "a", node(tree::ArrayConst{.elements = list_of({var("inside")})}));
  const NodeId use = node(tree::VarUse{.dec = decl});
  OrderRecorder rec;
  rec(block({decl, expr(use)}));
  EXPECT_TRUE(rec.seen.empty());
}

TEST(Traverse, RewritesReplaceChildrenInPlace) {
  const NodeId untouched = bin(Operator::Sub, var("p"), var("q"));
  const NodeId e = bin(Operator::Add, untouched, num(1));
  auto bump = [](auto& self, NodeId n) -> NodeId {
    tree::Tree& t = the_tree();
    if (const auto* c = t.try_get<tree::Const>(n))
      return t.add_like(tree::Const{.value = ConstValue::integer(c->value.as_int() + 1)}, n);
    if (t.is<tree::Var>(n)) return n;
    tree::rewrite_each_child(t, n, [&](NodeId x) { return self(self, x); });
    return n;
  };
  EXPECT_EQ(bump(bump, e), e);
  EXPECT_EQ(str(e), "((p - q) + 2)");
  EXPECT_EQ(the_tree().get<tree::Binop>(e).left, untouched);
}

TEST(Traverse, DeepCopyMakesEveryNodeAndListAnew) {
  const NodeId x = vardec(kIntType, "x");
  const NodeId original = block({assign("a", bin(Operator::Add, node(tree::VarUse{.dec = x}), num(1)))});
  const NodeId copy = tree::deep_copy(the_tree(), original);
  ASSERT_NE(copy, original);
  EXPECT_EQ(str(copy), str(original));
  const tree::Tree& t = the_tree();
  const NodeId copied_assign = t.items(t.get<tree::Block>(copy).items)[0];
  EXPECT_NE(copied_assign, t.items(t.get<tree::Block>(original).items)[0]);
  // The use still refers to the one declaration.
  const NodeId copied_use = t.get<tree::Binop>(t.get<tree::Assign>(copied_assign).value).left;
  EXPECT_EQ(t.get<tree::VarUse>(copied_use).dec, x);
}

TEST(FlattenBlocks, SplicesBlocksAndDropsPlaceholders) {
  const NodeId a = assign("a", num(1));
  const NodeId b = assign("b", num(2));
  const NodeId c = assign("c", num(3));
  const NodeId d = assign("d", num(4));
  const NodeId x = assign("x", num(5));
  const NodeId in_if = node(tree::If{.cond = var("c"), .then_branch = block({block({x})})});
  const NodeId f = fundef(false, tree::kVoidType, "f", {},
                          body({}, {}, {a, block({b, block({c})}), the_tree().dummy(), d, in_if}));
  const NodeId prog = program({f});
  tree::flatten_blocks(the_tree(), prog);

  const tree::Tree& t = the_tree();
  const auto items = t.items(t.get<tree::Block>(t.get<tree::FunDef>(f).body).items);
  ASSERT_EQ(items.size(), 7u);  // the two declaration groups, then the statements
  EXPECT_EQ(std::vector<NodeId>(items.begin() + 2, items.end()), (std::vector<NodeId>{a, b, c, d, in_if}));
  // A block that is a body of its own stays; blocks inside it are spliced.
  const auto then_items = t.items(t.get<tree::Block>(t.get<tree::If>(in_if).then_branch).items);
  ASSERT_EQ(then_items.size(), 1u);
  EXPECT_EQ(then_items[0], x);
}

TEST(FlattenBlocks, FlattensTheDeclarationsOfAProgram) {
  const NodeId g1 = node(tree::GlobalDef{.type = kIntType, .name = Symbol::intern("g1")});
  const NodeId g2 = node(tree::GlobalDef{.type = kIntType, .name = Symbol::intern("g2")});
  const NodeId prog = program({the_tree().dummy(), block({g1, g2})});
  tree::flatten_blocks(the_tree(), prog);
  EXPECT_EQ(str(prog), "int g1;\n\nint g2;");
}

// A released list lends its id and room to a later list that fits; other
// lists stay as they are.
TEST(Lists, AReleasedListLendsItsIdAndRoom) {
  tree::Tree t;
  const NodeId a = t.add(tree::DummyNode{}), b = t.add(tree::DummyNode{}), c = t.add(tree::DummyNode{});
  const NodeId three[] = {a, b, c}, one[] = {a}, two[] = {c, b}, four[] = {a, b, c, a};
  const tree::ListId first = t.add_list(three);
  const tree::ListId kept = t.add_list(one);
  const std::size_t bytes = t.bytes();
  t.release_list(first);
  const tree::ListId again = t.add_list(two);  // two items fit where three stood
  EXPECT_EQ(again, first);
  EXPECT_EQ(std::vector<NodeId>(t.items(again).begin(), t.items(again).end()), (std::vector<NodeId>{c, b}));
  EXPECT_EQ(std::vector<NodeId>(t.items(kept).begin(), t.items(kept).end()), (std::vector<NodeId>{a}));
  EXPECT_EQ(t.bytes(), bytes);
  const tree::ListId longer = t.add_list(four);  // more than the room of any released list: a new one
  EXPECT_NE(longer, first);
  EXPECT_EQ(t.size(longer), 4u);
}

// Packing moves the items of the lists in use together once released
// lists have left more room than they use: every list keeps its id and
// items, and lists made afterwards go after them.
TEST(Lists, PackingKeepsEveryListInUse) {
  tree::Tree t;
  std::vector<tree::ListId> kept, released;
  std::vector<std::vector<NodeId>> items;
  for (NodeId k = 0; k < 3000; ++k) {
    std::vector<NodeId> list(k % 7, k);  // some empty
    const tree::ListId id = t.add_list(list);
    if (k % 3 == 0) {
      kept.push_back(id);
      items.push_back(list);
    } else {
      released.push_back(id);
    }
  }
  for (tree::ListId id : released) t.release_list(id);
  const auto items_of = [&](tree::ListId id) { return std::vector<NodeId>(t.items(id).begin(), t.items(id).end()); };
  t.pack_lists();
  for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(items_of(kept[k]), items[k]);
  const NodeId more[] = {1, 2, 3};
  const tree::ListId after = t.add_list(more);
  EXPECT_EQ(items_of(after), std::vector<NodeId>(std::begin(more), std::end(more)));
  std::size_t in_use = 0;
  for (const auto& list : items) in_use += list.size();
  EXPECT_EQ(t.items(after).data(), t.items(kept[0]).data() + in_use);  // kept[0] is empty, at the front
  for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(items_of(kept[k]), items[k]);
}

}  // namespace
}  // namespace fern
