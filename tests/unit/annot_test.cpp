#include <gtest/gtest.h>

#include "globals/args.h"
#include "tree_builders.h"
#include "util/annot.h"

namespace fern {
namespace {

using namespace fern::testing;

TEST(Annotations, NewestFirst) {
  const Node* x = var("x");
  const Node* typed = annotate_type(annotate_type(x, Type::int_type()), Type::float_type());
  EXPECT_EQ(type_of(typed), Type::float_type());
  EXPECT_EQ(locof(typed), locof(x));
  EXPECT_EQ(depthof(annotate_depth(annotate_depth(x, 1), 2)), 2);
  EXPECT_EQ(indexof(annotate_index(x, 7)), 7);
  EXPECT_EQ(labelof(annotate_label(x, Symbol::intern("__main_f"))).str(), "__main_f");
}

TEST(Annotations, WrappersReportTheirInnerNode) {
  const Node* c = call("f", {});
  EXPECT_EQ(annof(make<Expr>(c)).head(), c->as<FunCall>()->ann.head());
  EXPECT_EQ(annof(make<Arg>(c)).head(), c->as<FunCall>()->ann.head());
  const Node* arg = make<Arg>(c);
  EXPECT_EQ(annotate_depth(arg, 1), arg);  // not recorded
  EXPECT_THROW(annotate_depth(make<Expr>(c), 1), InvalidNode);
  EXPECT_THROW(annotate_depth(block({}), 1), InvalidNode);
  EXPECT_THROW(annof(make<VarDecs>(list_of({}))), InvalidNode);
  EXPECT_THROW(annof(make<DummyNode>()), InvalidNode);
}

TEST(Annotations, MissingAnnotationsPrintTheNodeAndRaise) {
  EXPECT_EQ(locof(make<DummyNode>()->is<DummyNode>() ? make<Const>(ConstValue::integer(1), AnnList{}) : nullptr),
            noloc);
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(type_of(elem("v", {num(2)})), InvalidNode);
  EXPECT_THROW(depthof(var("w")), InvalidNode);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "cannot get type for: v[2]\ncannot get depth for: w\n");
}

TEST(Annotations, DeclaredTypes) {
  const Node* loop = make<For>(Symbol::intern("i"), num(0), num(1), num(1), block({}), AnnList{});
  EXPECT_EQ(type_of(loop), Type::int_type());
  EXPECT_EQ(nameof(loop).str(), "i");
  const Type* arr = Type::array(Type::float_type());
  const Node* d = vardec(arr, "a");
  EXPECT_EQ(type_of(d), arr);
  EXPECT_EQ(basetypeof(d), Type::float_type());
  EXPECT_TRUE(is_array(d));
  EXPECT_THROW(nameof(var("x")), InvalidNode);
}

TEST(Annotations, ImmediateConstantsDependOnOptimisation) {
  EXPECT_FALSE(is_immediate_const(ConstValue::integer(2)));
  EXPECT_TRUE(is_immediate_const(ConstValue::integer(-1)));
  EXPECT_TRUE(is_immediate_const(ConstValue::floating(0.0)));
  EXPECT_FALSE(is_immediate_const(ConstValue::floating(-0.0)));  // its own constant
  EXPECT_FALSE(is_immediate_const(ConstValue::floating(2.0)));
  EXPECT_TRUE(is_immediate_const(ConstValue::boolean(false)));
  args.optimize = false;
  EXPECT_FALSE(is_immediate_const(ConstValue::integer(1)));
  args.optimize = true;
}

TEST(Annotations, LastIfReturn) {
  const Node* r = ret(nullptr);
  EXPECT_EQ(last_if_return(block({assign("x", num(1)), r})), r);
  EXPECT_EQ(last_if_return(block({r, assign("x", num(1))})), nullptr);
  EXPECT_EQ(last_if_return(block({})), nullptr);
  EXPECT_THROW(block_body(var("x")), InvalidNode);
}

// Short spans are stored in a smaller record than long ones; both give back
// the location exactly, on either side of the limits.
TEST(Annotations, LocationsRoundTripInEitherLayout) {
  const Symbol file = Symbol::intern("a.fern");
  const Loc cases[] = {
      noloc,
      {file, 1, 1, 1, 1},
      {file, 7, 261, 3, 65535},           // 254 lines further, the last narrow column
      {file, 7, 262, 3, 9},               // 255 lines further
      {file, 2, 2, 65530, 65536},         // a column beyond 16 bits
      {file, 2147483000, 2147483647, 1, 1},
  };
  for (const Loc& loc : cases) {
    const Loc back = AnnList::of_loc(loc).head()->loc();
    EXPECT_EQ(back, loc) << loc.first_line << "-" << loc.last_line << ", " << loc.first_col << "-" << loc.last_col;
  }
}

}  // namespace
}  // namespace fern
