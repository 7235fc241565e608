// Context analysis: binds every use of a name to its declaration, annotates
// nesting depths, gives shadowing variables and every loop variable a fresh
// name, and reports undefined and redeclared names.
#include "phases/context/context.h"
#include "diag/messages.h"
#include "phases/parse/parse.h"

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

const Node* dummy() { return dummy_node(); }

const char* typename_of(bool is_variable) { return is_variable ? "variable" : "function"; }

OptNodeList map_list(const OptNodeList& list, auto f) {
  if (!list.present()) return list;
  NodeList inner = map_list(list.list(), f);
  return inner.begin() == list.list().begin() ? list : OptNodeList::of(inner);
}

bool same(const NodeList& a, const NodeList& b) { return a.begin() == b.begin() && a.size() == b.size(); }
bool same(const OptNodeList& a, const OptNodeList& b) {
  return a.present() == b.present() && same(a.list(), b.list());
}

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

// Declarations and uses carry the number of function definitions around
// them. A node that already carries this depth as its newest one is left as
// it is: a re-run over an unchanged tree then rebuilds nothing.
AnnList with_depth(AnnList ann, int d) {
  const Ann* newest = ann.find(AnnKind::Depth);
  if (newest != nullptr && newest->number() == d) return ann;
  return ann.with_number(AnnKind::Depth, d);
}

template <class K>
const K* with_depth(const K* n, int d) {
  AnnList ann = with_depth(n->ann, d);
  return ann.head() == n->ann.head() ? n : with_ann(n, ann);
}

// ---------------------------------------------------------------- analysis

class Analysis {
 public:
  explicit Analysis(bool renaming) : renaming_(renaming) {}

  // The depths are annotated as the walk meets the declarations and uses,
  // rather than by a walk of their own, which would rebuild the whole tree
  // once more.
  const Program* run(const Program* program) {
    collect_funs(program);
    NodeList decls = map_list(program->decls, [this](const Node* d) { return resolve(d); });
    decls = map_list(decls, [this](const Node* d) { return trav_funs(d); });
    const Program* result = same(decls, program->decls) ? program : make<Program>(decls, program->ann);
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
      error(decl, message(Msg::Redeclared, {typename_of(is_variable), name.str()}));
      error(*previous, message(Msg::PreviouslyDeclared));
    }
  }

  const Node* check_in_scope(ScopedTable<const Node*>& table, Symbol name, const Node* use, bool is_variable) {
    if (const Node* const* dec = table.top(name)) return *dec;
    error(use, message(Msg::Undefined, {typename_of(is_variable), name.str()}));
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
    if (const auto* f = n->try_as<FunDec>()) {
      add_to_scope(funs_, f->name, with_depth(f, depth_), false);
      return;
    }
    if (const auto* f = n->try_as<FunDef>()) {
      add_to_scope(funs_, f->name, with_depth(f, depth_), false);
      return;
    }
    traverse_statements(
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
    const auto* original = n->try_as<FunDef>();
    if (original == nullptr) return traverse_statements([this](const Node* child) { return trav_funs(child); }, n);
    const FunDef* f = with_depth(original, depth_);
    const Mark outer = mark();
    ++depth_;  // parameters and body lie one function deeper
    NodeList params = map_list(f->params, [this](const Node* p) { return resolve(p); });
    collect_funs(f->body);
    const Node* body = trav_funs(resolve(f->body));
    --depth_;
    undo_to(outer);
    if (same(params, f->params) && body == f->body) return f;
    FunDef copy = *f;
    copy.params = params;
    copy.body = body;
    return arena_new<FunDef>(copy);
  }

  // ---- declarations

  // The size expressions of a defined array get no depths here: they are
  // annotated once desugaring has made them ordinary expressions.
  const Type* trav_dims(const Type* type) {
    if (type->kind != TypeKind::ArrayDims) return type;
    depths_on_ = false;
    NodeList dims = map_list(type->dims, [this](const Node* e) { return resolve(e); });
    depths_on_ = true;
    return same(dims, type->dims) ? type : Type::array_dims(type->base, dims);
  }

  // The dimensions named in an imported array's or a parameter's type are
  // declarations at the depth of the array.
  const Type* dims_with_depth(const Type* type) {
    if (type->kind != TypeKind::ArrayDims) return type;
    NodeList dims = map_list(type->dims, [this](const Node* dim) { return with_depth(dim->as<Dim>(), depth_); });
    return same(dims, type->dims) ? type : Type::array_dims(type->base, dims);
  }

  AnnList use_ann(AnnList ann) const { return depths_on_ ? with_depth(ann, depth_) : ann; }

  // Declares the dimensions of an array type, the last one first.
  const Type* add_dims(const Type* type) {
    if (type->kind != TypeKind::ArrayDims) return type;
    std::vector<const Node*> dims(type->dims.begin(), type->dims.end());
    bool changed = false;
    for (std::size_t i = dims.size(); i-- > 0;) {
      const Node* dim = check_rename(dims[i]->as<Dim>());
      changed |= dim != dims[i];
      dims[i] = dim;
    }
    return changed ? Type::array_dims(type->base, list_of(dims)) : type;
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

  const Node* global_dec(const GlobalDec* declared) {
    const GlobalDec* g = with_depth(with_type(declared, dims_with_depth(declared->type)), depth_);
    if (g->type->kind == TypeKind::ArrayDims) return extern_array(g);
    add_to_scope(vars_, g->name, g, true);
    return g;
  }

  const Node* global_def(const GlobalDef* declared) {
    const GlobalDef* g = with_depth(declared, depth_);
    const Node* init = g->init != nullptr ? resolve(g->init) : nullptr;
    const GlobalDef* rebuilt = with_init_and_type(g, init, trav_dims(g->type));
    add_to_scope(vars_, rebuilt->name, rebuilt, true);
    return rebuilt;
  }

  template <class K>
  static const K* with_init_and_type(const K* decl, const Node* init, const Type* type) {
    if (init == decl->init && type == decl->type) return decl;
    K copy = *decl;
    copy.init = init;
    copy.type = type;
    return arena_new<K>(copy);
  }

  const Node* param(const Param* declared) {
    const Param* p = with_depth(with_type(declared, dims_with_depth(declared->type)), depth_);
    return check_rename(with_type(p, add_dims(p->type)));
  }

  // The variable is not visible in its own dimensions and initial value.
  const Node* var_dec(const VarDec* declared) {
    const VarDec* v = with_depth(declared, depth_);
    const Type* type = trav_dims(v->type);
    const Node* init = v->init != nullptr ? resolve(v->init) : nullptr;
    return check_rename(with_init_and_type(v, init, type));
  }

  // ---- uses

  OptNodeList resolve_all(const OptNodeList& list) {
    return map_list(list, [this](const Node* n) { return resolve(n); });
  }
  NodeList resolve_all(const NodeList& list) {
    return map_list(list, [this](const Node* n) { return resolve(n); });
  }

  const Node* assign(const Assign* a) {
    const Assign* at = with_depth(a, depth_);
    const Node* dec = check_in_scope(vars_, renamed(at->name), at, true);
    if (dec->is<For>()) {
      error(at, message(Msg::AssignToInduction));
      return at;
    }
    const Node* value = resolve(at->value);
    return make<VarLet>(dec, resolve_all(at->indices), value, at->ann);
  }

  const Node* var(const Var* v) {
    const Var* at = depths_on_ ? with_depth(v, depth_) : v;
    const Node* dec = check_in_scope(vars_, renamed(at->name), at, true);
    return make<VarUse>(dec, resolve_all(at->indices), at->ann);
  }

  const Node* fun_call(const FunCall* c) {
    const FunCall* at = depths_on_ ? with_depth(c, depth_) : c;
    const Node* dec = check_in_scope(funs_, at->name, at, false);
    return make<FunUse>(dec, resolve_all(at->args), at->ann);
  }

  // Every loop variable gets a fresh name, visible in the body only, where
  // it shadows any variable of the same name.
  const Node* for_loop(const For* loop_as_written) {
    const For* f = with_depth(loop_as_written, depth_);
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
      case NodeKind::FunDec: return with_depth(n->as<FunDec>(), depth_);
      case NodeKind::FunDef: return n;  // analysed by trav_funs
      case NodeKind::Param: return param(n->as<Param>());
      case NodeKind::VarDec: return var_dec(n->as<VarDec>());
      case NodeKind::Assign: return assign(n->as<Assign>());
      case NodeKind::For: return for_loop(n->as<For>());
      case NodeKind::Var: return var(n->as<Var>());
      case NodeKind::FunCall: return fun_call(n->as<FunCall>());
      case NodeKind::ArrayConst: {
        const auto* a = n->as<ArrayConst>();
        NodeList elements = resolve_all(a->elements);
        if (same(elements, a->elements)) return a;
        ArrayConst copy = *a;
        copy.elements = elements;
        return arena_new<ArrayConst>(copy);
      }
      // A re-run: the use is re-bound to the declaration now in scope
      // under its name, and rebuilt only when something changed.
      case NodeKind::Allocate: {
        const auto* a = n->as<Allocate>();
        NodeList dims = resolve_all(a->dims);
        const Node* dec = rebound(vars_, a->dec);
        if (dec == a->dec && same(dims, a->dims)) return a;
        return make<Allocate>(dec, dims, a->ann);
      }
      case NodeKind::VarUse: {
        const auto* u = n->as<VarUse>();
        OptNodeList indices = resolve_all(u->indices);
        const Node* dec = rebound(vars_, u->dec);
        AnnList ann = use_ann(u->ann);
        if (dec == u->dec && same(indices, u->indices) && ann.head() == u->ann.head()) return u;
        return make<VarUse>(dec, indices, ann);
      }
      case NodeKind::FunUse: {
        const auto* u = n->as<FunUse>();
        NodeList args = resolve_all(u->args);
        const Node* dec = rebound(funs_, u->dec);
        AnnList ann = use_ann(u->ann);
        if (dec == u->dec && same(args, u->args) && ann.head() == u->ann.head()) return u;
        return make<FunUse>(dec, args, ann);
      }
      case NodeKind::VarLet: {
        const auto* l = n->as<VarLet>();
        const Node* value = resolve(l->value);
        OptNodeList indices = resolve_all(l->indices);
        const Node* dec = rebound(vars_, l->dec);
        AnnList ann = use_ann(l->ann);
        if (dec == l->dec && value == l->value && same(indices, l->indices) && ann.head() == l->ann.head()) return l;
        return make<VarLet>(dec, indices, value, ann);
      }
      default: return traverse_unit([this](const Node* child) { return resolve(child); }, n);
    }
  }

  const bool renaming_;
  int depth_ = 0;           // function definitions around the walk
  bool depths_on_ = true;   // off in the sizes of a defined array
  ErrorList errors_;
  ScopedTable<const Node*> vars_;
  ScopedTable<const Node*> funs_;
  ScopedTable<Symbol> renames_;
};

}  // namespace

const Program* analyse(bool renaming, const Program* root) { return Analysis(renaming).run(root); }

Ir phase(Ir ir) {
  IrTree& flat = tree_input(ir, "context");
  analyse(flat.tree, flat.root, true);
  return ir;
}

}  // namespace fern::context
