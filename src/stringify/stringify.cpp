/*
 * Turns trees back into source-like text through a TextSink, so one Printer can fill a string
 * (node2str, type2str, node2str_limited) or stream to a FILE (print_node). Printer::node picks
 * each kind's form and builds it from seq, join and small helpers. All of these end in put, the
 * only place that indents. Printer tracks the open block depth and whether the sink is at a line
 * start, and block raises the depth while its body streams. At verbosity 3 or more, declaration
 * groups get heading lines and resolved uses, lets, args and dims are wrapped in markers.
 */
#include "stringify/stringify.h"

#include <cstdio>

#include "globals/args.h"
#include "util/annot.h"
#include "output/sink.h"

namespace fern {
namespace {

// Read on every call, so markers follow the verbosity at the time of printing.
bool debug_markers() { return args.verbose >= 3; }

// Streams text and indents every non-empty line by four blanks per open
// block, as if each block body were indented after it was built.
class Printer {
 public:
  explicit Printer(TextSink& out, std::size_t limit = static_cast<std::size_t>(-1)) : out_(out), limit_(limit) {}

  void node(const Node* n);
  void type(const Type* t);

 private:
  // Writes the parts in order: text as it is, nodes, types and names
  // printed, so that each kind's form reads like its template.
  template <class... Parts>
  void seq(const Parts&... parts) {
    (part(parts), ...);
  }
  void part(std::string_view s) { put(s); }
  void part(const char* s) { put(s); }
  void part(Symbol name) { put(name.str()); }
  void part(const Node* n) { node(n); }
  void part(const Type* t) { type(t); }

  void put(std::string_view s);
  void newline() {
    out_.put('\n');
    at_line_start_ = true;
  }
  void join(std::string_view sep, const NodeList& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (i > 0) put(sep);
      node(nodes[i]);
    }
  }
  void indices(const OptNodeList& idx) {
    if (!idx.present()) return;
    put("[");
    join(", ", idx.list());
    put("]");
  }
  void opt_init(const Node* init) {
    if (init != nullptr) seq(" = ", init);
  }
  void group(std::string_view heading, const NodeList& items);
  void block(const NodeList& items);
  void var(Symbol name, const OptNodeList& idx) {
    put(name.str());
    indices(idx);
  }
  void assign(Symbol name, const OptNodeList& idx, const Node* value) {
    var(name, idx);
    seq(" = ", value, ";");
  }
  void call(Symbol name, const NodeList& args) {
    seq(name, "(");
    join(", ", args);
    put(")");
  }
  // body is any callable; with markers on, the text is marker, body, ">", e.g. "<use:x[i]>" for a
  // resolved variable use.
  void marked(std::string_view marker, auto&& body) {
    if (debug_markers()) put(marker);
    body();
    if (debug_markers()) put(">");
  }

  TextSink& out_;
  std::size_t limit_;  // characters; the text may run a little past it
  int depth_ = 0;
  // Set by each newline; the next text that is not a newline first gets depth_ * 4 blanks, e.g. 8
  // at depth 2.
  bool at_line_start_ = true;
};

// Splits s at each '\n' and writes each stretch between them in one piece, indented only if it
// opens a line, so blank lines get no blanks: "a\n\nb" at depth 1 gives "    a", "" and "    b".
void Printer::put(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\n') {
      newline();
      ++i;
      continue;
    }
    std::size_t j = s.find('\n', i);
    if (j == std::string_view::npos) j = s.size();
    if (at_line_start_) {
      // The depth used is the one in force when the line's first text arrives, not when the
      // newline was written, which lets block lower it before "\n}" so the brace sits at the outer
      // level.
      out_.fill(' ', static_cast<std::size_t>(depth_) * 4);
      at_line_start_ = false;
    }
    out_.put(s.substr(i, j - i));
    i = j;
  }
}

// Whether a node prints as the empty text: only an empty declaration group
// (without its verbosity-3 heading) or a program without declarations.
bool prints_empty(const Node* n) {
  // A join of two or more items always writes a separator, so only an empty list or one empty item
  // gives empty text.
  auto empty_join = [](const NodeList& l) { return l.empty() || (l.size() == 1 && prints_empty(l[0])); };
  switch (n->kind) {
    // With markers on, the "// vardecs" heading prints even for an empty group, so it is never
    // empty then.
    case NodeKind::VarDecs: return !debug_markers() && empty_join(n->as<VarDecs>()->items);
    case NodeKind::LocalFuns: return !debug_markers() && empty_join(n->as<LocalFuns>()->items);
    case NodeKind::Program: return empty_join(n->as<Program>()->decls);
    default: return false;
  }
}

// With markers on, the heading comes first and each item on its own line after it; without, items
// are joined by newlines and an empty group writes nothing.
void Printer::group(std::string_view heading, const NodeList& items) {
  if (debug_markers()) {
    put(heading);
    for (const Node* item : items) {
      put("\n");
      node(item);
    }
    return;
  }
  join("\n", items);
}

// Statements one per line, skipping empty texts except the last one.
void Printer::block(const NodeList& items) {
  put("{\n");
  ++depth_;
  for (std::size_t i = 0; i < items.size(); ++i) {
    bool last = i + 1 == items.size();
    // Skipping an empty item also skips its separator, so no blank line is left; e.g. [empty
    // VarDecs, x = 1;] gives "{\n    x = 1;\n}". The last item is always printed.
    if (!last && prints_empty(items[i])) continue;
    node(items[i]);
    if (!last) put("\n");
  }
  --depth_;
  put("\n}");
}

void Printer::type(const Type* t) {
  switch (t->kind) {
    case TypeKind::Void: put("void"); return;
    case TypeKind::Bool: put("bool"); return;
    case TypeKind::Int: put("int"); return;
    case TypeKind::Float: put("float"); return;
    case TypeKind::Unknown: put("unknown"); return;
    // An Array prints as its base plus "[]", e.g. "int[]"; ArrayDims lists its dimension nodes,
    // e.g. "float[n, m]".
    case TypeKind::Array:
      type(t->base);
      put("[]");
      return;
    case TypeKind::ArrayDims:
      type(t->base);
      put("[");
      join(", ", t->dims);
      put("]");
      return;
  }
}

// False for any non-literal and for a float 1, since the kind must be Int.
bool is_int_one(const Node* n) {
  const auto* c = n->try_as<Const>();
  return c != nullptr && c->value.kind() == ConstKind::Int && c->value.as_int() == 1;
}

void Printer::node(const Node* n) {
  // Past the limit nothing more is printed, so the walk ends quickly.
  if (out_.size() > limit_) return;
  switch (n->kind) {
    case NodeKind::Program: join("\n\n", n->as<Program>()->decls); return;
    case NodeKind::GlobalDec: {
      const auto* d = n->as<GlobalDec>();
      seq("extern ", d->type, " ", d->name, ";");
      return;
    }
    case NodeKind::GlobalDef: {
      const auto* d = n->as<GlobalDef>();
      seq(d->exported ? "export " : "", d->type, " ", d->name);
      opt_init(d->init);
      put(";");
      return;
    }
    case NodeKind::FunDec: {
      const auto* d = n->as<FunDec>();
      seq("extern ", d->type, " ", d->name, "(");
      join(", ", d->params);
      put(");");
      return;
    }
    case NodeKind::FunDef: {
      const auto* d = n->as<FunDef>();
      seq(d->exported ? "export " : "", d->type, " ", d->name, "(");
      join(", ", d->params);
      seq(") ", d->body);
      return;
    }
    case NodeKind::Param: {
      const auto* d = n->as<Param>();
      seq(d->type, " ", d->name);
      return;
    }
    case NodeKind::Dim: marked("<dim:", [&] { seq(n->as<Dim>()->name); }); return;
    case NodeKind::VarDecs: group("// vardecs", n->as<VarDecs>()->items); return;
    case NodeKind::LocalFuns: group("// localfuns", n->as<LocalFuns>()->items); return;
    case NodeKind::VarDec: {
      const auto* d = n->as<VarDec>();
      seq(d->type, " ", d->name);
      opt_init(d->init);
      put(";");
      return;
    }
    case NodeKind::Assign: {
      const auto* a = n->as<Assign>();
      assign(a->name, a->indices, a->value);
      return;
    }
    case NodeKind::For: {
      const auto* f = n->as<For>();
      seq("for (int ", f->name, " = ", f->start, ", ", f->stop);
      // The step is left out when it is the literal 1, e.g. "for (int i = 0, n) {...}"; a step of
      // 2 or a variable is printed.
      if (!is_int_one(f->step)) seq(", ", f->step);
      seq(") ", f->body);
      return;
    }
    case NodeKind::Return: {
      const auto* r = n->as<Return>();
      if (r->value == nullptr) put("return;");
      else seq("return ", r->value, ";");
      return;
    }
    case NodeKind::Expr: seq(n->as<Expr>()->expr, ";"); return;
    case NodeKind::Block: block(n->as<Block>()->items); return;
    case NodeKind::If: {
      const auto* s = n->as<If>();
      seq("if (", s->cond, ") ", s->then_branch);
      return;
    }
    case NodeKind::IfElse: {
      const auto* s = n->as<IfElse>();
      seq("if (", s->cond, ") ", s->then_branch, " else ", s->else_branch);
      return;
    }
    case NodeKind::While: {
      const auto* s = n->as<While>();
      seq("while (", s->cond, ") ", s->body);
      return;
    }
    case NodeKind::DoWhile: {
      const auto* s = n->as<DoWhile>();
      seq("do ", s->body, " while (", s->cond, ");");
      return;
    }
    case NodeKind::Const: put(const2str(n->as<Const>()->value)); return;
    case NodeKind::ArrayConst:
      put("[");
      join(", ", n->as<ArrayConst>()->elements);
      put("]");
      return;
    case NodeKind::Var: {
      const auto* v = n->as<Var>();
      var(v->name, v->indices);
      return;
    }
    case NodeKind::Monop: {
      const auto* m = n->as<Monop>();
      seq(op2str(m->op), m->operand);
      return;
    }
    case NodeKind::Binop: {
      const auto* b = n->as<Binop>();
      // Every binary operation is parenthesised, e.g. "((a + b) * c)", so no precedence is needed.
      seq("(", b->left, " ", op2str(b->op), " ", b->right, ")");
      return;
    }
    case NodeKind::TypeCast: {
      const auto* c = n->as<TypeCast>();
      seq("(", c->type, ")", c->operand);
      return;
    }
    case NodeKind::FunCall: {
      const auto* c = n->as<FunCall>();
      call(c->name, c->args);
      return;
    }
    case NodeKind::Arg: marked("<arg:", [&] { node(n->as<Arg>()->expr); }); return;
    case NodeKind::Allocate: {
      const auto* a = n->as<Allocate>();
      seq(nameof(a->dec), " = __allocate(");
      join(", ", a->dims);
      put(");");
      return;
    }
    case NodeKind::VarUse: {
      const auto* u = n->as<VarUse>();
      // Resolved uses and lets print the name of the declaration they point to, found by nameof.
      marked("<use:", [&] { var(nameof(u->dec), u->indices); });
      return;
    }
    case NodeKind::FunUse: {
      const auto* u = n->as<FunUse>();
      marked("<use:", [&] { call(nameof(u->dec), u->args); });
      return;
    }
    case NodeKind::VarLet: {
      const auto* l = n->as<VarLet>();
      marked("<let:", [&] { assign(nameof(l->dec), l->indices, l->value); });
      return;
    }
    case NodeKind::Cond: {
      const auto* c = n->as<Cond>();
      seq("(", c->cond, " ? ", c->then_branch, " : ", c->else_branch, ")");
      return;
    }
    case NodeKind::DummyNode: put("<dummy>"); return;
  }
}

}  // namespace

std::string node2str(const Node* n) {
  StringSink out;
  Printer(out).node(n);
  return out.take();
}

// Cuts at exactly limit characters and adds "..." only if the text was longer: limit 10 and 14
// characters give the first 10 plus "...", 13 in all.
std::string node2str_limited(const Node* n, std::size_t limit) {
  StringSink out;
  Printer(out, limit).node(n);
  std::string text = out.take();
  if (text.size() > limit) {
    text.resize(limit);
    text += "...";
  }
  return text;
}

std::string type2str(const Type* t) {
  StringSink out;
  Printer(out).type(t);
  return out.take();
}

// Each node gets its own node2str call, so each starts at depth 0; an empty list gives the empty
// string.
std::string concat(std::string_view sep, const NodeList& nodes) {
  std::string out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) out += sep;
    out += node2str(nodes[i]);
  }
  return out;
}

void print_node(std::FILE* out, const Node* n) {
  FileSink sink(out);
  Printer(sink).node(n);
  sink.flush();
}

}  // namespace fern
