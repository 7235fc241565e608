#include <gtest/gtest.h>

#include "base/errors.h"
#include "tree/annot.h"
#include "tree_builders.h"

namespace fern {
namespace {

using namespace fern::testing;
using tree::kFloatType;
using tree::kIntType;

TEST(Annotations, ALaterAnnotationReplacesAnEarlierOne) {
  tree::Tree& t = the_tree();
  const NodeId x = node(tree::Var{.name = Symbol::intern("x")}, at(3, 4));
  t.set_type(x, kIntType);
  t.set_type(x, kFloatType);
  EXPECT_EQ(tree::type_of(t, x), kFloatType);
  t.set_depth(x, 1);
  t.set_depth(x, 2);
  EXPECT_EQ(t.depth(x), 2);
  t.set_index(x, 7);
  EXPECT_EQ(t.index(x), 7);
  t.set_label(x, Symbol::intern("__main_f"));
  EXPECT_EQ(t.label(x)->str(), "__main_f");
  // A rewrite that stands for x gets its span and annotations.
  const NodeId like = t.add_like(tree::Var{.name = Symbol::intern("y")}, x);
  EXPECT_EQ(tree::locof(t, like), tree::locof(t, x));
  EXPECT_EQ(t.depth(like), 2);
  EXPECT_EQ(tree::type_of(t, like), kFloatType);
}

// Annotations are kept in one or two bytes a node (depths in one); values
// beyond that range go elsewhere and must come back whole, also after a
// smaller value replaces them, and when copied to a rewrite.
TEST(Annotations, ValuesBeyondTwoBytes) {
  tree::Tree& t = the_tree();
  const NodeId x = node(tree::Var{.name = Symbol::intern("x")}, at(3, 4));
  for (const std::int32_t v : {124, 125, 126, 127, 128, -128, -129, 32765, 32766, 32767, 40000, -32768, -32769,
                               INT32_MAX, INT32_MIN + 1, 3}) {
    t.set_index(x, v);
    EXPECT_EQ(t.index(x), v);
    t.set_depth(x, v);
    EXPECT_EQ(t.depth(x), v);
  }
  for (const tree::TypeId type : {65533u, 65534u, 65535u, 70000u, UINT32_MAX - 1}) {
    t.set_type(x, type);
    EXPECT_EQ(t.type_annotation(x), type);
  }
  // A span keeps its length in two bytes too.
  for (const Span span : {Span{7, 7}, Span{0, 65534}, Span{1, 65536}, Span{2, 65537},
                                Span{0, UINT32_MAX - 1}, Span{9, 3}, Span{}, Span{5, 6}}) {
    t.set_span(x, span);
    EXPECT_EQ(t.span(x), span);
  }
  t.set_span(x, {10, 80000});
  t.set_index(x, 123456);
  const NodeId like = t.add_like(tree::Var{.name = Symbol::intern("y")}, x);
  EXPECT_EQ(t.span(like), (Span{10, 80000}));
  EXPECT_EQ(t.index(like), 123456);
  EXPECT_EQ(t.type_annotation(like), UINT32_MAX - 1);
  t.set_index(x, 5);
  EXPECT_EQ(t.index(x), 5);
  EXPECT_EQ(t.index(like), 123456);
}

// A released node's id serves a later node, which starts without the old
// node's span and annotations; a copy made there takes exactly those of
// its original, absent ones included.
TEST(Annotations, AReusedIdStartsAfresh) {
  tree::Tree& t = the_tree();
  const NodeId x = node(tree::Var{.name = Symbol::intern("x")}, at(3, 4));
  t.set_type(x, kIntType);
  t.set_depth(x, 200);
  t.set_index(x, 40000);
  t.release(x);
  const NodeId y = t.add(tree::Var{.name = Symbol::intern("y")});
  EXPECT_EQ(y, x);
  EXPECT_EQ(t.type_annotation(y), std::nullopt);
  EXPECT_EQ(t.depth(y), std::nullopt);
  EXPECT_EQ(t.index(y), std::nullopt);
  EXPECT_TRUE(t.span(y).is_none());

  const NodeId original = node(tree::Var{.name = Symbol::intern("z")}, at(5, 6));
  t.set_depth(original, 1);
  t.set_type(y, kFloatType);
  t.set_index(y, 7);
  t.release(y);
  const NodeId copy = t.clone(original);
  EXPECT_EQ(copy, y);
  EXPECT_EQ(t.depth(copy), 1);
  EXPECT_EQ(t.type_annotation(copy), std::nullopt);
  EXPECT_EQ(t.index(copy), std::nullopt);
  EXPECT_EQ(tree::locof(t, copy), tree::locof(t, original));
}

// The depth lives beside the node's kind: a rewrite in place keeps it, a
// wide one included, and a copy gets it.
TEST(Annotations, ARecordPutInPlaceKeepsItsDepth) {
  tree::Tree& t = the_tree();
  const NodeId x = node(tree::Var{.name = Symbol::intern("x")}, at(3, 4));
  for (const std::int32_t depth : {3, 300}) {
    t.set_depth(x, depth);
    t.put(x, tree::Const{.value = ConstValue::integer(1)});
    EXPECT_EQ(t.depth(x), depth);
    EXPECT_EQ(t.depth(t.clone(x)), depth);
  }
  t.put(x, tree::Var{.name = Symbol::intern("y")});
  t.set_depth(x, 5);
  EXPECT_EQ(t.depth(x), 5);
}

// A record keeps its type or index where its kind has room (at its start,
// at its end, or nowhere: then in a table); a rewrite to another kind
// moves them along. A constant's type is that of its value.
TEST(Annotations, TypeAndIndexFollowANodeIntoAnotherKind) {
  tree::Tree& t = the_tree();
  const NodeId dec = node(tree::VarDec{.type = kIntType, .name = Symbol::intern("x")}, at(3, 4));
  const NodeId x = t.add(tree::VarUse{.dec = dec});
  const NodeId y = t.add(tree::VarUse{.dec = dec});
  t.set_type(x, kFloatType);
  t.set_index(x, 9);
  t.put(x, tree::Binop{.op = Operator::Add, .left = y, .right = y});  // the type at the record's end
  t.put(x, tree::Return{.value = y});                                 // no room: a table
  t.put(x, tree::Monop{.op = Operator::Neg, .operand = y});
  EXPECT_EQ(t.type_annotation(x), kFloatType);
  EXPECT_EQ(t.index(x), 9);
  EXPECT_EQ(t.get<tree::Monop>(x).operand, y);
  t.put(x, tree::Const{.value = ConstValue::integer(2)});  // the index at the record's start
  EXPECT_EQ(t.type_annotation(x), kIntType);
  EXPECT_EQ(t.index(x), 9);
  EXPECT_EQ(t.get<tree::Const>(x).value.as_int(), 2);
  t.put(x, tree::VarUse{.dec = dec});
  EXPECT_EQ(t.type_annotation(x), kIntType);
  EXPECT_EQ(t.index(x), 9);
  t.put(x, tree::VarUse{.dec = y});  // a record of the same kind keeps them too
  EXPECT_EQ(t.type_annotation(x), kIntType);
  EXPECT_EQ(t.get<tree::VarUse>(x).dec, y);
  // A node made from a copy of x's record starts without annotations.
  const NodeId made = t.add(t.get<tree::VarUse>(x));
  EXPECT_EQ(t.type_annotation(made), std::nullopt);
  EXPECT_EQ(t.index(made), std::nullopt);
}

// Once only some kinds keep their spans, nodes of those kinds keep theirs,
// also when copied or made later, and every other node has none.
TEST(Annotations, SpansKeptForSomeKindsOnly) {
  fresh_tree();
  tree::Tree& t = the_tree();
  const NodeId operand = node(tree::Var{.name = Symbol::intern("x")}, at(3, 4));
  const NodeId cast = node(tree::TypeCast{.type = kIntType, .operand = operand}, at(3, 2));
  const Loc cast_loc = tree::locof(t, cast);
  t.keep_spans_only_of({tree::NodeKind::TypeCast});
  EXPECT_EQ(tree::locof(t, cast), cast_loc);
  EXPECT_TRUE(t.span(operand).is_none());
  EXPECT_EQ(tree::locof(t, t.clone(cast)), cast_loc);
  const NodeId made_later = t.add(tree::TypeCast{.type = kFloatType, .operand = operand}, Span{4, 9});
  EXPECT_EQ(t.span(made_later), (Span{4, 9}));
  EXPECT_TRUE(t.span(t.add(tree::Var{.name = Symbol::intern("y")}, Span{4, 9})).is_none());
  t.release(made_later);
  EXPECT_TRUE(t.span(t.add(tree::TypeCast{.type = kIntType, .operand = operand})).is_none());
  t.keep_spans_only_of({tree::NodeKind::Var});  // once only
  EXPECT_EQ(tree::locof(t, cast), cast_loc);
  fresh_tree();
}

TEST(Annotations, WrappersReportTheirInnerNode) {
  tree::Tree& t = the_tree();
  const NodeId c = node(tree::Const{.value = ConstValue::integer(1)}, at(2, 5));
  t.set_type(c, kIntType);
  const NodeId wrapped = expr(node(tree::Arg{.expr = c}));
  EXPECT_EQ(tree::locof(t, wrapped), tree::locof(t, c));
  EXPECT_EQ(tree::type_of(t, wrapped), kIntType);
  EXPECT_THROW(tree::locof(t, block({})), InvalidNode);
  EXPECT_THROW(tree::locof(t, node(tree::VarDecs{.items = list_of({})})), InvalidNode);
  EXPECT_THROW(tree::locof(t, t.dummy()), InvalidNode);
}

TEST(Annotations, MissingAnnotations) {
  tree::Tree& t = the_tree();
  EXPECT_EQ(tree::locof(t, num(1)), noloc);
  EXPECT_THROW(tree::type_of(t, elem("v", {num(2)})), InvalidNode);
  EXPECT_EQ(t.depth(var("w")), std::nullopt);
}

TEST(Annotations, DeclaredTypes) {
  tree::Tree& t = the_tree();
  const NodeId loop = node(tree::For{.name = Symbol::intern("i"), .bounds = list_of({num(0), num(1), num(1)}),
                                     .body = block({})});
  EXPECT_EQ(tree::type_of(t, loop), kIntType);
  EXPECT_EQ(tree::nameof(t, loop).str(), "i");
  const TypeId arr = t.array_type(kFloatType);
  const NodeId d = vardec(arr, "a");
  EXPECT_EQ(tree::type_of(t, d), arr);
  EXPECT_EQ(t.type(tree::type_of(t, d)).base, kFloatType);
  EXPECT_TRUE(t.is_array(arr));
  EXPECT_THROW(tree::nameof(t, var("x")), InvalidNode);
}

TEST(Annotations, ImmediateConstantsDependOnOptimisation) {
  EXPECT_FALSE(is_immediate_const(ConstValue::integer(2), true));
  EXPECT_TRUE(is_immediate_const(ConstValue::integer(-1), true));
  EXPECT_TRUE(is_immediate_const(ConstValue::floating(0.0), true));
  EXPECT_FALSE(is_immediate_const(ConstValue::floating(-0.0), true));  // its own constant
  EXPECT_FALSE(is_immediate_const(ConstValue::floating(2.0), true));
  EXPECT_TRUE(is_immediate_const(ConstValue::boolean(false), true));
  EXPECT_FALSE(is_immediate_const(ConstValue::integer(1), false));
}

TEST(Annotations, TypesCompareByStructure) {
  tree::Tree& t = the_tree();
  auto dims = [&](std::initializer_list<const char*> names) {
    std::vector<NodeId> ds;
    for (const char* n : names) ds.push_back(node(tree::Dim{.name = Symbol::intern(n)}));
    return t.array_dims_type(kIntType, list_of(ds));
  };
  EXPECT_TRUE(tree::types_equal(t, dims({"n", "m"}), dims({"n", "m"})));
  EXPECT_FALSE(tree::types_equal(t, dims({"n", "m"}), dims({"n", "k"})));
  EXPECT_FALSE(tree::types_equal(t, dims({"n"}), dims({"n", "m"})));
  EXPECT_TRUE(tree::types_equal(t, t.array_type(kFloatType), t.array_type(kFloatType)));
  EXPECT_FALSE(tree::types_equal(t, t.array_type(kFloatType), t.array_type(kIntType)));
}

}  // namespace
}  // namespace fern
