// Code generation: the lowered, indexed tree to stack-machine instructions.
// One recursive walk produces the instructions of each node. The label
// counter advances in the order in which the walk visits nodes, which is
// the reverse of the order in which their instructions are emitted: lists
// are visited last to first, and a construct visits its parts from its
// last instructions to its first. So the walk writes the list backwards,
// each construct naming its parts in their emitted order, and the list is
// turned round at the end.
#include <algorithm>
#include "diag/messages.h"
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "phases/phases.h"
#include "stringify/stringify.h"
#include "types/error.h"
#include "types/instr.h"
#include "util/annot.h"
#include "util/arena.h"

namespace fern::assemble {
namespace {

// One part of a construct's code: the code of a node, of a list of nodes,
// or a line.
struct Part {
  enum Kind : std::uint8_t { OfNode, OfList, Line, Nothing } kind;
  const Node* node = nullptr;
  NodeList list;
  Instr line;

  Part(const Node* n) : kind(OfNode), node(n) {}  // NOLINT: parts are written bare
  Part(NodeList l) : kind(OfList), list(l) {}     // NOLINT
  Part(const Instr& i) : kind(Line), line(i) {}   // NOLINT
  static Part none() { return Part(Nothing); }
  template <class I>
    requires std::is_convertible_v<I, Instr>
  Part(const I& i) : kind(Line), line(i) {}  // NOLINT

 private:
  explicit Part(Kind k) : kind(k) {}
};

// A comment on an otherwise empty line, at the comment column.
Instr comline(const char* text) { return commented(instr::EmptyLine{}, text); }
Instr comline(NoteKind kind, const Node* n) { return noted(instr::EmptyLine{}, kind, n); }

const Type* element_of(const Type* t) { return t->is_array() ? t->base : t; }

// Where a variable lives, seen from a use.
Scope variable_scope(const Node* use, const Node* dec) {
  if (dec->is<GlobalDec>()) return Scope::external();
  const int declared = depthof(dec);
  const int used = depthof(use);
  if (declared == 0) return Scope::global();
  if (declared == used) return Scope::current();
  return Scope::relative(used - declared);
}

// Where a called function is declared, seen from the call: the frame that
// becomes its static link.
Scope call_scope(const Node* call, const Node* dec) {
  const int declared = depthof(dec);
  const int calling = depthof(call);
  if (declared == 0) return Scope::global();
  if (declared == calling - 1) return Scope::current();
  if (declared == calling) return Scope::local();
  return Scope::relative(calling - declared - 1);
}

class Generator {
 public:
  std::vector<Instr> program(const Program* p) {
    // A node yields a few lines and takes more memory than a line, so the
    // tree's memory bounds the list's with room to spare. Room that is
    // never written is only address space, while growing the list would
    // copy it into fresh memory again and again.
    // The tree's last copy is made by now: its free chunks would only sit
    // beside the list and the text.
    release_free_chunks();
    out_.reserve(generation_bytes() / sizeof(Instr));
    put(p->decls);
    std::reverse(out_.begin(), out_.end());
    for (const auto& [index, value] : constants_) {
      Instr c = instr::ConstDef{value};
      c.index = index;
      out_.push_back(c.with_note(NoteKind::ConstIndex, nullptr));
    }
    return std::move(out_);
  }

 private:
  Symbol genlabel(const char* name) {
    ++labels_;
    return Symbol::intern(std::to_string(labels_) + "_" + name);
  }

  // The code of the parts, in the order given; they are visited, and
  // written, last to first.
  template <class... P>
  void emit(const P&... parts) {
    const Part list[] = {Part(parts)...};
    for (std::size_t i = sizeof...(P); i-- > 0;) put(list[i]);
  }

  void put(const Part& p) {
    switch (p.kind) {
      case Part::OfNode: code(p.node); return;
      case Part::OfList: put(p.list); return;
      case Part::Line: out_.push_back(p.line); return;
      case Part::Nothing: return;
    }
  }

  // Visited last to first, emitted first to last.
  void put(NodeList nodes) {
    for (std::size_t i = nodes.size(); i-- > 0;) code(nodes[i]);
  }

  void code(const Node* n) {
    switch (n->kind) {
      case NodeKind::GlobalDec: return global_dec(n->as<GlobalDec>());
      case NodeKind::GlobalDef: return global_def(n->as<GlobalDef>());
      case NodeKind::FunDec: return fun_dec(n->as<FunDec>());
      case NodeKind::FunDef: return fun_def(n->as<FunDef>());
      case NodeKind::Param:
      case NodeKind::VarDec: return emit(comline(NoteKind::Declaration, n));
      case NodeKind::VarDecs: return put(n->as<VarDecs>()->items);
      case NodeKind::Block: return put(n->as<Block>()->items);
      case NodeKind::LocalFuns: return;  // emitted after the enclosing function
      case NodeKind::Return: return ret(n->as<Return>());
      case NodeKind::Expr: return expr(n->as<Expr>());
      case NodeKind::If: return if_then(n->as<If>());
      case NodeKind::IfElse: return if_else(n->as<IfElse>());
      case NodeKind::While: return while_loop(n->as<While>());
      case NodeKind::DoWhile: return do_while(n->as<DoWhile>());
      case NodeKind::Cond: return cond(n->as<Cond>());
      case NodeKind::Const: return constant(n->as<Const>());
      case NodeKind::Monop: return monop(n->as<Monop>());
      case NodeKind::Binop: return binop(n->as<Binop>());
      case NodeKind::TypeCast: return cast(n->as<TypeCast>());
      case NodeKind::Arg: return code(n->as<Arg>()->expr);
      case NodeKind::Allocate: return allocate(n->as<Allocate>());
      case NodeKind::VarUse: return var_use(n->as<VarUse>());
      case NodeKind::VarLet: return var_let(n->as<VarLet>());
      case NodeKind::FunUse: return fun_use(n->as<FunUse>());
      default: throw InvalidNode("no code for " + std::string(kind_name(n->kind)));
    }
  }

  // ---- declarations

  void global_dec(const GlobalDec* g) {
    emit(declaration_comment(g), instr::ImportVar{g->name, g->type});
  }

  void global_def(const GlobalDef* g) {
    const Instr comment = declaration_comment(g), global = instr::GlobalVar{g->type};
    if (g->exported) return emit(comment, global, instr::ExportVar{g->name, indexof(g)});
    emit(comment, global);
  }

  void fun_dec(const FunDec* f) { emit(declaration_comment(f), instr::ImportFun{f}); }

  static Instr declaration_comment(const Node* n) { return noted(instr::make(Op::Comment), NoteKind::Declaration, n); }

  // The functions defined directly in a body, in order.
  static NodeList nested_functions(const Node* body) {
    std::vector<const Node*> out;
    for (const Node* item : block_body(body)) {
      if (const auto* funs = item->try_as<LocalFuns>()) out.insert(out.end(), funs->items.begin(), funs->items.end());
      if (item->is<Block>())
        for (const Node* inner : item->as<Block>()->items)
          if (const auto* funs = inner->try_as<LocalFuns>())
            out.insert(out.end(), funs->items.begin(), funs->items.end());
    }
    return list_of(out);
  }

  // A body that does not end with a return gets one.
  static const Node* with_explicit_return(const Node* body) {
    if (last_if_return(body) != nullptr) return body;
    std::vector<const Node*> items(block_body(body).begin(), block_body(body).end());
    items.push_back(make<Return>(nullptr, AnnList{}));
    return make<Block>(list_of(items));
  }

  // Visits the nested functions first, then the body, then the parameters;
  // emits the function, then the nested ones.
  void fun_def(const FunDef* f) {
    nested_code(nested_functions(f->body));
    const int locals = indexof(f);
    emit(f->exported ? Part(instr::ExportFun{f}) : Part::none(), noted(instr::make(Op::Comment), NoteKind::Function, f),
         instr::Label{labelof(f)}, locals != 0 ? Part(instr::Esr{locals}) : Part::none(), f->params,
         with_explicit_return(f->body), instr::EmptyLine{});
  }

  // Nested functions are visited first to last, the order of their code:
  // each one's code is written backwards, then the stretches are put in
  // backwards order too.
  void nested_code(NodeList funs) {
    std::vector<std::size_t> lengths;
    const std::size_t begin = out_.size();
    for (const Node* g : funs) {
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

  void ret(const Return* r) {
    if (r->value == nullptr) return emit(noted(instr::Ret{Type::void_type()}, NoteKind::Quote, r));
    emit(r->value, noted(instr::Ret{type_of(r->value)}, NoteKind::Quote, r));
  }

  void expr(const Expr* e) {
    const Type* t = type_of(e->expr);
    if (t->kind == TypeKind::Void) return emit(e->expr);
    emit(e->expr, commented(instr::Pop{t}, "disregard return value"));
  }

  void if_then(const If* s) {
    const Symbol end = genlabel("end");
    emit(s->cond, instr::Branch{false, end}, comline(NoteKind::QuoteIf, s->cond), s->then_branch, comline("}"),
         instr::Label{end});
  }

  void if_else(const IfElse* s) {
    const Symbol otherwise = genlabel("else");
    const Symbol end = genlabel("end");
    emit(s->cond, instr::Branch{false, otherwise}, comline(NoteKind::QuoteIf, s->cond), s->then_branch,
         instr::Jump{end}, comline("} else {"), instr::Label{otherwise}, s->else_branch, comline("}"),
         instr::Label{end});
  }

  void while_loop(const While* s) {
    const Symbol top = genlabel("while");
    const Symbol end = genlabel("end");
    emit(instr::Label{top}, s->cond, noted(instr::Branch{false, end}, NoteKind::QuoteWhile, s->cond), s->body,
         instr::Jump{top}, instr::Label{end}, comline("}"));
  }

  void do_while(const DoWhile* s) {
    const Symbol top = genlabel("dowhile");
    emit(comline("do {"), instr::Label{top}, s->body, s->cond,
         noted(instr::Branch{true, top}, NoteKind::QuoteDoWhile, s->cond));
  }

  // ---- expressions

  void cond(const Cond* c) {
    const Symbol otherwise = genlabel("false_expr");
    const Symbol end = genlabel("end");
    emit(c->cond, instr::Branch{false, otherwise}, c->then_branch, instr::Jump{end}, instr::Label{otherwise},
         c->else_branch, noted(instr::Label{end}, NoteKind::Quote, c));
  }

  void constant(const Const* c) {
    if (is_immediate_const(c->value)) return emit(noted(instr::LoadImm{c->value}, NoteKind::Quote, c));
    const int index = indexof(c);
    constants_.emplace(index, c->value);
    emit(noted(instr::LoadConst{type_of(c), index}, NoteKind::Quote, c));
  }

  void monop(const Monop* m) {
    emit(m->operand, noted(instr::Operation{m->op, type_of(m->operand)}, NoteKind::Operator, nullptr));
  }

  void binop(const Binop* b) {
    emit(b->left, b->right, noted(instr::Operation{b->op, type_of(b->left)}, NoteKind::Operator, nullptr));
  }

  void cast(const TypeCast* c) {
    const Type* from = type_of(c->operand);
    const bool numeric = (from->kind == TypeKind::Int && c->type->kind == TypeKind::Float) ||
                         (from->kind == TypeKind::Float && c->type->kind == TypeKind::Int);
    if (!numeric)
      throw FatalError(Error::node_msg(c, message(Msg::InvalidTypecast, {type2str(from), type2str(c->type)})));
    emit(c->operand, instr::Convert{from, c->type});
  }

  void allocate(const Allocate* a) {
    if (a->dims.size() != 1)
      throw FatalError(Error::node_msg(a, message(Msg::NotOneDimensional)));
    const int declared = depthof(a->dec);
    Scope scope = Scope::current();
    if (declared == 0) scope = Scope::global();
    else if (declared != depthof(a)) throw InvalidNode("allocation of an array of another function");
    const Type* type = type_of(a->dec);
    emit(a->dims[0], instr::NewArray{element_of(type)},
         noted(instr::StoreVar{type, scope, indexof(a->dec)}, NoteKind::Quote, a));
  }

  // Arrays are one-dimensional here: dimension reduction leaves one index.
  static const Node* only_index(const Node* access, const NodeList& indices) {
    if (indices.size() != 1) throw InvalidNode("array access with " + std::to_string(indices.size()) + " indices");
    (void)access;
    return indices[0];
  }

  void var_use(const VarUse* u) {
    const Type* type = type_of(u->dec);
    const Instr load = instr::LoadVar{type, variable_scope(u, u->dec), indexof(u->dec)};
    if (!u->indices.present()) return emit(noted(load, NoteKind::Quote, u));
    emit(only_index(u, u->indices.list()), noted(load, NoteKind::Name, u->dec),
         noted(instr::LoadArray{element_of(type)}, NoteKind::Quote, u));
  }

  void var_let(const VarLet* l) {
    const Type* type = type_of(l->dec);
    const Scope scope = variable_scope(l, l->dec);
    if (!l->indices.present())
      return emit(l->value, noted(instr::StoreVar{type, scope, indexof(l->dec)}, NoteKind::Quote, l));
    emit(l->value, only_index(l, l->indices.list()),
         noted(instr::LoadVar{type, scope, indexof(l->dec)}, NoteKind::Name, l->dec),
         noted(instr::StoreArray{element_of(type)}, NoteKind::Quote, l));
  }

  void fun_use(const FunUse* c) {
    CallTarget target;
    if (c->dec->is<FunDec>()) {
      target = {true, indexof(c->dec), {}};
    } else if (c->dec->is<FunDef>()) {
      target = {false, static_cast<std::int32_t>(c->args.size()), labelof(c->dec)};
    } else {
      throw InvalidNode("call of " + std::string(kind_name(c->dec->kind)));
    }
    emit(noted(instr::Isr{call_scope(c, c->dec)}, NoteKind::Name, c->dec), c->args,
         noted(instr::Jsr{target}, NoteKind::Quote, c));
  }

  std::vector<Instr> out_;  // backwards until the end
  int labels_ = 0;
  std::map<int, ConstValue> constants_;  // index -> value, as emitted
};

}  // namespace

Ir phase(Ir ir) {
  return IrAssembly{Generator().program(pointer_tree_input(ir, "assemble"))};
}

}  // namespace fern::assemble
