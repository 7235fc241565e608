// Code generation: the lowered, indexed tree to stack-machine instructions.
// One recursive walk produces the instructions of each node. The label
// counter advances in the order in which the walk visits nodes, which is
// the reverse of the order in which their instructions are emitted: lists
// are visited last to first, and a construct visits its parts from its
// last instructions to its first. So the walk writes the list backwards,
// each construct naming its parts in their emitted order, and turns each
// top-level declaration's code round when it is done. The declarations
// are generated in program order, one at a time, so that the rest of the
// pipeline can take their code as it comes (assemble.h).
#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "globals/args.h"
#include "output/source_printer.h"
#include "phases/assemble/assemble.h"
#include "phases/phases.h"
#include "tree/annot.h"
#include "base/errors.h"
#include "ir/instr.h"
#include "diag/diagnostics.h"

namespace fern::assemble {
namespace {

#include "tree/tree_names.def"

// One part of a construct's code: the code of a node, of a list of nodes,
// or a line.
struct Part {
  enum Kind : std::uint8_t { OfNode, OfList, Line, Nothing } kind;
  NodeId node = kNoNode;
  std::span<const NodeId> list;
  Instr line;

  static Part of(NodeId n) { return Part(OfNode, n); }
  static Part of_list(std::span<const NodeId> l) {
    Part p(OfList, kNoNode);
    p.list = l;
    return p;
  }
  Part(const Instr& i) : kind(Line), line(i) {}  // NOLINT: lines are written bare
  static Part none() { return Part(Nothing, kNoNode); }
  template <class I>
    requires std::is_convertible_v<I, Instr>
  Part(const I& i) : kind(Line), line(i) {}  // NOLINT

 private:
  Part(Kind k, NodeId n) : kind(k), node(n) {}
};

// A comment on an otherwise empty line, at the comment column.
Instr comline(const char* text) { return commented(instr::EmptyLine{}, text); }
Instr comline(NoteKind kind, NodeId n) { return noted(instr::EmptyLine{}, kind, n); }

class Generator {
 public:
  // The return that ends a body without one is the same node for every
  // function, made before any code: code generation leaves the tree as it
  // is, so that the printer may read it meanwhile (assemble.h).
  Generator(Tree& tree, InstrList& out, CommentLines comment_lines)
      : tree_(tree), out_(out), added_return_(tree.add(Return{})), comment_lines_(comment_lines == CommentLines::Made) {}

  // Each top-level declaration's code in program order, with its labels
  // numbered as if the whole program were walked at once: the walk visits
  // the declarations last to first, so a declaration's first label number
  // is the count of labels in the declarations after it (which the index
  // phase notes).
  void program(NodeId p, const std::function<void()>& declaration_done) {
    const auto decls = items(tree_.get<Program>(p).decls);
    std::vector<int> counts;
    counts.reserve(decls.size());
    int after = 0;
    for (NodeId d : decls) {
      counts.push_back(tree_.jump_labels(d));
      after += counts.back();
    }
    for (std::size_t k = 0; k < decls.size(); ++k) {
      after -= counts[k];
      labels_ = after;
      const std::size_t start = out_.size();
      code(items(tree_.get<Program>(p).decls)[k]);
      if (labels_ != after + counts[k]) throw InvalidNode("label count of a declaration");
      std::reverse(out_.begin() + static_cast<std::ptrdiff_t>(start), out_.end());
      declaration_done();
    }
    for (std::size_t index = 0; index < constants_.size(); ++index) {
      if (!constants_[index]) continue;
      Instr c = instr::ConstDef{*constants_[index]};
      c.index = static_cast<std::int32_t>(index);
      out_.push_back(c.with_note(NoteKind::ConstIndex, kNoNode));
    }
  }

 private:
  // ---- the tree's annotations

  std::span<const NodeId> items(ListId l) const { return tree_.items(l); }

  template <class T> T required(std::optional<T> v, const char* what, NodeId n) const {
    if (v) return *v;
    const std::string line = std::string("cannot get ") + what + " for: " + node2str(tree_, n) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    throw InvalidNode(std::string("missing ") + what);
  }
  int depthof(NodeId n) const { return required(tree_.depth(n), "depth", n); }
  int indexof(NodeId n) const { return required(tree_.index(n), "index", n); }
  Symbol labelof(NodeId n) const { return required(tree_.label(n), "label", n); }
  TypeId type_of(NodeId n) const { return tree::type_of(tree_, n); }
  InstrType itype(TypeId t) const { return instr_type(tree_, t); }
  TypeId element_of(TypeId t) const { return tree_.is_array(t) ? tree_.type(t).base : t; }

  // Where a variable lives, seen from a use.
  Scope variable_scope(NodeId use, NodeId dec) const {
    if (tree_.is<GlobalDec>(dec)) return Scope::external();
    const int declared = depthof(dec);
    const int used = depthof(use);
    if (declared == 0) return Scope::global();
    if (declared == used) return Scope::current();
    return Scope::relative(used - declared);
  }

  // Where a called function is declared, seen from the call: the frame that
  // becomes its static link.
  Scope call_scope(NodeId call, NodeId dec) const {
    const int declared = depthof(dec);
    const int calling = depthof(call);
    if (declared == 0) return Scope::global();
    if (declared == calling - 1) return Scope::current();
    if (declared == calling) return Scope::local();
    return Scope::relative(calling - declared - 1);
  }

  instr::JumpLabel genlabel(Symbol name) {
    ++labels_;
    return {name, labels_};
  }

  // ---- writing parts

  // The code of the parts, in the order given; they are visited, and
  // written, last to first.
  template <class... P>
  void emit(const P&... parts) {
    const Part list[] = {Part(parts)...};
    for (const Part& p : list)
      if (p.kind == Part::OfNode) tree_.prefetch(p.node);
    for (std::size_t i = sizeof...(P); i-- > 0;) put(list[i]);
  }

  void put(const Part& p) {
    switch (p.kind) {
      case Part::OfNode: code(p.node); return;
      case Part::OfList: put(p.list); return;
      case Part::Line:
        if (comment_lines_ || !p.line.is_comment_line()) out_.push_back(p.line);
        return;
      case Part::Nothing: return;
    }
  }

  // Visited last to first, emitted first to last.
  void put(std::span<const NodeId> nodes) {
    for (std::size_t i = nodes.size(); i-- > 0;) {
      if (i > 0) tree_.prefetch(nodes[i - 1]);
      code(nodes[i]);
    }
  }

  static Part node(NodeId n) { return Part::of(n); }
  Part list(ListId l) const { return Part::of_list(items(l)); }

  void code(NodeId n) {
    switch (tree_.kind(n)) {
      case NodeKind::GlobalDec: return global_dec(n);
      case NodeKind::GlobalDef: return global_def(n);
      case NodeKind::FunDec: return emit(declaration_comment(n), instr::ImportFun{n});
      case NodeKind::FunDef: return fun_def(n);
      case NodeKind::Param:
      case NodeKind::VarDec: return emit(comline(NoteKind::Declaration, n));
      case NodeKind::VarDecs: return put(items(tree_.get<VarDecs>(n).items));
      case NodeKind::Block: return put(items(tree_.get<Block>(n).items));
      case NodeKind::LocalFuns: return;  // emitted after the enclosing function
      case NodeKind::Return: return ret(n);
      case NodeKind::Expr: return expr(n);
      case NodeKind::If: return if_then(n);
      case NodeKind::IfElse: return if_else(n);
      case NodeKind::While: return while_loop(n);
      case NodeKind::DoWhile: return do_while(n);
      case NodeKind::Cond: return cond(n);
      case NodeKind::Const: return constant(n);
      case NodeKind::Monop: return monop(n);
      case NodeKind::Binop: return binop(n);
      case NodeKind::TypeCast: return cast(n);
      case NodeKind::Arg: return code(tree_.get<Arg>(n).expr);
      case NodeKind::Allocate: return allocate(n);
      case NodeKind::VarUse: return var_use(n);
      case NodeKind::VarLet: return var_let(n);
      case NodeKind::FunUse: return fun_use(n);
      default: throw InvalidNode("no code for " + std::string(tree::kind_name(tree_.kind(n))));
    }
  }

  // ---- declarations

  void global_dec(NodeId n) {
    const GlobalDec& g = tree_.get<GlobalDec>(n);
    emit(declaration_comment(n), instr::ImportVar{g.name, itype(g.type)});
  }

  void global_def(NodeId n) {
    const GlobalDef& g = tree_.get<GlobalDef>(n);
    const Instr comment = declaration_comment(n), global = instr::GlobalVar{itype(g.type)};
    if (g.exported) return emit(comment, global, instr::ExportVar{g.name, indexof(n)});
    emit(comment, global);
  }

  static Instr declaration_comment(NodeId n) { return noted(instr::make(Op::Comment), NoteKind::Declaration, n); }

  std::span<const NodeId> body_items(NodeId body) const {
    if (!tree_.is<Block>(body))
      throw InvalidNode("expected a Block, got " + std::string(tree::kind_name(tree_.kind(body))));
    return items(tree_.get<Block>(body).items);
  }

  // The functions defined directly in a body, in order.
  std::vector<NodeId> nested_functions(NodeId body) const {
    std::vector<NodeId> out;
    auto add_group = [&](NodeId item) {
      if (const auto* funs = tree_.try_get<LocalFuns>(item)) {
        const auto fs = items(funs->items);
        out.insert(out.end(), fs.begin(), fs.end());
      }
    };
    for (NodeId item : body_items(body)) {
      add_group(item);
      if (tree_.is<Block>(item))
        for (NodeId inner : items(tree_.get<Block>(item).items)) add_group(inner);
    }
    return out;
  }

  // Visits the nested functions first, then the body, then the parameters;
  // emits the function, then the nested ones. A body that does not end
  // with a return gets one.
  void fun_def(NodeId n) {
    const FunDef f = tree_.get<FunDef>(n);
    nested_code(nested_functions(f.body));
    const int locals = indexof(n);
    const bool exported = f.exported;
    const ListId params = f.params;
    const auto body = body_items(f.body);
    const bool returns = !body.empty() && tree_.is<Return>(body.back());
    const Part final_return = returns ? Part::none() : node(added_return_);
    emit(exported ? Part(instr::ExportFun{n}) : Part::none(), noted(instr::make(Op::Comment), NoteKind::Function, n),
         instr::Label{labelof(n)}, locals != 0 ? Part(instr::Esr{locals}) : Part::none(), list(params),
         Part::of_list(body_items(tree_.get<FunDef>(n).body)), final_return, instr::EmptyLine{});
  }

  // Nested functions are visited first to last, the order of their code:
  // each one's code is written backwards, then the stretches are put in
  // backwards order too.
  void nested_code(const std::vector<NodeId>& funs) {
    std::vector<std::size_t> lengths;
    const std::size_t begin = out_.size();
    for (NodeId g : funs) {
      const std::size_t start = out_.size();
      code(g);
      lengths.push_back(out_.size() - start);
    }
    if (funs.size() < 2) return;
    std::reverse(out_.begin() + static_cast<std::ptrdiff_t>(begin), out_.end());
    auto at = out_.begin() + static_cast<std::ptrdiff_t>(begin);
    for (std::size_t i = lengths.size(); i-- > 0;) {
      const auto end = at + static_cast<std::ptrdiff_t>(lengths[i]);
      std::reverse(at, end);
      at = end;
    }
  }

  // ---- statements

  void ret(NodeId n) {
    const NodeId value = tree_.get<Return>(n).value;
    if (value == kNoNode) return emit(noted(instr::Ret{InstrType::Void}, NoteKind::Quote, n));
    emit(node(value), noted(instr::Ret{itype(type_of(value))}, NoteKind::Quote, n));
  }

  void expr(NodeId n) {
    const NodeId e = tree_.get<Expr>(n).expr;
    const TypeId t = type_of(e);
    if (tree_.type(t).kind == TypeKind::Void) return emit(node(e));
    emit(node(e), commented(instr::Pop{itype(t)}, "disregard return value"));
  }

  void if_then(NodeId n) {
    const If s = tree_.get<If>(n);
    const instr::JumpLabel end = genlabel(label_names_.end);
    emit(node(s.cond), instr::Branch{false, end}, comline(NoteKind::QuoteIf, s.cond), node(s.then_branch), comline("}"),
         instr::Label{end});
  }

  void if_else(NodeId n) {
    const IfElse s = tree_.get<IfElse>(n);
    const instr::JumpLabel otherwise = genlabel(label_names_.else_);
    const instr::JumpLabel end = genlabel(label_names_.end);
    emit(node(s.cond), instr::Branch{false, otherwise}, comline(NoteKind::QuoteIf, s.cond), node(s.then_branch),
         instr::Jump{end}, comline("} else {"), instr::Label{otherwise}, node(s.else_branch), comline("}"),
         instr::Label{end});
  }

  void while_loop(NodeId n) {
    const While s = tree_.get<While>(n);
    const instr::JumpLabel top = genlabel(label_names_.while_);
    const instr::JumpLabel end = genlabel(label_names_.end);
    emit(instr::Label{top}, node(s.cond), noted(instr::Branch{false, end}, NoteKind::QuoteWhile, s.cond), node(s.body),
         instr::Jump{top}, instr::Label{end}, comline("}"));
  }

  void do_while(NodeId n) {
    const DoWhile s = tree_.get<DoWhile>(n);
    const instr::JumpLabel top = genlabel(label_names_.dowhile);
    emit(comline("do {"), instr::Label{top}, node(s.body), node(s.cond),
         noted(instr::Branch{true, top}, NoteKind::QuoteDoWhile, s.cond));
  }

  // ---- expressions

  void cond(NodeId n) {
    const Cond c = tree_.get<Cond>(n);
    const instr::JumpLabel otherwise = genlabel(label_names_.false_expr);
    const instr::JumpLabel end = genlabel(label_names_.end);
    emit(node(c.cond), instr::Branch{false, otherwise}, node(c.then_branch), instr::Jump{end}, instr::Label{otherwise},
         node(c.else_branch), noted(instr::Label{end}, NoteKind::Quote, n));
  }

  void constant(NodeId n) {
    const ConstValue value = tree_.get<Const>(n).value;
    if (is_immediate_const(value, args.optimize)) return emit(noted(instr::LoadImm{value}, NoteKind::Quote, n));
    const int index = indexof(n);
    if (index < 0) throw InvalidNode("negative constant index");
    const auto slot = static_cast<std::size_t>(index);
    if (slot >= constants_.size()) constants_.resize(slot + 1);
    if (!constants_[slot]) constants_[slot] = value;
    emit(noted(instr::LoadConst{itype(type_of(n)), index}, NoteKind::Quote, n));
  }

  void monop(NodeId n) {
    const Monop m = tree_.get<Monop>(n);
    emit(node(m.operand), noted(instr::Operation{m.op, itype(type_of(m.operand))}, NoteKind::Operator, kNoNode));
  }

  void binop(NodeId n) {
    const Binop b = tree_.get<Binop>(n);
    emit(node(b.left), node(b.right), noted(instr::Operation{b.op, itype(type_of(b.left))}, NoteKind::Operator, kNoNode));
  }

  void cast(NodeId n) {
    const TypeCast c = tree_.get<TypeCast>(n);
    const TypeId from = type_of(c.operand);
    const TypeKind from_kind = tree_.type(from).kind;
    const TypeKind to_kind = tree_.type(c.type).kind;
    const bool numeric = (from_kind == TypeKind::Int && to_kind == TypeKind::Float) ||
                         (from_kind == TypeKind::Float && to_kind == TypeKind::Int);
    if (!numeric)
      throw FatalError(node_msg(tree_, n, message(Msg::InvalidTypecast, {type2str(tree_, from), type2str(tree_, c.type)})));
    emit(node(c.operand), instr::Convert{itype(from), itype(c.type)});
  }

  void allocate(NodeId n) {
    const Allocate a = tree_.get<Allocate>(n);
    if (tree_.size(a.dims) != 1) throw FatalError(node_msg(tree_, n, message(Msg::NotOneDimensional)));
    const int declared = depthof(a.dec);
    Scope scope = Scope::current();
    if (declared == 0) scope = Scope::global();
    else if (declared != depthof(n)) throw InvalidNode("allocation of an array of another function");
    const TypeId type = type_of(a.dec);
    emit(node(items(a.dims)[0]), instr::NewArray{itype(element_of(type))},
         noted(instr::StoreVar{itype(type), scope, indexof(a.dec)}, NoteKind::Quote, n));
  }

  // Arrays are one-dimensional here: dimension reduction leaves one index.
  NodeId only_index(ListId indices) const {
    if (tree_.size(indices) != 1)
      throw InvalidNode("array access with " + std::to_string(tree_.size(indices)) + " indices");
    return items(indices)[0];
  }

  void var_use(NodeId n) {
    const VarUse u = tree_.get<VarUse>(n);
    const TypeId type = type_of(u.dec);
    const Instr load = instr::LoadVar{itype(type), variable_scope(n, u.dec), indexof(u.dec)};
    if (u.indices == kNoList) return emit(noted(load, NoteKind::Quote, n));
    emit(node(only_index(u.indices)), noted(load, NoteKind::Name, u.dec),
         noted(instr::LoadArray{itype(element_of(type))}, NoteKind::Quote, n));
  }

  void var_let(NodeId n) {
    const VarLet l = tree_.get<VarLet>(n);
    const TypeId type = type_of(l.dec);
    const Scope scope = variable_scope(n, l.dec);
    if (l.indices == kNoList)
      return emit(node(l.value), noted(instr::StoreVar{itype(type), scope, indexof(l.dec)}, NoteKind::Quote, n));
    emit(node(l.value), node(only_index(l.indices)),
         noted(instr::LoadVar{itype(type), scope, indexof(l.dec)}, NoteKind::Name, l.dec),
         noted(instr::StoreArray{itype(element_of(type))}, NoteKind::Quote, n));
  }

  void fun_use(NodeId n) {
    const FunUse c = tree_.get<FunUse>(n);
    CallTarget target;
    if (tree_.is<FunDec>(c.dec)) {
      target = {true, indexof(c.dec), {}};
    } else if (tree_.is<FunDef>(c.dec)) {
      target = {false, static_cast<std::int32_t>(tree_.size(c.args)), labelof(c.dec)};
    } else {
      throw InvalidNode("call of " + std::string(tree::kind_name(tree_.kind(c.dec))));
    }
    emit(noted(instr::Isr{call_scope(n, c.dec)}, NoteKind::Name, c.dec), list(c.args),
         noted(instr::Jsr{target}, NoteKind::Quote, n));
  }

  // The names of the numbered labels, "12_end" and the like.
  struct LabelNames {
    Symbol end = Symbol::intern("end"), else_ = Symbol::intern("else"), while_ = Symbol::intern("while"),
           dowhile = Symbol::intern("dowhile"), false_expr = Symbol::intern("false_expr");
  };

  Tree& tree_;
  InstrList& out_;
  const LabelNames label_names_;  // each declaration's code backwards until it is done
  const NodeId added_return_;
  const bool comment_lines_;
  int labels_ = 0;
  std::vector<std::optional<ConstValue>> constants_;  // by index: the values emitted
};

}  // namespace

void generate(Tree& tree, NodeId program, InstrList& out, const std::function<void()>& declaration_done,
              CommentLines comment_lines) {
  Generator(tree, out, comment_lines).program(program, declaration_done);
}

Ir phase(Ir ir) {
  IrTree& flat = tree_input(ir, "assemble");
  InstrList instrs;
  // A node yields a line or two: room for them from the start, so that
  // the list is not copied again and again as it grows.
  instrs.reserve(flat.tree.node_count() + flat.tree.node_count() / 2);
  generate(flat.tree, flat.root, instrs, [] {});
  return IrAssembly{std::move(instrs), std::move(flat.tree)};
}

}  // namespace fern::assemble
