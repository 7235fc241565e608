// Code generation: the lowered, indexed tree to stack-machine instructions.
// One recursive walk returns the instructions of each node. The label
// counter advances in the order in which the walk visits nodes, which is
// not the order in which their instructions are emitted: lists are visited
// last to first, and a construct visits its labels and parts in the order
// given for it below.
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "phases/phases.h"
#include "stringify/stringify.h"
#include "types/error.h"
#include "types/instr.h"
#include "util/annot.h"

namespace fern::assemble {
namespace {

// The code of one node: chunks of instructions linked in order, so that a
// parent joins its children's code in constant time however deep the tree.
class Code {
 public:
  Code() = default;
  Code(std::initializer_list<Instr> items) {
    for (const Instr& i : items) push_back(i);
  }
  Code(Code&& other) noexcept : head_(std::exchange(other.head_, nullptr)), tail_(std::exchange(other.tail_, nullptr)) {}
  Code& operator=(Code&& other) noexcept {
    if (this != &other) {
      clear();
      head_ = std::exchange(other.head_, nullptr);
      tail_ = std::exchange(other.tail_, nullptr);
    }
    return *this;
  }
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
  ~Code() { clear(); }

  void push_back(Instr i) {
    if (tail_ == nullptr) link(new Chunk);
    tail_->items.push_back(std::move(i));
  }

  void append(Code&& more) {
    if (more.head_ == nullptr) return;
    if (tail_ == nullptr) {
      head_ = more.head_;
    } else {
      tail_->next = more.head_;
    }
    tail_ = more.tail_;
    more.head_ = more.tail_ = nullptr;
  }

  std::vector<Instr> flatten() && {
    std::vector<Instr> out;
    for (Chunk* c = head_; c != nullptr; c = c->next)
      out.insert(out.end(), std::make_move_iterator(c->items.begin()), std::make_move_iterator(c->items.end()));
    clear();
    return out;
  }

 private:
  struct Chunk {
    std::vector<Instr> items;
    Chunk* next = nullptr;
  };

  void link(Chunk* c) {
    if (tail_ == nullptr) {
      head_ = c;
    } else {
      tail_->next = c;
    }
    tail_ = c;
  }

  // Iteratively: a list may hold millions of chunks.
  void clear() {
    while (head_ != nullptr) delete std::exchange(head_, head_->next);
    tail_ = nullptr;
  }

  Chunk* head_ = nullptr;
  Chunk* tail_ = nullptr;
};

void append(Code& to, Code more) { to.append(std::move(more)); }

// A comment on an otherwise empty line, at the comment column.
Instr comline(std::string text) { return commented(instr::EmptyLine{}, std::move(text)); }


std::string quoted(Symbol name) {
  std::string out(1, '"');
  out += name.str();
  out += '"';
  return out;
}

const Type* element_of(const Type* t) { return t->is_array() ? t->base : t; }

std::vector<const Type*> types_of(const NodeList& params) {
  std::vector<const Type*> out;
  for (const Node* p : params) out.push_back(type_of(p));
  return out;
}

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
  Code program(const Program* p) {
    Code code = list(p->decls);
    for (const auto& [index, value] : constants_)
      code.push_back(commented(instr::ConstDef{value}, "index " + std::to_string(index)));
    return code;
  }

 private:
  Symbol genlabel(const char* name) {
    ++labels_;
    return Symbol::intern(std::to_string(labels_) + "_" + name);
  }

  // Visited last to first, emitted first to last.
  Code list(const NodeList& nodes) {
    std::vector<Code> parts(nodes.size());
    for (std::size_t i = nodes.size(); i-- > 0;) parts[i] = code(nodes[i]);
    Code out;
    for (Code& c : parts) append(out, std::move(c));
    return out;
  }

  Code code(const Node* n) {
    switch (n->kind) {
      case NodeKind::Program: return program(n->as<Program>());
      case NodeKind::GlobalDec: return global_dec(n->as<GlobalDec>());
      case NodeKind::GlobalDef: return global_def(n->as<GlobalDef>());
      case NodeKind::FunDec: return fun_dec(n->as<FunDec>());
      case NodeKind::FunDef: return fun_def(n->as<FunDef>());
      case NodeKind::Param:
        return {comline("parameter " + quoted(nameof(n)) + " at index " + std::to_string(indexof(n)))};
      case NodeKind::VarDec:
        return {comline("local var " + quoted(nameof(n)) + " at index " + std::to_string(indexof(n)))};
      case NodeKind::VarDecs: return list(n->as<VarDecs>()->items);
      case NodeKind::Block: return list(n->as<Block>()->items);
      case NodeKind::LocalFuns: return {};  // emitted after the enclosing function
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

  Code global_dec(const GlobalDec* g) {
    return {instr::Comment{"imported var " + quoted(g->name) + " at index " + std::to_string(indexof(g))},
            instr::ImportVar{g->name, g->type}};
  }

  Code global_def(const GlobalDef* g) {
    const int index = indexof(g);
    const char* what = g->exported ? "exported var " : "global var ";
    Code out{instr::Comment{what + quoted(g->name) + " at index " + std::to_string(index)}, instr::GlobalVar{g->type}};
    if (g->exported) out.push_back(instr::ExportVar{g->name, index});
    return out;
  }

  Code fun_dec(const FunDec* f) {
    return {instr::Comment{"imported fun " + quoted(f->name) + " at index " + std::to_string(indexof(f))},
            instr::ImportFun{f->name, f->type, types_of(f->params)}};
  }

  // The functions defined directly in a body, in order.
  static std::vector<const Node*> nested_functions(const Node* body) {
    std::vector<const Node*> out;
    for (const Node* item : block_body(body)) {
      if (const auto* funs = item->try_as<LocalFuns>()) out.insert(out.end(), funs->items.begin(), funs->items.end());
      if (item->is<Block>())
        for (const Node* inner : item->as<Block>()->items)
          if (const auto* funs = inner->try_as<LocalFuns>())
            out.insert(out.end(), funs->items.begin(), funs->items.end());
    }
    return out;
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
  Code fun_def(const FunDef* f) {
    Code nested;
    for (const Node* g : nested_functions(f->body)) append(nested, code(g));
    Code body = code(with_explicit_return(f->body));
    Code params = list(f->params);

    const Symbol label = labelof(f);
    const int locals = indexof(f);
    Code out;
    if (f->exported) out.push_back(instr::ExportFun{f->name, f->type, types_of(f->params), label});
    out.push_back(instr::Comment{"function " + quoted(label) + " with " + std::to_string(f->params.size()) +
                                 " parameters and " + std::to_string(locals) + " local vars"});
    out.push_back(instr::Label{label});
    if (locals != 0) out.push_back(instr::Esr{locals});
    append(out, std::move(params));
    append(out, std::move(body));
    out.push_back(instr::EmptyLine{});
    append(out, std::move(nested));
    return out;
  }

  // ---- statements

  Code ret(const Return* r) {
    if (r->value == nullptr) return {quoting(instr::Ret{Type::void_type()}, "", r)};
    Code out = code(r->value);
    out.push_back(quoting(instr::Ret{type_of(r->value)}, "", r));
    return out;
  }

  Code expr(const Expr* e) {
    Code out = code(e->expr);
    const Type* t = type_of(e->expr);
    if (t->kind != TypeKind::Void) out.push_back(commented(instr::Pop{t}, "disregard return value"));
    return out;
  }

  Code if_then(const If* s) {
    const Symbol end = genlabel("end");
    Code then_code = code(s->then_branch);
    Code out = code(s->cond);
    out.push_back(instr::Branch{false, end});
    out.push_back(quoting(instr::EmptyLine{}, "if (", s->cond, ") {"));
    append(out, std::move(then_code));
    out.push_back(comline("}"));
    out.push_back(instr::Label{end});
    return out;
  }

  Code if_else(const IfElse* s) {
    const Symbol otherwise = genlabel("else");
    const Symbol end = genlabel("end");
    Code else_code = code(s->else_branch);
    Code then_code = code(s->then_branch);
    Code out = code(s->cond);
    out.push_back(instr::Branch{false, otherwise});
    out.push_back(quoting(instr::EmptyLine{}, "if (", s->cond, ") {"));
    append(out, std::move(then_code));
    out.push_back(instr::Jump{end});
    out.push_back(comline("} else {"));
    out.push_back(instr::Label{otherwise});
    append(out, std::move(else_code));
    out.push_back(comline("}"));
    out.push_back(instr::Label{end});
    return out;
  }

  Code while_loop(const While* s) {
    const Symbol top = genlabel("while");
    const Symbol end = genlabel("end");
    Code body = code(s->body);
    Code out{instr::Label{top}};
    append(out, code(s->cond));
    out.push_back(quoting(instr::Branch{false, end}, "while (", s->cond, ") {"));
    append(out, std::move(body));
    out.push_back(instr::Jump{top});
    out.push_back(instr::Label{end});
    out.push_back(comline("}"));
    return out;
  }

  Code do_while(const DoWhile* s) {
    const Symbol top = genlabel("dowhile");
    Code condition = code(s->cond);
    Code body = code(s->body);
    Code out{comline("do {"), instr::Label{top}};
    append(out, std::move(body));
    append(out, std::move(condition));
    out.push_back(quoting(instr::Branch{true, top}, "} while (", s->cond, ");"));
    return out;
  }

  // ---- expressions

  Code cond(const Cond* c) {
    const Symbol otherwise = genlabel("false_expr");
    const Symbol end = genlabel("end");
    Code else_code = code(c->else_branch);
    Code then_code = code(c->then_branch);
    Code out = code(c->cond);
    out.push_back(instr::Branch{false, otherwise});
    append(out, std::move(then_code));
    out.push_back(instr::Jump{end});
    out.push_back(instr::Label{otherwise});
    append(out, std::move(else_code));
    out.push_back(quoting(instr::Label{end}, "", c));
    return out;
  }

  Code constant(const Const* c) {
    if (is_immediate_const(c->value)) return {quoting(instr::LoadImm{c->value}, "", c)};
    const int index = indexof(c);
    constants_.emplace(index, c->value);
    return {quoting(instr::LoadConst{type_of(c), index}, "", c)};
  }

  Code monop(const Monop* m) {
    Code out = code(m->operand);
    out.push_back(commented(instr::Operation{m->op, type_of(m->operand)}, std::string(op2str(m->op))));
    return out;
  }

  Code binop(const Binop* b) {
    Code right = code(b->right);
    Code out = code(b->left);
    append(out, std::move(right));
    out.push_back(commented(instr::Operation{b->op, type_of(b->left)}, std::string(op2str(b->op))));
    return out;
  }

  Code cast(const TypeCast* c) {
    const Type* from = type_of(c->operand);
    const bool numeric = (from->kind == TypeKind::Int && c->type->kind == TypeKind::Float) ||
                         (from->kind == TypeKind::Float && c->type->kind == TypeKind::Int);
    if (!numeric)
      throw FatalError(Error::node_msg(c, "invalid typecast: " + type2str(from) + " -> " + type2str(c->type)));
    Code out = code(c->operand);
    out.push_back(instr::Convert{from, c->type});
    return out;
  }

  Code allocate(const Allocate* a) {
    if (a->dims.size() != 1)
      throw FatalError(Error::node_msg(a, "invalid number of array dimensions (should be one-dimensional)"));
    const int declared = depthof(a->dec);
    Scope scope = Scope::current();
    if (declared == 0) scope = Scope::global();
    else if (declared != depthof(a)) throw InvalidNode("allocation of an array of another function");
    const Type* type = type_of(a->dec);
    Code out = code(a->dims[0]);
    out.push_back(instr::NewArray{element_of(type)});
    out.push_back(quoting(instr::StoreVar{type, scope, indexof(a->dec)}, "", a));
    return out;
  }

  // The indices, last first, in emitted order.
  Code indices(const NodeList& idx) {
    Code out;
    for (std::size_t i = idx.size(); i-- > 0;) append(out, code(idx[i]));
    return out;
  }

  Code var_use(const VarUse* u) {
    const Type* type = type_of(u->dec);
    const Scope scope = variable_scope(u, u->dec);
    if (!u->indices.present()) return {quoting(instr::LoadVar{type, scope, indexof(u->dec)}, "", u)};
    Code out = indices(u->indices.list());
    out.push_back(commented(instr::LoadVar{type, scope, indexof(u->dec)}, std::string(nameof(u->dec).str())));
    out.push_back(quoting(instr::LoadArray{element_of(type)}, "", u));
    return out;
  }

  Code var_let(const VarLet* l) {
    const Type* type = type_of(l->dec);
    const Scope scope = variable_scope(l, l->dec);
    if (!l->indices.present()) {
      Code out = code(l->value);
      out.push_back(quoting(instr::StoreVar{type, scope, indexof(l->dec)}, "", l));
      return out;
    }
    Code index_code = indices(l->indices.list());
    Code out = code(l->value);
    append(out, std::move(index_code));
    out.push_back(commented(instr::LoadVar{type, scope, indexof(l->dec)}, std::string(nameof(l->dec).str())));
    out.push_back(quoting(instr::StoreArray{element_of(type)}, "", l));
    return out;
  }

  Code fun_use(const FunUse* c) {
    CallTarget target;
    if (c->dec->is<FunDec>()) {
      target = {true, indexof(c->dec), {}};
    } else if (c->dec->is<FunDef>()) {
      target = {false, static_cast<std::int32_t>(c->args.size()), labelof(c->dec)};
    } else {
      throw InvalidNode("call of " + std::string(kind_name(c->dec->kind)));
    }
    Code args = list(c->args);
    Code out{commented(instr::Isr{call_scope(c, c->dec)}, std::string(nameof(c->dec).str()))};
    append(out, std::move(args));
    out.push_back(quoting(instr::Jsr{target}, "", c));
    return out;
  }

  int labels_ = 0;
  std::map<int, ConstValue> constants_;  // index -> value, as emitted
};

}  // namespace

Ir phase(Ir ir) {
  const auto* ast = std::get_if<IrAst>(&ir);
  if (ast == nullptr) throw InvalidInput("assemble");
  return IrAssembly{Generator().program(ast->root).flatten()};
}

}  // namespace fern::assemble
