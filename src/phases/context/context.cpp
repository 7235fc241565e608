// Context analysis: binds every use of a name to its declaration, annotates
// nesting depths, gives shadowing variables and every loop variable a fresh
// name, and reports undefined and redeclared names.
#include "phases/context/context.h"

#include <string>
#include <vector>

#include "phases/phases.h"
#include "types/error.h"
#include "util/annot.h"
#include "util/diag.h"
#include "util/names.h"
#include "util/scoped_table.h"
#include "util/traverse.h"

namespace fern::context {
namespace {

const Node* dummy() {
  static const Node* node = make<DummyNode>();
  return node;
}

const char* typename_of(bool is_variable) { return is_variable ? "variable" : "function"; }

template <class K>
const K* with_name(const K* n, Symbol name) {
  K copy = *n;
  copy.name = name;
  return arena_new<K>(copy);
}

template <class K>
const K* with_type(const K* n, const Type* type) {
  if (type == n->type) return n;
  K copy = *n;
  copy.type = type;
  return arena_new<K>(copy);
}

// ---------------------------------------------------------------- depths

// Annotates declarations and uses with the number of function definitions
// around them.
const Node* add_depth(int d, const Node* n);

const Type* dims_with_depth(int d, const Type* type) {
  if (type->kind != TypeKind::ArrayDims) return type;
  std::vector<const Node*> dims;
  for (const Node* dim : type->dims) dims.push_back(add_depth(d, dim));
  return Type::array_dims(type->base, list_of(dims));
}

const Node* children_with_depth(int d, const Node* n) {
  return traverse_unit([d](const Node* child) { return add_depth(d, child); }, n);
}

const Node* add_depth(int d, const Node* n) {
  switch (n->kind) {
    case NodeKind::FunDef: {
      FunDef f = *n->as<FunDef>();
      std::vector<const Node*> params;
      for (const Node* p : f.params) params.push_back(add_depth(d + 1, p));
      f.params = list_of(params);
      f.body = add_depth(d + 1, f.body);
      f.ann = f.ann.with_number(AnnKind::Depth, d);
      return arena_new<FunDef>(f);
    }
    case NodeKind::FunDec: return annotate_depth(n, d);
    case NodeKind::GlobalDec: {
      const auto* g = n->as<GlobalDec>();
      return annotate_depth(with_type(g, dims_with_depth(d, g->type)), d);
    }
    case NodeKind::Param: {
      const auto* p = n->as<Param>();
      return annotate_depth(with_type(p, dims_with_depth(d, p->type)), d);
    }
    case NodeKind::GlobalDef:
    case NodeKind::Dim:
    case NodeKind::VarDec:
    case NodeKind::Assign:
    case NodeKind::For:
    case NodeKind::Var:
    case NodeKind::FunCall:
    case NodeKind::VarUse:
    case NodeKind::FunUse:
    case NodeKind::VarLet: return children_with_depth(d, annotate_depth(n, d));
    case NodeKind::ArrayConst: {
      // The elements of an array constant are expressions like any other.
      ArrayConst a = *n->as<ArrayConst>();
      std::vector<const Node*> elements;
      for (const Node* e : a.elements) elements.push_back(add_depth(d, e));
      a.elements = list_of(elements);
      return arena_new<ArrayConst>(a);
    }
    default: return children_with_depth(d, n);
  }
}

// ---------------------------------------------------------------- analysis

class Analysis {
 public:
  explicit Analysis(bool renaming) : renaming_(renaming) {}

  const Program* run(const Program* root) {
    const auto* program = add_depth(0, root)->as<Program>();
    collect_funs(program);
    std::vector<const Node*> decls;
    for (const Node* d : program->decls) decls.push_back(resolve(d));
    std::vector<const Node*> analysed;
    for (const Node* d : decls) analysed.push_back(trav_funs(d));
    const Program* result = make<Program>(list_of(analysed), program->ann);
    return quit_on_error(errors_, result);
  }

 private:
  // One change-log mark per table: leaving a function undoes everything its
  // analysis bound, overwrote or popped.
  struct Mark {
    std::size_t vars, funs, renames;
  };
  Mark mark() const { return {vars_.mark(), funs_.mark(), renames_.mark()}; }
  void undo_to(const Mark& m) {
    vars_.undo_to(m.vars);
    funs_.undo_to(m.funs);
    renames_.undo_to(m.renames);
  }

  void error(const Node* n, std::string message) { errors_.push_back(Error::node_msg(n, std::move(message))); }

  // ---- tables

  // A declaration in an inner function shadows an outer one; at the same
  // or a smaller depth it is a redeclaration.
  void add_to_scope(ScopedTable<const Node*>& table, Symbol name, const Node* decl, bool is_variable) {
    const Node* const* previous = table.top(name);
    if (previous == nullptr) {
      table.push(name, decl);
    } else if (depthof(*previous) < depthof(decl)) {
      table.overwrite(name, decl);
    } else {
      error(decl, std::string("cannot redeclare ") + typename_of(is_variable) + " \"" + std::string(name.str()) + "\"");
      error(*previous, "\rPreviously declared here:");
    }
  }

  const Node* check_in_scope(ScopedTable<const Node*>& table, Symbol name, const Node* use, bool is_variable) {
    if (const Node* const* dec = table.top(name)) return *dec;
    error(use, std::string("undefined ") + typename_of(is_variable) + " \"" + std::string(name.str()) + "\"");
    return dummy();
  }

  // The name a use means: renamings are followed until a name has none (a
  // name renamed to itself ends the chain).
  Symbol renamed(Symbol name) const {
    for (const Symbol* next = renames_.top(name); next != nullptr && *next != name; next = renames_.top(name))
      name = *next;
    return name;
  }

  // The declaration in scope under the name of an earlier declaration, for
  // re-binding a use whose declaration has been rebuilt.
  const Node* rebound(ScopedTable<const Node*>& table, const Node* old_dec) {
    const Node* const* dec = table.top(nameof(old_dec));
    if (dec == nullptr) throw InvalidNode("no declaration in scope for " + std::string(nameof(old_dec).str()));
    return *dec;
  }

  // Declares a variable of a function body or a dimension. When it shadows
  // a visible name it gets a fresh one, and the name as written means it
  // from here on.
  template <class K>
  const Node* check_rename(const K* decl) {
    const Symbol name = decl->name;
    const bool fresh = renaming_ && (vars_.has(name) || renames_.has(name));
    add_to_scope(vars_, name, decl, true);
    if (!fresh) return decl;
    const Symbol new_name = Symbol::intern(fresh_id(name.str()));
    renames_.overwrite(name, new_name);
    const K* renamed_decl = with_name(decl, new_name);
    add_to_scope(vars_, new_name, renamed_decl, true);
    return renamed_decl;
  }

  // ---- functions

  void collect_funs(const Node* n) {
    if (n->is<FunDec>() || n->is<FunDef>()) {
      add_to_scope(funs_, nameof(n), n, false);
      return;
    }
    traverse_unit(
        [this](const Node* child) {
          collect_funs(child);
          return child;
        },
        n);
  }

  // Analyses the functions of a resolved subtree, each with the scope as it
  // stands here, so that a function sees every variable of the functions
  // around it but nothing of its siblings.
  const Node* trav_funs(const Node* n) {
    const auto* f = n->try_as<FunDef>();
    if (f == nullptr) return traverse_unit([this](const Node* child) { return trav_funs(child); }, n);
    const Mark outer = mark();
    std::vector<const Node*> params;
    for (const Node* p : f->params) params.push_back(resolve(p));
    collect_funs(f->body);
    const Node* body = trav_funs(resolve(f->body));
    undo_to(outer);
    FunDef copy = *f;
    copy.params = list_of(params);
    copy.body = body;
    return arena_new<FunDef>(copy);
  }

  // ---- declarations

  const Type* trav_dims(const Type* type) {
    if (type->kind != TypeKind::ArrayDims) return type;
    std::vector<const Node*> dims;
    for (const Node* e : type->dims) dims.push_back(resolve(e));
    return Type::array_dims(type->base, list_of(dims));
  }

  // Declares the dimensions of an array type, the last one first.
  const Type* add_dims(const Type* type) {
    if (type->kind != TypeKind::ArrayDims) return type;
    std::vector<const Node*> dims(type->dims.begin(), type->dims.end());
    for (std::size_t i = dims.size(); i-- > 0;) dims[i] = check_rename(dims[i]->as<Dim>());
    return Type::array_dims(type->base, list_of(dims));
  }

  // An imported array's dimensions get the names an exporting program gives
  // them, and the names written in the declaration mean those.
  const Node* extern_array(const GlobalDec* g) {
    std::vector<const Node*> dims;
    for (std::size_t i = 0; i < g->type->dims.size(); ++i) {
      const auto* dim = g->type->dims[i]->as<Dim>();
      const Symbol name = Symbol::intern(generate_array_dim(g->name.str(), static_cast<long long>(i)));
      renames_.push(dim->name, name);
      dims.push_back(with_name(dim, name));
    }
    const GlobalDec* rebuilt = with_type(g, add_dims(Type::array_dims(g->type->base, list_of(dims))));
    add_to_scope(vars_, rebuilt->name, rebuilt, true);
    return rebuilt;
  }

  const Node* global_dec(const GlobalDec* g) {
    if (g->type->kind == TypeKind::ArrayDims) return extern_array(g);
    add_to_scope(vars_, g->name, g, true);
    return g;
  }

  const Node* global_def(const GlobalDef* g) {
    GlobalDef copy = *g;
    if (copy.init != nullptr) copy.init = resolve(copy.init);
    copy.type = trav_dims(copy.type);
    const auto* rebuilt = arena_new<GlobalDef>(copy);
    add_to_scope(vars_, rebuilt->name, rebuilt, true);
    return rebuilt;
  }

  const Node* param(const Param* p) { return check_rename(with_type(p, add_dims(p->type))); }

  // The variable is not visible in its own dimensions and initial value.
  const Node* var_dec(const VarDec* v) {
    VarDec copy = *v;
    copy.type = trav_dims(copy.type);
    if (copy.init != nullptr) copy.init = resolve(copy.init);
    return check_rename(arena_new<VarDec>(copy));
  }

  // ---- uses

  OptNodeList resolve_all(const OptNodeList& list) {
    if (!list.present()) return list;
    return OptNodeList::of(resolve_all(list.list()));
  }
  NodeList resolve_all(const NodeList& list) {
    std::vector<const Node*> out;
    out.reserve(list.size());
    for (const Node* n : list) out.push_back(resolve(n));
    return list_of(out);
  }

  const Node* assign(const Assign* a) {
    const Node* dec = check_in_scope(vars_, renamed(a->name), a, true);
    if (dec->is<For>()) {
      error(a, "cannot assign to induction variable");
      return a;
    }
    const Node* value = resolve(a->value);
    return make<VarLet>(dec, resolve_all(a->indices), value, a->ann);
  }

  const Node* var(const Var* v) {
    const Node* dec = check_in_scope(vars_, renamed(v->name), v, true);
    return make<VarUse>(dec, resolve_all(v->indices), v->ann);
  }

  const Node* fun_call(const FunCall* c) {
    const Node* dec = check_in_scope(funs_, c->name, c, false);
    return make<FunUse>(dec, resolve_all(c->args), c->ann);
  }

  // Every loop variable gets a fresh name, visible in the body only, where
  // it shadows any variable of the same name.
  const Node* for_loop(const For* f) {
    const Node* step = resolve(f->step);
    const Node* stop = resolve(f->stop);
    const Node* start = resolve(f->start);
    const Symbol name = Symbol::intern(fresh_id(f->name.str()));
    const Node* loop = make<For>(name, start, stop, step, f->body, f->ann);
    vars_.push(f->name, loop);
    vars_.push(name, loop);
    renames_.push(f->name, name);
    const Node* body = resolve(f->body);
    renames_.pop(f->name);
    vars_.pop(name);
    vars_.pop(f->name);
    return make<For>(name, start, stop, step, body, f->ann);
  }

  // ---- the resolving walk

  const Node* resolve(const Node* n) {
    switch (n->kind) {
      case NodeKind::GlobalDec: return global_dec(n->as<GlobalDec>());
      case NodeKind::GlobalDef: return global_def(n->as<GlobalDef>());
      case NodeKind::FunDec:
      case NodeKind::FunDef: return n;  // analysed by trav_funs
      case NodeKind::Param: return param(n->as<Param>());
      case NodeKind::VarDec: return var_dec(n->as<VarDec>());
      case NodeKind::Assign: return assign(n->as<Assign>());
      case NodeKind::For: return for_loop(n->as<For>());
      case NodeKind::Var: return var(n->as<Var>());
      case NodeKind::FunCall: return fun_call(n->as<FunCall>());
      case NodeKind::ArrayConst: {
        ArrayConst a = *n->as<ArrayConst>();
        a.elements = resolve_all(a.elements);
        return arena_new<ArrayConst>(a);
      }
      case NodeKind::Allocate: {
        const auto* a = n->as<Allocate>();
        NodeList dims = resolve_all(a->dims);
        return make<Allocate>(rebound(vars_, a->dec), dims, a->ann);
      }
      case NodeKind::VarUse: {
        const auto* u = n->as<VarUse>();
        OptNodeList indices = resolve_all(u->indices);
        return make<VarUse>(rebound(vars_, u->dec), indices, u->ann);
      }
      case NodeKind::FunUse: {
        const auto* u = n->as<FunUse>();
        NodeList args = resolve_all(u->args);
        return make<FunUse>(rebound(funs_, u->dec), args, u->ann);
      }
      case NodeKind::VarLet: {
        const auto* l = n->as<VarLet>();
        const Node* value = resolve(l->value);
        OptNodeList indices = resolve_all(l->indices);
        return make<VarLet>(rebound(vars_, l->dec), indices, value, l->ann);
      }
      default: return traverse_unit([this](const Node* child) { return resolve(child); }, n);
    }
  }

  const bool renaming_;
  ErrorList errors_;
  ScopedTable<const Node*> vars_;
  ScopedTable<const Node*> funs_;
  ScopedTable<Symbol> renames_;
};

}  // namespace

const Program* analyse(bool renaming, const Program* root) { return Analysis(renaming).run(root); }

Ir phase(Ir ir) {
  const auto* ast = std::get_if<IrAst>(&ir);
  if (ast == nullptr) throw InvalidInput("context");
  return IrAst{analyse(true, ast->root)};
}

}  // namespace fern::context
