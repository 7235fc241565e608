#include "phases/parse/parse.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "globals/stack.h"
#include "output/source_printer.h"
#include "phases/phases.h"
#include "tree/annot.h"
#include "base/errors.h"

namespace fern {
namespace {

#include "tree/tree_names.def"

using namespace std::string_literals;

// A parsed text: its tree, and the Program node.
struct Parsed {
  Tree tree;
  NodeId root;

  // Indexes the Program's declaration list, which holds the top-level declarations in source
  // order.
  NodeId decl(std::size_t i) const { return tree.items(tree.get<Program>(root).decls)[i]; }
  std::string str(NodeId n) const { return node2str(tree, n); }
};

// The default of 8 << 20 bytes (8 MiB) is turned into depth limits by nesting_limits. The file
// name is fixed to t.fern, which the error tests expect in every Loc.
Parsed parse(std::string_view text, std::size_t stack_bytes = std::size_t{8} << 20) {
  // The root starts as kNoNode and is only set once parse_program returns.
  Parsed p{Tree(SourceMap(Symbol::intern("t.fern"))), tree::kNoNode};
  Lexer lexer(text, p.tree.source());
  p.root = parse_program(lexer, p.tree, nesting_limits(stack_bytes));
  return p;
}

std::string loc_text(const Loc& l) {
  char buf[96];
  if (l.first_line == l.last_line) {
    std::snprintf(buf, sizeof buf, "%d:%d-%d", l.first_line, l.first_col, l.last_col);
  } else {
    std::snprintf(buf, sizeof buf, "%d:%d-%d:%d", l.first_line, l.first_col, l.last_line, l.last_col);
  }
  return buf;
}

// "@line:first-last" for the node's own location, "@none" for a node of a
// located kind made without one, nothing for a kind without location.
std::string own_loc(const Tree& t, NodeId n) {
  // kHasAnnotations, indexed by kind, decides whether a kind carries a span at all. Kinds without
  // one, such as Block and VarDecs, print with no suffix.
  if (!tree::kHasAnnotations[static_cast<int>(t.kind(n))]) return "";
  const Span span = t.span(n);
  // A none span marks a node built without a position, such as the implicit step of a for loop.
  return "@" + (span.is_none() ? std::string("none") : loc_text(t.source().loc(span)));
}

// The nodes below a node in field order, including the dimensions of an
// array type and the elements of an array constant.
std::vector<NodeId> children_of(const Tree& t, NodeId n) {
  std::vector<NodeId> out;
  // Absent lists and absent children add nothing, so optional fields leave no trace in the output.
  auto list = [&](ListId l) {
    if (l != tree::kNoList)
      for (NodeId item : t.items(l)) out.push_back(item);
  };
  auto type = [&](TypeId ty) {
    // Only array types with dimensions contribute children, namely their dims list. Scalar types
    // add nothing.
    if (t.type(ty).kind == TypeKind::ArrayDims) list(t.type(ty).dims);
  };
  auto child = [&](NodeId c) {
    if (c != tree::kNoNode) out.push_back(c);
  };
// Each field macro used by node_kinds.def expands either to a visit or to nothing. Flags,
// operators, names, values, declaration links and notes yield no children, while type and result
// fields may add array dimensions. Children come out in the order the fields are listed.
#define FLAG(f)
#define OPER(f)
#define NAME(f)
#define VALUE(f)
#define DECL(f)
#define TYPE_NOTE(f)
#define INDEX_NOTE(f)
#define TYPE(f) type(k.f);
#define RESULT(f) type(k.f);
#define ELEMS(f) list(k.f);
#define CHILD(f) child(k.f);
#define OPTCHILD(f) child(k.f);
#define LIST(f) list(k.f);
#define OPTLIST(f) list(k.f);
  switch (t.kind(n)) {
// Generates one case per node kind. Each case binds k to the typed node and runs that kind's field
// macros. node_fields_undef.def then removes the field macros again.
#define FERN_NODE(K, ...)                       \
  case NodeKind::K: {                           \
    [[maybe_unused]] const K& k = t.get<K>(n);  \
    __VA_ARGS__                                 \
    break;                                      \
  }
#include "tree/node_kinds.def"
  }
#include "tree/node_fields_undef.def"
  return out;
}

// The tree as Kind@loc(children...), which shows the shape and every
// location at once.
std::string located(const Tree& t, NodeId n, bool with_locs = true) {
  // The kind name comes first, then "@loc" if requested. A parenthesised list follows only when
  // there are children, so leaves print without "()".
  std::string out(tree::kind_name(t.kind(n)));
  if (with_locs) out += own_loc(t, n);
  const std::vector<NodeId> children = children_of(t, n);
  if (children.empty()) return out;
  out += '(';
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i > 0) out += ' ';
    out += located(t, children[i], with_locs);
  }
  return out + ')';
}
std::string located(const Parsed& p, NodeId n, bool with_locs = true) { return located(p.tree, n, with_locs); }

// A parsed expression: the initialiser of a global, starting on line 2.
struct ParsedExpr {
  Parsed parsed;
  NodeId expr;
  // The qualification is needed because the member function hides the free function of the same
  // name.
  std::string located() const { return fern::located(parsed, expr); }
  std::string str() const { return parsed.str(expr); }
  template <class K> const K& as() const { return parsed.tree.get<K>(expr); }
};

ParsedExpr parse_expr(const std::string& expr) {
  Parsed p = parse("int x =\n" + expr + ";");
  const NodeId init = p.tree.get<GlobalDef>(p.decl(0)).init;
  return {std::move(p), init};
}

// The statements of a function body, starting on line 2.
struct ParsedStatements {
  Parsed parsed;
  std::vector<NodeId> items;
  std::string str(std::size_t i) const { return parsed.str(items[i]); }
  template <class K> const K& as(std::size_t i) const { return parsed.tree.get<K>(items[i]); }
};

ParsedStatements parse_statements(const std::string& statements) {
  Parsed p = parse("void f() {\n" + statements + "\n}");
  // A function body Block begins with its VarDecs and LocalFuns groups (as WorkedExample shows),
  // so subspan(2) keeps just the statements.
  const auto items = p.tree.items(p.tree.get<Block>(p.tree.get<FunDef>(p.decl(0)).body).items).subspan(2);
  std::vector<NodeId> out(items.begin(), items.end());
  return {std::move(p), std::move(out)};
}

// Joins the located forms of the statements with single spaces.
std::string located_statements(const std::string& statements) {
  const ParsedStatements ps = parse_statements(statements);
  std::string out;
  for (NodeId s : ps.items) {
    if (!out.empty()) out += ' ';
    out += located(ps.parsed, s);
  }
  return out;
}

struct Outcome {
  std::string message;  // "ok" when the text parses
  // Left default-constructed when the text parses.
  Loc loc;
};

// Runs the whole parse phase. On success the result must be an IrTree; a FatalError must carry a
// LocMsg error, whose text and location are returned. Any other exception type propagates into the
// calling test.
Outcome parse_phase(const std::string& text) {
  try {
    Ir result = parse::phase(IrFileContent{"t.fern", text});
    EXPECT_TRUE(std::holds_alternative<IrTree>(result));
    return {"ok", {}};
  } catch (const FatalError& e) {
    EXPECT_EQ(e.error().kind, Error::Kind::LocMsg);
    return {e.error().text, e.error().loc};
  }
}

// Runs f on a thread with a stack of the given size: deep nesting needs
// more than a test thread has.
template <class R>
R on_stack_of(std::size_t bytes, std::function<R()> f) {
  // The job lives on the caller's stack and reaches the thread through the void pointer. It is
  // read back only after pthread_join, which orders the thread's writes before the reads.
  struct Job {
    std::function<R()> f;
    R result{};
    std::exception_ptr error;
  } job{std::move(f), R{}, nullptr};
  // A lambda without captures converts to the plain function pointer pthread_create takes.
  // Exceptions cannot cross the thread boundary, so they are stored and rethrown on the caller's
  // thread after the join.
  auto run = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    try {
      j->result = j->f();
    } catch (...) {
      j->error = std::current_exception();
    }
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, run, &job);
  // The attributes can be destroyed right after creation because the new thread already has its
  // stack.
  pthread_attr_destroy(&attr);
  // When creation fails the job never ran, so the function throws instead of joining.
  if (rc != 0) throw std::runtime_error("pthread_create failed");
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
  return job.result;
}

constexpr std::size_t kGiB = std::size_t{1} << 30;

// For example, repeat("(", 3) gives "(((". The reserve avoids regrowing for the long nesting
// inputs.
std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---------------------------------------------------------------- declarations

TEST(Parser, WorkedExample) {
  // Located nodes sit at their names: main at columns 12-15, the local a at 25, the assignment
  // target at 45. The Binop spans from its first operand to its last (49-53). Block, VarDecs and
  // LocalFuns print without a location.
  const Parsed p = parse("export int main() { int a = 1; void g() { } a = a + 1; return a; }");
  EXPECT_EQ(located(p, p.root),
            "Program@1:1-66(FunDef@1:12-15(Block(VarDecs(VarDec@1:25-25(Const@1:29-29)) "
            "LocalFuns(FunDef@1:37-37(Block(VarDecs LocalFuns))) "
            "Assign@1:45-45(Binop@1:49-53(Var@1:49-49 Const@1:53-53)) Return@1:63-63(Var@1:63-63))))");
  // The printer turns the empty body of g into one blank line and parenthesises the addition.
  EXPECT_EQ(p.str(p.root),
            "export int main() {\n    int a = 1;\n    void g() {\n\n    }\n    a = (a + 1);\n    return a;\n}");
  const FunDef& main = p.tree.get<FunDef>(p.decl(0));
  EXPECT_TRUE(main.exported);
  EXPECT_EQ(main.type, tree::kIntType);
  EXPECT_EQ(p.tree.size(main.params), 0u);
}

TEST(Parser, Declarations) {
  // Each case is the text, its located tree and its printed form. Dimensions of extern globals and
  // of parameters appear as Dim children, while those of a global definition are parsed as
  // expressions (Const, Var).
  struct Case {
    std::string text, tree, printed;
  } cases[] = {
      {"extern int f(int a, bool[n, m] b);", "FunDec@1:12-12(Param@1:18-18 Param@1:32-32(Dim@1:26-26 Dim@1:29-29))",
       "extern int f(int a, bool[n, m] b);"},
      {"extern void g();", "FunDec@1:13-13", "extern void g();"},
      {"extern float x;", "GlobalDec@1:14-14", "extern float x;"},
      {"extern int[n] a;", "GlobalDec@1:15-15(Dim@1:12-12)", "extern int[n] a;"},
      {"int x;", "GlobalDef@1:5-5", "int x;"},
      {"export bool b = true;", "GlobalDef@1:13-13(Const@1:17-20)", "export bool b = true;"},
      {"int[2, n] a = [1];", "GlobalDef@1:11-11(Const@1:5-5 Var@1:8-8 ArrayConst@1:15-17(Const@1:16-16))",
       "int[2, n] a = [1];"},
      {"export float[] a;", "GlobalDef@1:16-16", "export float[] a;"},
      {"export void main() {}", "FunDef@1:13-16(Block(VarDecs LocalFuns))", "export void main() {\n\n}"},
      {"bool f(int[n] a, float b) { return b; }",
       "FunDef@1:6-6(Param@1:15-15(Dim@1:12-12) Param@1:24-24 Block(VarDecs LocalFuns Return@1:36-36(Var@1:36-36)))",
       "bool f(int[n] a, float b) {\n    return b;\n}"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.text);
    // ASSERT_EQ returns from the test on failure, so decl(0) is only read when there is exactly
    // one declaration.
    ASSERT_EQ(p.tree.size(p.tree.get<Program>(p.root).decls), 1u) << c.text;
    EXPECT_EQ(located(p, p.decl(0)), c.tree) << c.text;
    EXPECT_EQ(p.str(p.decl(0)), c.printed) << c.text;
  }
}

TEST(Parser, ExportFlagAndTypes) {
  // z, written "int[]", has an ArrayDims type with an empty dims list and int as its base.
  const Parsed p = parse("export int x; float y = 1.0; export int[] z;");
  const GlobalDef& x = p.tree.get<GlobalDef>(p.decl(0));
  const GlobalDef& y = p.tree.get<GlobalDef>(p.decl(1));
  const GlobalDef& z = p.tree.get<GlobalDef>(p.decl(2));
  EXPECT_TRUE(x.exported);
  EXPECT_EQ(x.init, tree::kNoNode);
  EXPECT_FALSE(y.exported);
  EXPECT_EQ(y.type, tree::kFloatType);
  EXPECT_EQ(p.tree.type(z.type).kind, TypeKind::ArrayDims);
  EXPECT_EQ(p.tree.type(z.type).base, tree::kIntType);
  EXPECT_EQ(p.tree.size(p.tree.type(z.type).dims), 0u);
}

TEST(Parser, ProgramSpansFromTheFirstDeclarationToTheEndOfInput) {
  const Parsed a = parse("  int x;\nint y;\n");
  EXPECT_EQ(own_loc(a.tree, a.root), "@1:3-3:0");
  const Parsed b = parse("int x; int y;");
  EXPECT_EQ(own_loc(b.tree, b.root), "@1:1-13");
}

TEST(Parser, FunctionBodyGroupsDeclarationsLocalFunctionsAndStatements) {
  const Parsed p = parse(
      "void f() { int a; int[2] b = [1, 2]; int g() { int c; void h() { } return c; } "
      "float k() { return 1.0; } g(); }");
  // Locations are left out to show grouping alone. VarDecs and LocalFuns lead every body even when
  // empty, nested local functions keep the same layout, and a call statement is wrapped in Expr.
  EXPECT_EQ(located(p, p.root, false),
            "Program(FunDef(Block(VarDecs(VarDec VarDec(Const ArrayConst(Const Const))) "
            "LocalFuns(FunDef(Block(VarDecs(VarDec) LocalFuns(FunDef(Block(VarDecs LocalFuns))) Return(Var))) "
            "FunDef(Block(VarDecs LocalFuns Return(Const)))) Expr(FunCall))))");
  const Tree& t = p.tree;
  // Item 1 of a body is its LocalFuns group. Local functions are never exported.
  const NodeId local_funs = t.items(t.get<Block>(t.get<FunDef>(p.decl(0)).body).items)[1];
  EXPECT_FALSE(t.get<FunDef>(t.items(t.get<LocalFuns>(local_funs).items)[0]).exported);
}

TEST(Parser, LocalVariableArrays) {
  const Parsed p = parse("void f() { int[] a; float[n, 2] b; }");
  const NodeId decs = p.tree.items(p.tree.get<Block>(p.tree.get<FunDef>(p.decl(0)).body).items)[0];
  EXPECT_EQ(p.str(decs), "int[] a;\nfloat[n, 2] b;");
  // Dimensions of local arrays are parsed as expressions (Var n, Const 2) and become children of
  // the VarDec.
  EXPECT_EQ(located(p, decs),
            "VarDecs(VarDec@1:18-18 VarDec@1:33-33(Var@1:27-27 Const@1:30-30))");
}

// ---------------------------------------------------------------- statements

TEST(Parser, StatementsAndTheirLocations) {
  // Assign is located at its target and If at the span from "if" to the end of its body. IfElse,
  // While and DoWhile are located at the condition, including the inner parentheses, and a valued
  // Return at its value. For is located at its loop variable. A single-statement body is still
  // wrapped in a Block, and a missing step becomes Const@none.
  struct Case {
    std::string text, tree;
  } cases[] = {
      {"a = a + 1;", "Assign@2:1-1(Binop@2:5-9(Var@2:5-5 Const@2:9-9))"},
      {"a[i, 2] = 1;", "Assign@2:1-7(Var@2:3-3 Const@2:6-6 Const@2:11-11)"},
      {"a[] = 1;", "Assign@2:1-3(Const@2:7-7)"},
      {"g(a, 1);", "Expr(FunCall@2:1-1(Arg(Var@2:3-3) Arg(Const@2:6-6)))"},
      {"g();", "Expr(FunCall@2:1-1)"},
      {"if (c) {}", "If@2:1-9(Var@2:5-5 Block)"},
      {"if (c)\n  x = 1;", "If@2:1-3:8(Var@2:5-5 Block(Assign@3:3-3(Const@3:7-7)))"},
      {"if (c) { x = 1; y = 2; }", "If@2:1-24(Var@2:5-5 Block(Assign@2:10-10(Const@2:14-14) Assign@2:17-17(Const@2:21-21)))"},
      {"if ((c)) {} else {}", "IfElse@2:5-7(Var@2:6-6 Block Block)"},
      {"if (c) if (d) x = 1; else y = 2;",
       "If@2:1-32(Var@2:5-5 Block(IfElse@2:12-12(Var@2:12-12 Block(Assign@2:15-15(Const@2:19-19)) "
       "Block(Assign@2:27-27(Const@2:31-31)))))"},
      {"while (a < b) x = 1;", "While@2:8-12(Binop@2:8-12(Var@2:8-8 Var@2:12-12) Block(Assign@2:15-15(Const@2:19-19)))"},
      {"do { x = 1; } while ((c));", "DoWhile@2:22-24(Var@2:23-23 Block(Assign@2:6-6(Const@2:10-10)))"},
      {"for (int i = 0, n) {}", "For@2:10-10(Const@2:14-14 Var@2:17-17 Const@none Block)"},
      {"for (int i = 0, n, 2) x = i;", "For@2:10-10(Const@2:14-14 Var@2:17-17 Const@2:20-20 Block(Assign@2:23-23(Var@2:27-27)))"},
      {"return;", "Return@2:1-6"},
      {"return (a);", "Return@2:8-10(Var@2:9-9)"},
  };
  for (const auto& c : cases) EXPECT_EQ(located_statements(c.text), c.tree) << c.text;
}

TEST(Parser, ElseBelongsToTheNearestIf) {
  // The dangling else goes to the inner if, as the printed braces show.
  EXPECT_EQ(parse_statements("if (c) if (d) x = 1; else y = 2;").str(0),
            "if (c) {\n    if (d) {\n        x = 1;\n    } else {\n        y = 2;\n    }\n}");
}

TEST(Parser, AssignWithEmptyIndexListHasAPresentList) {
  // An empty "[]" yields a present list of size 0, while a plain name yields kNoList. The printer
  // relies on this to print "a[]".
  const ParsedStatements ps = parse_statements("a[] = 1;");
  const ListId indices = ps.as<Assign>(0).indices;
  ASSERT_NE(indices, tree::kNoList);
  EXPECT_EQ(ps.parsed.tree.size(indices), 0u);
  EXPECT_EQ(parse_statements("a = 1;").as<Assign>(0).indices, tree::kNoList);
}

TEST(Parser, ForWithoutStepHasAnUnlocatedStepOfOne) {
  // Both loops, with and without a body block, get an integer step of 1 that has no span, and the
  // printer omits it.
  const ParsedStatements loops = parse_statements("for (int i = 0, n) {} for (int j = 1, 2) x = 1;");
  for (std::size_t i = 0; i < loops.items.size(); ++i) {
    const NodeId step = loops.parsed.tree.bounds(loops.as<For>(i)).step;
    EXPECT_EQ(loops.parsed.tree.get<Const>(step).value, ConstValue::integer(1));
    EXPECT_TRUE(loops.parsed.tree.span(step).is_none());
  }
  EXPECT_EQ(loops.str(0), "for (int i = 0, n) {\n\n}");
}

TEST(Parser, DoWhileHasTheConditionFirst) {
  // The condition is stored before the body even though the source has the body first, so
  // children_of lists the condition first.
  const ParsedStatements ps = parse_statements("do x = 1; while (c);");
  EXPECT_TRUE(ps.parsed.tree.is<Var>(ps.as<DoWhile>(0).cond));
  EXPECT_TRUE(ps.parsed.tree.is<Block>(ps.as<DoWhile>(0).body));
}

// ---------------------------------------------------------------- expressions

TEST(Parser, PrecedenceAndAssociativity) {
  // From lowest to highest: ||, &&, == and !=, the relational operators, + and -, then * / %, and
  // finally unary operators and casts. Every binary level is left-associative. The printer
  // parenthesises every binary operation but no unary operator or cast, so "- - a" prints as
  // "--a".
  struct Case {
    std::string text, printed;
  } cases[] = {
      {"a - b + c", "((a - b) + c)"},
      {"a < b < c", "((a < b) < c)"},
      {"a == b < c", "(a == (b < c))"},
      {"a != b == c", "((a != b) == c)"},
      {"a <= b >= c > d", "(((a <= b) >= c) > d)"},
      {"a || b && c", "(a || (b && c))"},
      {"a && b || c", "((a && b) || c)"},
      {"!a && b", "(!a && b)"},
      {"-a * b", "(-a * b)"},
      {"a + b * c - d / e % f", "((a + (b * c)) - ((d / e) % f))"},
      {"a * (b + c)", "(a * (b + c))"},
      {"a + b < c * d == e || f && !g", "((((a + b) < (c * d)) == e) || (f && !g))"},
      {"-a[i]", "-a[i]"},
      {"(int)g() * 2", "((int)g() * 2)"},
      {"- - a", "--a"},
      {"! ! a", "!!a"},
      {"(int)(float)a", "(int)(float)a"},
      {"-(int)a", "-(int)a"},
      {"(bool)-a", "(bool)-a"},
      {"(int)(a)", "(int)a"},
      {"g(h(), [1])", "g(h(), [1])"},
      {"a[b[0]]", "a[b[0]]"},
      {"[[1, 2], [], [3]]", "[[1, 2], [], [3]]"},
      {"1.5 + true", "(1.5 + true)"},
      {"a[]", "a[]"},
      {"g()", "g()"},
      {"[]", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_expr(c.text).str(), c.printed) << c.text;
}

TEST(Parser, ExpressionLocationsIncludeParenthesesOnlyInTheParent) {
  struct Case {
    std::string text, tree;
  } cases[] = {
      {"(a) + (b)", "Binop@2:1-9(Var@2:2-2 Var@2:8-8)"},
      {"((a))", "Var@2:3-3"},
      {"(a + b) * c", "Binop@2:1-11(Binop@2:2-6(Var@2:2-2 Var@2:6-6) Var@2:11-11)"},
      {"!(a || b)", "Monop@2:1-9(Binop@2:3-8(Var@2:3-3 Var@2:8-8))"},
      {"-a[i]", "Monop@2:1-5(Var@2:2-5(Var@2:4-4))"},
      {"-(a)", "Monop@2:1-4(Var@2:3-3)"},
      {"(int)(a)", "TypeCast@2:1-8(Var@2:7-7)"},
      {"(int)g() * 2", "Binop@2:1-12(TypeCast@2:1-8(FunCall@2:6-8) Const@2:12-12)"},
      {"g(h(), [1])", "FunCall@2:1-11(Arg(FunCall@2:3-5) Arg(ArrayConst@2:8-10(Const@2:9-9)))"},
      {"a[b[0]]", "Var@2:1-7(Var@2:3-6(Const@2:5-5))"},
      {"a[]", "Var@2:1-3"},
      {"[]", "ArrayConst@2:1-2"},
      {"-2147483647", "Monop@2:1-11(Const@2:2-11)"},
      {"1.5 + true", "Binop@2:1-10(Const@2:1-3 Const@2:7-10)"},
      {"a +\n  b", "Binop@2:1-3:3(Var@2:1-1 Var@3:3-3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_expr(c.text).located(), c.tree) << c.text;
}

TEST(Parser, LiteralValues) {
  // 2147483647 is the largest integer literal accepted. A negative value only arises as Neg over a
  // Const.
  EXPECT_EQ(parse_expr("2147483647").as<Const>().value, ConstValue::integer(2147483647));
  EXPECT_EQ(parse_expr(".25").as<Const>().value, ConstValue::floating(0.25));
  EXPECT_EQ(parse_expr("false").as<Const>().value, ConstValue::boolean(false));
  const ParsedExpr neg = parse_expr("-2147483647");
  EXPECT_EQ(neg.as<Monop>().op, Operator::Neg);
  EXPECT_EQ(neg.parsed.tree.get<Const>(neg.as<Monop>().operand).value, ConstValue::integer(2147483647));
  const ParsedExpr v = parse_expr("a");
  // A name without brackets has no index list at all.
  EXPECT_EQ(v.as<Var>().indices, tree::kNoList);
  EXPECT_EQ(v.as<Var>().name.str(), "a");
}

// ---------------------------------------------------------------- errors

TEST(ParsePhase, ErrorsAreLocatedAtTheLastCharacterOfTheOffendingToken) {
  struct Case {
    std::string text;
    int line, col;
    std::string message;
  } cases[] = {
      {"", 1, 0, "syntax error"},
      {"int x", 1, 5, "syntax error"},
      {"int x\n", 2, 0, "syntax error"},
      {"void f() {} export", 1, 18, "syntax error"},
      {"int x\0 = 1;"s, 1, 6, "syntax error"},  // the NUL ends the input
      {"int x = ;", 1, 9, "syntax error"},
      {"int x == 1;", 1, 8, "syntax error"},
      {"int x = 1 int y;", 1, 13, "syntax error"},
      {"extern int[] a;", 1, 12, "syntax error"},
      {"extern int f(int[] p);", 1, 18, "syntax error"},
      {"extern int x = 1;", 1, 14, "syntax error"},
      {"extern int f(int a) {}", 1, 21, "syntax error"},
      {"extern void x;", 1, 14, "syntax error"},
      {"void f();", 1, 9, "syntax error"},
      {"void x;", 1, 7, "syntax error"},
      {"export extern int x;", 1, 13, "syntax error"},
      {"int[] a() {}", 1, 8, "syntax error"},
      {"void f(int a,) {}", 1, 14, "syntax error"},
      {"void f(void a) {}", 1, 11, "syntax error"},
      {"void f() { int a; void g() {} int b; }", 1, 36, "syntax error"},
      {"void f() { int a; void g() {} int[2] b; }", 1, 34, "syntax error"},
      {"void f() { a = 1; int b; }", 1, 21, "syntax error"},
      {"void f() { export int g() {} }", 1, 17, "syntax error"},
      {"void f() { int g(); }", 1, 19, "syntax error"},
      {"void f() { for (i = 0, 10) {} }", 1, 17, "syntax error"},
      {"void f() { for (float i = 0, 10) {} }", 1, 21, "syntax error"},
      {"void f() { do {} while (c) }", 1, 28, "syntax error"},
      {"void f() { x; }", 1, 13, "syntax error"},
      {"void f() { 1 + 2; }", 1, 12, "syntax error"},
      {"void f() { ; }", 1, 12, "syntax error"},
      {"void f() { {} }", 1, 12, "syntax error"},
      {"void f() { if (c) {} else }", 1, 27, "syntax error"},
      {"void f() { return }", 1, 19, "syntax error"},
      {"int x = (void)a;", 1, 13, "syntax error"},
      {"int x = (int[])a;", 1, 13, "syntax error"},
      {"int x = g()[1];", 1, 12, "syntax error"},
      {"int x = (a)[1];", 1, 12, "syntax error"},
      {"int x = f(a,);", 1, 13, "syntax error"},
      {"int x = [1,];", 1, 12, "syntax error"},
      {"int x = -;", 1, 10, "syntax error"},
      {"int x = a b;", 1, 11, "syntax error"},
      {"void f() {\n  x = 1;\n  y = ;\n}", 3, 7, "syntax error"},
      {"    ?", 1, 5, "unexpected char: ?"},
      {"int x = 1;\n  ?", 2, 3, "unexpected char: ?"},
      {"int x = 123456789012;", 1, 20, "integer value out of range (signed 32-bit)"},
  };
  for (const auto& c : cases) {
    const Outcome out = parse_phase(c.text);
    EXPECT_EQ(out.message, c.message) << c.text;
    // First and last line are the same, and so are first and last column.
    EXPECT_EQ(out.loc, (Loc{Symbol::intern("t.fern"), c.line, c.line, c.col, c.col})) << c.text << " at " << loc_text(out.loc);
  }
}

TEST(ParsePhase, ErrorsNameTheFileAndLineOfTheLastLineMarker) {
  Outcome out = parse_phase("# 1 \"a.fern\"\nint x;\n# 7 \"b.h\"\n  int = 1;");
  EXPECT_EQ(out.message, "syntax error");
  EXPECT_EQ(out.loc, (Loc{Symbol::intern("b.h"), 7, 7, 7, 7}));
  out = parse_phase("// only a comment\n# 3 \"h.h\"\n");
  EXPECT_EQ(out.loc, (Loc{Symbol::intern("h.h"), 3, 3, 0, 0}));
}

TEST(ParsePhase, ReturnsTheTree) {
  Ir ir = parse::phase(IrFileContent{"t.fern", "int x;"});
  ASSERT_TRUE(std::holds_alternative<IrTree>(ir));
  EXPECT_EQ(node2str(std::get<IrTree>(ir).tree, std::get<IrTree>(ir).root), "int x;");
}

TEST(ParsePhase, RejectsAnythingButFileContent) {
  // Any IR other than file content is rejected with InvalidInput instead of a located error.
  EXPECT_THROW(parse::phase(IrEmpty{}), InvalidInput);
}

TEST(ParsePhase, UnterminatedCommentIsNotALocatedError) {
  // An unterminated comment raises ScanFailure, not a FatalError with a location.
  EXPECT_THROW(parse::phase(IrFileContent{"t.fern", "int x; /* "}), ScanFailure);
}

// ---------------------------------------------------------------- nesting

TEST(ParserNesting, DeepButBoundedNestingParses) {
  // The parser gets limits for 8 GiB of stack on a 1 GiB thread. The 100000 parentheses collapse
  // to a bare Var at column 8 + 100000 + 1 = 100009. 10000 nested ifs also parse.
  const int depth = 100000;
  const std::string parens = "int x = " + repeat("(", depth) + "a" + repeat(")", depth) + ";";
  const std::string ifs = "void f() {\n" + repeat("if (c) {\n", 10000) + "x = 1;\n" + repeat("}\n", 10000) + "}";
  const std::string result = on_stack_of<std::string>(kGiB, [&] {
    // Only the parser runs here: the limits of the pipeline's largest stack.
    const Parsed e = parse(parens, 8 * kGiB);
    const Parsed p = parse(ifs, 8 * kGiB);
    return located(e, e.tree.get<GlobalDef>(e.decl(0)).init) + " " + std::string(tree::kind_name(p.tree.kind(p.decl(0))));
  });
  EXPECT_EQ(result, "Var@1:100009-100009 FunDef");
}

// Sets the stack size the parse phase derives its limits from, for one test.
class StackSize {
 public:
  // Saves the current pipeline_stack_bytes and restores it in the destructor. Copying is deleted
  // so the value is restored exactly once.
  explicit StackSize(std::size_t bytes) : saved_(pipeline_stack_bytes) { pipeline_stack_bytes = bytes; }
  ~StackSize() { pipeline_stack_bytes = saved_; }
  StackSize(const StackSize&) = delete;
  StackSize& operator=(const StackSize&) = delete;

 private:
  std::size_t saved_;
};

TEST(ParserNesting, LimitsFollowTheStack) {
  const NestingLimits small = nesting_limits(std::size_t{8} << 20);
  const NestingLimits large = nesting_limits(std::size_t{8} << 30);
  // Units scale with the stack size: 8 GiB is 1024 times 8 MiB. functions is units /
  // kStatementUnits, capped at kMaxFunctionNesting, which the large stack reaches.
  EXPECT_EQ(large.units, 1024 * small.units);
  EXPECT_EQ(small.functions, small.units / kStatementUnits);
  EXPECT_EQ(large.functions, kMaxFunctionNesting);
}

TEST(ParserNesting, TreeHeightOfAnIterativeChainIsBounded) {
  // Limits come from a 4 MiB stack. A chain with limit-1 operators is exactly limit high and
  // passes; one more operator exceeds the limit.
  const StackSize stack(std::size_t{4} << 20);
  const int limit = nesting_limits(pipeline_stack_bytes).units;
  // A chain of n operators is n + 1 high.
  const std::string at_limit = "int x = a" + repeat("+a", limit - 1) + ";";
  EXPECT_EQ(parse_phase(at_limit).message, "ok");
  const std::string too_high = "int x = a" + repeat("+a", limit) + ";";
  const Outcome out = parse_phase(too_high);
  EXPECT_EQ(out.message, "nesting too deep");
  const int semicolon = 8 + 1 + 2 * limit + 1;  // reported at the token after the chain
  EXPECT_EQ(out.loc, (Loc{Symbol::intern("t.fern"), 1, 1, semicolon, semicolon}));
}

TEST(ParserNesting, TooDeepRecursionIsAnErrorNotACrash) {
  // Each input nests one level past its limit: e for expressions, and s for statements and nested
  // functions. Each parse runs on a 1 GiB thread, far above the 2 MiB the limits are computed
  // from.
  const StackSize stack(std::size_t{2} << 20);
  const NestingLimits limits = nesting_limits(pipeline_stack_bytes);
  const int e = limits.units + 1;
  const int s = limits.units / kStatementUnits + 1;
  const std::string cases[] = {
      "int x = " + repeat("(", e) + "a" + repeat(")", e) + ";",
      "int x = " + repeat("-", e) + "a;",
      "int x = " + repeat("(int)", e) + "a;",
      "int x = " + repeat("[", e) + repeat("]", e) + ";",
      "int x = " + repeat("a[", e) + "0" + repeat("]", e) + ";",
      "int x = " + repeat("g(", e) + repeat(")", e) + ";",
      "void f() { " + repeat("if (c) ", s) + "x = 1; }",
      "void f() { " + repeat("while (c) {", s) + repeat("}", s) + " }",
      repeat("void f() { ", s) + repeat("}", s),
  };
  for (const std::string& text : cases) {
    const std::string message = on_stack_of<std::string>(std::size_t{1} << 30, [&] { return parse_phase(text).message; });
    EXPECT_EQ(message, "nesting too deep") << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace fern
