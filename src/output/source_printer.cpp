/*
 * Prints the tree back as source text. Printer walks nodes and types recursively. Each kind writes
 * its template through seq and put, which indent every line by the open block depth and pass the
 * text to a TextSink. At verbosity 3 or more, uses, lets, dims and args are wrapped in markers,
 * and declaration groups get headings. The public functions run a Printer over a StringSink or a
 * FileSink, and node2str_limited cuts the walk and the text at a size limit.
 */
#include "output/source_printer.h"

#include <cstdio>
#include <span>

#include "globals/args.h"
#include "output/sink.h"
#include "tree/annot.h"

namespace fern {
namespace {

using namespace tree;

// Read on every call, so the markers follow the verbosity in force at the time of printing.
bool debug_markers() { return args.verbose >= 3; }

// Streams text and indents every non-empty line by four blanks per open
// block, as if each block body were indented after it was built.
class Printer {
 public:
  // The default limit, the largest size_t, means the walk never stops early.
  Printer(const Tree& tree, TextSink& out, std::size_t limit = static_cast<std::size_t>(-1))
      : tree_(tree), out_(out), limit_(limit) {}

  void node(NodeId n);
  void type(TypeId t);

 private:
  // Node ids and type ids are both numbers: the parts say which they are.
  struct N {
    NodeId id;
  };
  struct T {
    TypeId id;
  };

  // Writes the parts in order: text as it is, nodes, types and names
  // printed, so that each kind's form reads like its template.
  template <class... Parts>
  void seq(const Parts&... parts) {
    (part(parts), ...);
  }
  void part(std::string_view s) { put(s); }
  void part(const char* s) { put(s); }
  void part(Symbol name) { put(name.str()); }
  void part(N n) { node(n.id); }
  void part(T t) { type(t.id); }

  void put(std::string_view s);
  // Only sets at_line_start_, so the indent goes before the next text rather than after this
  // newline; an empty line therefore gets no blanks.
  void newline() {
    out_.put('\n');
    at_line_start_ = true;
  }
  // Separators go only between items: an empty list prints nothing, and a single item prints
  // without a separator.
  void join(std::string_view sep, ListId list) {
    const std::span<const NodeId> items = tree_.items(list);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) put(sep);
      node(items[i]);
    }
  }
  void indices(ListId idx) {
    // kNoList means no indexing and prints nothing at all, whereas an empty list would still print
    // [].
    if (idx == kNoList) return;
    put("[");
    join(", ", idx);
    put("]");
  }
  void opt_init(NodeId init) {
    if (init != kNoNode) seq(" = ", N{init});
  }
  void group(std::string_view heading, ListId items);
  void block(ListId items);
  void var(Symbol name, ListId idx) {
    put(name.str());
    indices(idx);
  }
  void assign(Symbol name, ListId idx, NodeId value) {
    var(name, idx);
    seq(" = ", N{value}, ";");
  }
  void call(Symbol name, ListId args) {
    seq(name, "(");
    join(", ", args);
    put(")");
  }
  // The marker opens before the body and '>' closes after it: a Dim named n prints as <dim:n> at
  // verbosity 3, and as n otherwise.
  void marked(std::string_view marker, auto&& body) {
    if (debug_markers()) put(marker);
    body();
    if (debug_markers()) put(">");
  }
  bool prints_empty(NodeId n) const;
  // Lets For leave out the default step: for (int i = 0, n) rather than for (int i = 0, n, 1).
  bool is_int_one(NodeId n) const {
    const auto* c = tree_.try_get<Const>(n);
    return c != nullptr && c->value.kind() == ConstKind::Int && c->value.as_int() == 1;
  }

  const Tree& tree_;
  TextSink& out_;
  std::size_t limit_;  // characters; the text may run a little past it
  // Open blocks; each one adds four blanks at the start of a line.
  int depth_ = 0;
  bool at_line_start_ = true;
};

// Splits s at newlines: each newline goes through newline(), and a run of other text gets the
// indent first when it starts a line. At depth 1, "a\nb" writes four blanks, a, a newline, four
// blanks, then b.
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
      out_.fill(' ', static_cast<std::size_t>(depth_) * 4);
      at_line_start_ = false;
    }
    out_.put(s.substr(i, j - i));
    i = j;
  }
}

// Whether a node prints as the empty text: only an empty declaration group
// (without its verbosity-3 heading) or a program without declarations.
bool Printer::prints_empty(NodeId n) const {
  // A list with two or more items counts as non-empty even if every item is, because join still
  // writes the separators between them.
  auto empty_join = [&](ListId l) { return tree_.size(l) == 0 || (tree_.size(l) == 1 && prints_empty(tree_.items(l)[0])); };
  switch (tree_.kind(n)) {
    // At verbosity 3 the group prints its heading, so it never counts as empty.
    case NodeKind::VarDecs: return !debug_markers() && empty_join(tree_.get<VarDecs>(n).items);
    case NodeKind::LocalFuns: return !debug_markers() && empty_join(tree_.get<LocalFuns>(n).items);
    case NodeKind::Program: return empty_join(tree_.get<Program>(n).decls);
    default: return false;
  }
}

void Printer::group(std::string_view heading, ListId items) {
  // At verbosity 3 the heading comes first and each item follows on its own line; otherwise the
  // items are joined by newlines with no heading.
  if (debug_markers()) {
    put(heading);
    for (NodeId item : tree_.items(items)) {
      put("\n");
      node(item);
    }
    return;
  }
  join("\n", items);
}

// Statements one per line, skipping empty texts except the last one.
void Printer::block(ListId list) {
  // Depth rises only after the brace's newline is written, so the brace keeps the outer indent and
  // the items take the inner one.
  put("{\n");
  ++depth_;
  const std::span<const NodeId> items = tree_.items(list);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool last = i + 1 == items.size();
    // Only items that are not last are skipped, because each of them would add a separating
    // newline of its own; the last adds none.
    if (!last && prints_empty(items[i])) continue;
    node(items[i]);
    if (!last) put("\n");
  }
  // Depth falls before the closing brace, so the brace lines up with the line that opened the
  // block.
  --depth_;
  put("\n}");
}

// Array prints its base type and then []; ArrayDims prints its dimension nodes between the
// brackets, as in int[n, m].
void Printer::type(TypeId t) {
  const TypeInfo& info = tree_.type(t);
  switch (info.kind) {
    case TypeKind::Void: put("void"); return;
    case TypeKind::Bool: put("bool"); return;
    case TypeKind::Int: put("int"); return;
    case TypeKind::Float: put("float"); return;
    case TypeKind::Unknown: put("unknown"); return;
    case TypeKind::Array:
      type(info.base);
      put("[]");
      return;
    case TypeKind::ArrayDims:
      type(info.base);
      put("[");
      join(", ", info.dims);
      put("]");
      return;
  }
}

void Printer::node(NodeId n) {
  // Past the limit nothing more is printed, so the walk ends quickly.
  if (out_.size() > limit_) return;
  switch (tree_.kind(n)) {
    // Top-level declarations are separated by a blank line.
    case NodeKind::Program: join("\n\n", tree_.get<Program>(n).decls); return;
    case NodeKind::GlobalDec: {
      const auto& d = tree_.get<GlobalDec>(n);
      seq("extern ", T{d.type}, " ", d.name, ";");
      return;
    }
    case NodeKind::GlobalDef: {
      const auto& d = tree_.get<GlobalDef>(n);
      // The empty string part prints nothing, so a definition that is not exported starts with its
      // type.
      seq(d.exported ? "export " : "", T{d.type}, " ", d.name);
      opt_init(d.init);
      put(";");
      return;
    }
    case NodeKind::FunDec: {
      const auto& d = tree_.get<FunDec>(n);
      seq("extern ", T{d.type}, " ", d.name, "(");
      join(", ", d.params);
      put(");");
      return;
    }
    case NodeKind::FunDef: {
      const auto& d = tree_.get<FunDef>(n);
      seq(d.exported ? "export " : "", T{d.type}, " ", d.name, "(");
      join(", ", d.params);
      seq(") ", N{d.body});
      return;
    }
    case NodeKind::Param: {
      const auto& d = tree_.get<Param>(n);
      seq(T{d.type}, " ", d.name);
      return;
    }
    case NodeKind::Dim: marked("<dim:", [&] { seq(tree_.get<Dim>(n).name); }); return;
    case NodeKind::VarDecs: group("// vardecs", tree_.get<VarDecs>(n).items); return;
    case NodeKind::LocalFuns: group("// localfuns", tree_.get<LocalFuns>(n).items); return;
    case NodeKind::VarDec: {
      const auto& d = tree_.get<VarDec>(n);
      seq(T{d.type}, " ", d.name);
      opt_init(d.init);
      put(";");
      return;
    }
    case NodeKind::Assign: {
      const auto& a = tree_.get<Assign>(n);
      assign(a.name, a.indices, a.value);
      return;
    }
    case NodeKind::For: {
      const auto& f = tree_.get<For>(n);
      // Start, stop and step all come from tree_.bounds, which may give a step that is not the
      // integer 1.
      const tree::ForBounds b = tree_.bounds(f);
      seq("for (int ", f.name, " = ", N{b.start}, ", ", N{b.stop});
      if (!is_int_one(b.step)) seq(", ", N{b.step});
      seq(") ", N{f.body});
      return;
    }
    case NodeKind::Return: {
      const auto& r = tree_.get<Return>(n);
      if (r.value == kNoNode) put("return;");
      else seq("return ", N{r.value}, ";");
      return;
    }
    case NodeKind::Expr: seq(N{tree_.get<Expr>(n).expr}, ";"); return;
    case NodeKind::Block: block(tree_.get<Block>(n).items); return;
    case NodeKind::If: {
      const auto& s = tree_.get<If>(n);
      seq("if (", N{s.cond}, ") ", N{s.then_branch});
      return;
    }
    case NodeKind::IfElse: {
      const auto& s = tree_.get<IfElse>(n);
      seq("if (", N{s.cond}, ") ", N{s.then_branch}, " else ", N{s.else_branch});
      return;
    }
    case NodeKind::While: {
      const auto& s = tree_.get<While>(n);
      seq("while (", N{s.cond}, ") ", N{s.body});
      return;
    }
    case NodeKind::DoWhile: {
      const auto& s = tree_.get<DoWhile>(n);
      seq("do ", N{s.body}, " while (", N{s.cond}, ");");
      return;
    }
    case NodeKind::Const: put(const2str(tree_.get<Const>(n).value)); return;
    case NodeKind::ArrayConst:
      put("[");
      join(", ", tree_.get<ArrayConst>(n).elements);
      put("]");
      return;
    case NodeKind::Var: {
      const auto& v = tree_.get<Var>(n);
      var(v.name, v.indices);
      return;
    }
    case NodeKind::Monop: {
      const auto& m = tree_.get<Monop>(n);
      // A unary operator is written directly before its operand, while a binary one is always
      // wrapped in parentheses, so nesting reads the same without precedence rules.
      seq(op2str(m.op), N{m.operand});
      return;
    }
    case NodeKind::Binop: {
      const auto& b = tree_.get<Binop>(n);
      seq("(", N{b.left}, " ", op2str(b.op), " ", N{b.right}, ")");
      return;
    }
    case NodeKind::TypeCast: {
      const auto& c = tree_.get<TypeCast>(n);
      seq("(", T{c.type}, ")", N{c.operand});
      return;
    }
    case NodeKind::FunCall: {
      const auto& c = tree_.get<FunCall>(n);
      call(c.name, c.args);
      return;
    }
    case NodeKind::Arg: marked("<arg:", [&] { node(tree_.get<Arg>(n).expr); }); return;
    case NodeKind::Allocate: {
      const auto& a = tree_.get<Allocate>(n);
      // Allocate, VarUse, FunUse and VarLet print the name of the declaration they point to,
      // through nameof.
      seq(nameof(tree_, a.dec), " = __allocate(");
      join(", ", a.dims);
      put(");");
      return;
    }
    case NodeKind::VarUse: {
      const auto& u = tree_.get<VarUse>(n);
      marked("<use:", [&] { var(nameof(tree_, u.dec), u.indices); });
      return;
    }
    case NodeKind::FunUse: {
      const auto& u = tree_.get<FunUse>(n);
      marked("<use:", [&] { call(nameof(tree_, u.dec), u.args); });
      return;
    }
    case NodeKind::VarLet: {
      const auto& l = tree_.get<VarLet>(n);
      marked("<let:", [&] { assign(nameof(tree_, l.dec), l.indices, l.value); });
      return;
    }
    case NodeKind::Cond: {
      const auto& c = tree_.get<Cond>(n);
      seq("(", N{c.cond}, " ? ", N{c.then_branch}, " : ", N{c.else_branch}, ")");
      return;
    }
    case NodeKind::DummyNode: put("<dummy>"); return;
  }
}

}  // namespace

std::string const2str(const ConstValue& c) {
  switch (c.kind()) {
    case ConstKind::Bool: return c.as_bool() ? "true" : "false";
    case ConstKind::Int: return std::to_string(c.as_int());
    case ConstKind::Float: {
      char buf[64];
      // %.12g keeps twelve significant digits and may drop the point: 2.0 prints as 2, and 1e20
      // prints as 1e+20.
      std::snprintf(buf, sizeof buf, "%.12g", c.as_float());
      std::string s = buf;
      // Text made only of digits and minus signs gets a point, and a trailing point gets a 0: 2
      // becomes 2.0, while 1e+20 and inf stay as they are.
      if (s.find_first_not_of("0123456789-") == std::string::npos) s += '.';
      if (s.back() == '.') s += '0';
      return s;
    }
  }
  // Reached only for a kind outside the three cases above.
  return {};
}

std::string node2str(const Tree& tree, NodeId n) {
  StringSink out;
  Printer(tree, out).node(n);
  return out.take();
}

std::string node2str_limited(const Tree& tree, NodeId n, std::size_t limit) {
  StringSink out;
  Printer(tree, out, limit).node(n);
  std::string text = out.take();
  // Dropping the overrun of the last node and then appending ... makes a cut text exactly limit
  // plus three characters long.
  if (text.size() > limit) {
    text.resize(limit);
    text += "...";
  }
  return text;
}

std::string type2str(const Tree& tree, TypeId t) {
  StringSink out;
  Printer(tree, out).type(t);
  return out.take();
}

void print_node(std::FILE* out, const Tree& tree, NodeId n) {
  FileSink sink(out);
  Printer(tree, sink).node(n);
  // Writes out the last gathered chunk before returning; the sink's destructor would otherwise do
  // it as the function exits.
  sink.flush();
}

}  // namespace fern
