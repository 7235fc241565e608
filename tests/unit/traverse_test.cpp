#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stringify/stringify.h"
#include "tree_builders.h"
#include "util/traverse.h"

namespace fern {
namespace {

using namespace fern::testing;

// Records the visiting order of a pass that handles Var and Const itself
// and leaves every other kind to the generic traversal.
struct OrderRecorder {
  std::vector<std::string> seen;
  const Node* operator()(const Node* n) {
    if (n->is<Var>() || n->is<Const>()) {
      seen.push_back(node2str(n));
      return n;
    }
    return traverse_unit(*this, n);
  }
};

TEST(Traverse, VisitsLeftOperandsFirst) {
  const Node* e = bin(Operator::Add, num(1), bin(Operator::Mul, var("x"), num(2)));
  OrderRecorder rec;
  EXPECT_EQ(rec(e), e);  // nothing changed: the very same node comes back
  EXPECT_EQ(rec.seen, (std::vector<std::string>{"1", "x", "2"}));
}

TEST(Traverse, ChildOrderFollowsTheFieldTable) {
  const Node* loop = make<For>(Symbol::intern("i"), var("a"), var("b"), var("c"), block({assign("x", var("d"))}),
                               at(1, 1));
  const Node* dw = make<DoWhile>(var("e"), block({assign("y", var("f"))}), at(1, 1));
  const Node* let = make<Assign>(Symbol::intern("z"), OptNodeList::of(list_of({var("g"), var("h")})), var("k"),
                                 at(1, 1));
  OrderRecorder rec;
  rec(block({loop, dw, let}));
  EXPECT_EQ(rec.seen, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "k"}));
}

TEST(Traverse, NeverEntersTypesDeclarationsOrArrayConstants) {
  const Type* dims = Type::array_dims(Type::int_type(), list_of({var("n")}));
  const Node* decl = vardec(dims, "a", make<ArrayConst>(list_of({var("inside")}), at(1, 1)));
  const Node* use = make<VarUse>(decl, OptNodeList::absent(), at(1, 1));
  OrderRecorder rec;
  rec(block({decl, make<Expr>(use)}));
  EXPECT_TRUE(rec.seen.empty());
}

TEST(Traverse, RebuildsOnlyWhatChanges) {
  const Node* untouched = bin(Operator::Sub, var("p"), var("q"));
  const Node* e = bin(Operator::Add, untouched, num(1));
  auto bump = [](auto& self, const Node* n) -> const Node* {
    if (const auto* c = n->try_as<Const>()) return make<Const>(ConstValue::integer(c->value.as_int() + 1), c->ann);
    if (n->is<Var>()) return n;
    return traverse_unit([&](const Node* x) { return self(self, x); }, n);
  };
  const Node* out = bump(bump, e);
  EXPECT_EQ(node2str(out), "((p - q) + 2)");
  EXPECT_EQ(out->as<Binop>()->left, untouched);
  EXPECT_EQ(out->as<Binop>()->ann.head(), e->as<Binop>()->ann.head());
}

TEST(Traverse, ValuesMergeInVisitingOrder) {
  // Counts leaves; the merge records its operands to show the fold's shape.
  std::vector<std::string> merges;
  auto merge = [&](std::string a, std::string b) {
    merges.push_back(a + "+" + b);
    return "(" + a + b + ")";
  };
  std::function<std::pair<const Node*, std::string>(const Node*)> f = [&](const Node* n) {
    if (n->is<Var>() || n->is<Const>()) return std::pair<const Node*, std::string>{n, node2str(n)};
    return traverse(std::string("0"), merge, f, n);
  };
  const Node* loop = make<For>(Symbol::intern("i"), var("a"), var("b"), var("c"), block({}), at(1, 1));
  EXPECT_EQ(f(loop).second, "(((ab)c)0)");  // the empty body folds to the default
  EXPECT_EQ(f(call("g", {})).second, "0");
  EXPECT_EQ(f(call("g", {var("x"), var("y")})).second, "((0x)y)");
  EXPECT_EQ(f(make<Return>(nullptr, at(1, 1))).second, "0");
  EXPECT_EQ(f(make<Monop>(Operator::Neg, var("z"), at(1, 1))).second, "z");  // a single child is not merged
}

TEST(Traverse, TraverseListGathersInSourceOrder) {
  std::function<std::pair<const Node*, std::vector<std::string>>(const Node*)> gather = [&](const Node* n) {
    if (const auto* d = n->try_as<VarDec>())
      return std::pair<const Node*, std::vector<std::string>>{n, {std::string(d->name.str())}};
    return traverse_list<std::string>(gather, n);
  };
  const Node* inner = fundef(false, Type::void_type(), "g", {}, body({vardec(Type::int_type(), "c")}, {}, {}));
  const Node* f = fundef(false, Type::void_type(), "f", {},
                         body({vardec(Type::int_type(), "a"), vardec(Type::int_type(), "b")}, {inner}, {}));
  EXPECT_EQ(gather(f).second, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(FlattenBlocks, SplicesBlocksAndDropsPlaceholders) {
  const Node* a = assign("a", num(1));
  const Node* b = assign("b", num(2));
  const Node* c = assign("c", num(3));
  const Node* d = assign("d", num(4));
  NodeList flat = flatten_blocks(list_of({a, block({b, block({c})}), make<DummyNode>(), d}));
  ASSERT_EQ(flat.size(), 4u);
  EXPECT_EQ(flat[0], a);
  EXPECT_EQ(flat[1], b);
  EXPECT_EQ(flat[2], c);
  EXPECT_EQ(flat[3], d);

  const Node* x = assign("x", num(5));
  NodeList in_if = flatten_blocks(list_of({make<If>(var("c"), block({block({x})}), at(1, 1))}));
  ASSERT_EQ(in_if.size(), 1u);
  NodeList then_items = in_if[0]->as<If>()->then_branch->as<Block>()->items;
  ASSERT_EQ(then_items.size(), 1u);
  EXPECT_EQ(then_items[0], x);

  NodeList unchanged = list_of({a, b});
  EXPECT_EQ(flatten_blocks(unchanged).begin(), unchanged.begin());
}

TEST(FlattenBlocks, TraversingAProgramFlattensItsDeclarations) {
  const Node* g1 = make<GlobalDef>(false, Type::int_type(), Symbol::intern("g1"), nullptr, at(1, 1));
  const Node* g2 = make<GlobalDef>(false, Type::int_type(), Symbol::intern("g2"), nullptr, at(1, 1));
  const Node* prog = make<Program>(list_of({make<DummyNode>(), block({g1, g2})}), at(1, 1));
  const Node* out = traverse_unit([](const Node* n) { return n; }, prog);
  EXPECT_EQ(node2str(out), "int g1;\n\nint g2;");
}

TEST(NodesEqual, ComparesStructureAndAnnotations) {
  EXPECT_TRUE(nodes_equal(bin(Operator::Add, var("a"), num(1)), bin(Operator::Add, var("a"), num(1))));
  EXPECT_FALSE(nodes_equal(bin(Operator::Add, var("a"), num(1)), bin(Operator::Add, var("a"), num(2))));
  EXPECT_FALSE(nodes_equal(var("a"), make<Var>(Symbol::intern("a"), OptNodeList::absent(), at(2, 1))));
  EXPECT_FALSE(nodes_equal(var("a"), make<Var>(Symbol::intern("a"), OptNodeList::of(list_of({})), at(1, 1))));
}

}  // namespace
}  // namespace fern
