// Context analysis on the flat tree, in place: every Var, Assign and
// FunCall becomes a VarUse, VarLet or FunUse whose DECL field is the id of
// its declaration, declarations and uses get their depths, shadowing
// variables and loop variables get fresh names, and undefined and
// redeclared names are reported.
//
// Since nodes keep their ids when they are renamed or rewritten, a use
// always sees its declaration as it is now; a later phase that declares a
// variable in place of a node binds the uses of that node itself.
#include <cstdio>
#include "base/messages.h"
#include <string>
#include <vector>

#include "output/source_printer.h"
#include "phases/context/context.h"
#include "tree/annot.h"
#include "tree/traverse.h"
#include "diag/diagnostics.h"
#include "base/names.h"
#include "base/scoped_table.h"

namespace fern::context {
namespace {

#include "tree/tree_names.def"

const char* typename_of(bool is_variable) { return is_variable ? "variable" : "function"; }

class TreeAnalysis {
 public:
  explicit TreeAnalysis(Tree& tree) : tree_(tree) {}

  void run(NodeId program) {
    collect_funs(program);
    const ListId decls = tree_.get<Program>(program).decls;
    resolve_items(decls);
    for_each_item(decls, [this](NodeId d) { trav_funs(d); });
    quit_on_error(errors_);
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

  void error(NodeId n, std::string message) { errors_.push_back(node_msg(tree_, n, std::move(message))); }

  // ---- lists (walked by index: the tree's arrays may grow meanwhile)

  template <class F> void for_each_item(ListId list, F f) {
    for (std::size_t i = 0; i < tree_.size(list); ++i) f(tree_.items(list)[i]);
  }
  void resolve_items(ListId list) {
    for (std::size_t i = 0; i < tree_.size(list); ++i) {
      const NodeId r = resolve(tree_.items(list)[i]);
      tree_.items(list)[i] = r;
    }
  }

  // ---- depths

  void set_depth(NodeId n) { tree_.set_depth(n, depth_); }

  int depthof(NodeId n) const {
    if (auto d = tree_.depth(n)) return *d;
    const std::string line = "cannot get depth for: " + node2str(tree_, n) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    throw InvalidNode("missing depth");
  }

  // ---- tables

  // A declaration in an inner function shadows an outer one; at the same
  // or a smaller depth it is a redeclaration.
  void add_to_scope(ScopedTable<NodeId>& table, Symbol name, NodeId decl, bool is_variable) {
    const NodeId* previous = table.top(name);
    if (previous == nullptr) {
      table.push(name, decl);
    } else if (depthof(*previous) < depthof(decl)) {
      table.overwrite(name, decl);
    } else {
      error(decl, message(Msg::Redeclared, {typename_of(is_variable), name.str()}));
      error(*previous, message(Msg::PreviouslyDeclared));
    }
  }

  NodeId check_in_scope(ScopedTable<NodeId>& table, Symbol name, NodeId use, bool is_variable) {
    if (const NodeId* dec = table.top(name)) return *dec;
    error(use, message(Msg::Undefined, {typename_of(is_variable), name.str()}));
    return tree_.dummy();
  }

  // The name a use means: renamings are followed until a name has none (a
  // name renamed to itself ends the chain).
  Symbol renamed(Symbol name) const {
    for (const Symbol* next = renames_.top(name); next != nullptr && *next != name; next = renames_.top(name))
      name = *next;
    return name;
  }

  // Declares a variable of a function body or a dimension. When it shadows
  // a visible name it gets a fresh one, and the name as written means it
  // from here on. Both names are bound to the declaration.
  template <class K> void check_rename(NodeId decl) {
    const Symbol name = tree_.get<K>(decl).name;
    const bool fresh = vars_.has(name) || renames_.has(name);
    add_to_scope(vars_, name, decl, true);
    if (!fresh) return;
    const Symbol new_name = Symbol::intern(fresh_id(name.str()));
    renames_.overwrite(name, new_name);
    tree_.get<K>(decl).name = new_name;
    add_to_scope(vars_, new_name, decl, true);
  }

  // ---- functions

  void collect_funs(NodeId n) {
    if (const auto* f = tree_.try_get<FunDec>(n)) {
      set_depth(n);
      add_to_scope(funs_, f->name, n, false);
      return;
    }
    if (const auto* f = tree_.try_get<FunDef>(n)) {
      set_depth(n);
      add_to_scope(funs_, f->name, n, false);
      return;
    }
    if (tree_.is_expression(n)) return;
    for_each_statement_child(n, [this](NodeId child) { collect_funs(child); });
  }

  // The children of a statement or declaration that may hold functions.
  template <class F> void for_each_statement_child(NodeId n, F f) {
    switch (tree_.kind(n)) {
      case NodeKind::Program: for_each_item(tree_.get<Program>(n).decls, f); return;
      case NodeKind::VarDecs: for_each_item(tree_.get<VarDecs>(n).items, f); return;
      case NodeKind::LocalFuns: for_each_item(tree_.get<LocalFuns>(n).items, f); return;
      case NodeKind::Block: for_each_item(tree_.get<Block>(n).items, f); return;
      case NodeKind::For: f(tree_.get<For>(n).body); return;
      case NodeKind::If: f(tree_.get<If>(n).then_branch); return;
      case NodeKind::IfElse: {
        const auto& s = tree_.get<IfElse>(n);
        const NodeId else_branch = s.else_branch;
        f(s.then_branch);
        f(else_branch);
        return;
      }
      case NodeKind::While: f(tree_.get<While>(n).body); return;
      case NodeKind::DoWhile: f(tree_.get<DoWhile>(n).body); return;
      default: return;
    }
  }

  // Analyses the functions of a resolved subtree, each with the scope as it
  // stands here, so that a function sees every variable of the functions
  // around it but nothing of its siblings.
  void trav_funs(NodeId n) {
    if (!tree_.is<FunDef>(n)) {
      if (!tree_.is_expression(n)) for_each_statement_child(n, [this](NodeId child) { trav_funs(child); });
      return;
    }
    set_depth(n);
    const Mark outer = mark();
    ++depth_;  // parameters and body lie one function deeper
    resolve_items(tree_.get<FunDef>(n).params);
    const NodeId body = tree_.get<FunDef>(n).body;
    collect_funs(body);
    trav_funs(resolve(body));
    --depth_;
    undo_to(outer);
  }

  // ---- declarations

  // The size expressions of a defined array get no depths on the first
  // run: they are annotated once desugaring has made them ordinary
  // expressions.
  void trav_dims(TypeId type) {
    if (tree_.type(type).kind != TypeKind::ArrayDims) return;
    const bool was_on = depths_on_;
    depths_on_ = false;
    resolve_items(tree_.type(type).dims);
    depths_on_ = was_on;
  }

  // The dimensions named in an imported array's or a parameter's type are
  // declarations at the depth of the array.
  void dims_with_depth(TypeId type) {
    if (tree_.type(type).kind != TypeKind::ArrayDims) return;
    for_each_item(tree_.type(type).dims, [this](NodeId dim) { set_depth(dim); });
  }

  // Declares the dimensions of an array type, the last one first.
  void add_dims(TypeId type) {
    if (tree_.type(type).kind != TypeKind::ArrayDims) return;
    const ListId dims = tree_.type(type).dims;
    for (std::size_t i = tree_.size(dims); i-- > 0;) check_rename<Dim>(tree_.items(dims)[i]);
  }

  // An imported array's dimensions get the names an exporting program gives
  // them, and the names written in the declaration mean those.
  void extern_array(NodeId g) {
    const auto& dec = tree_.get<GlobalDec>(g);
    const Symbol array = dec.name;
    const ListId dims = tree_.type(dec.type).dims;
    for (std::size_t i = 0; i < tree_.size(dims); ++i) {
      Dim& dim = tree_.get<Dim>(tree_.items(dims)[i]);
      const Symbol name = Symbol::intern(generate_array_dim(array.str(), static_cast<long long>(i)));
      renames_.push(dim.name, name);
      dim.name = name;
    }
    add_dims(tree_.get<GlobalDec>(g).type);
    add_to_scope(vars_, array, g, true);
  }

  NodeId global_dec(NodeId g) {
    set_depth(g);
    const TypeId type = tree_.get<GlobalDec>(g).type;
    dims_with_depth(type);
    if (tree_.type(type).kind == TypeKind::ArrayDims) {
      extern_array(g);
    } else {
      add_to_scope(vars_, tree_.get<GlobalDec>(g).name, g, true);
    }
    return g;
  }

  NodeId global_def(NodeId g) {
    set_depth(g);
    if (const NodeId init = tree_.get<GlobalDef>(g).init; init != kNoNode) {
      const NodeId r = resolve(init);
      tree_.get<GlobalDef>(g).init = r;
    }
    trav_dims(tree_.get<GlobalDef>(g).type);
    add_to_scope(vars_, tree_.get<GlobalDef>(g).name, g, true);
    return g;
  }

  NodeId param(NodeId p) {
    set_depth(p);
    dims_with_depth(tree_.get<Param>(p).type);
    add_dims(tree_.get<Param>(p).type);
    check_rename<Param>(p);
    return p;
  }

  // The variable is not visible in its own dimensions and initial value.
  NodeId var_dec(NodeId v) {
    set_depth(v);
    trav_dims(tree_.get<VarDec>(v).type);
    if (const NodeId init = tree_.get<VarDec>(v).init; init != kNoNode) {
      const NodeId r = resolve(init);
      tree_.get<VarDec>(v).init = r;
    }
    check_rename<VarDec>(v);
    return v;
  }

  // ---- uses

  void resolve_opt_items(ListId list) {
    if (list != kNoList) resolve_items(list);
  }

  NodeId assign(NodeId n) {
    set_depth(n);
    const Assign a = tree_.get<Assign>(n);
    const NodeId dec = check_in_scope(vars_, renamed(a.name), n, true);
    if (tree_.is<For>(dec)) {
      error(n, message(Msg::AssignToInduction));
      return n;
    }
    const NodeId value = resolve(a.value);
    resolve_opt_items(a.indices);
    tree_.put(n, VarLet{.dec = dec, .indices = a.indices, .value = value});
    return n;
  }

  NodeId var(NodeId n) {
    if (depths_on_) set_depth(n);
    const Var v = tree_.get<Var>(n);
    const NodeId dec = check_in_scope(vars_, renamed(v.name), n, true);
    resolve_opt_items(v.indices);
    tree_.put(n, VarUse{.dec = dec, .indices = v.indices});
    return n;
  }

  NodeId fun_call(NodeId n) {
    if (depths_on_) set_depth(n);
    const FunCall c = tree_.get<FunCall>(n);
    const NodeId dec = check_in_scope(funs_, c.name, n, false);
    resolve_items(c.args);
    tree_.put(n, FunUse{.dec = dec, .args = c.args});
    return n;
  }

  // Every loop variable gets a fresh name, visible in the body only, where
  // it shadows any variable of the same name.
  NodeId for_loop(NodeId n) {
    set_depth(n);
    For f = tree_.get<For>(n);
    for (std::size_t i = 3; i-- > 0;) {  // step, stop, start
      const NodeId bound = resolve(tree_.items(f.bounds)[i]);
      tree_.items(f.bounds)[i] = bound;
    }
    const Symbol written = f.name;
    f.name = Symbol::intern(fresh_id(written.str()));
    tree_.put(n, f);
    vars_.push(written, n);
    vars_.push(f.name, n);
    renames_.push(written, f.name);
    const NodeId body = resolve(f.body);
    tree_.get<For>(n).body = body;
    renames_.pop(written);
    vars_.pop(f.name);
    vars_.pop(written);
    return n;
  }

  // ---- the resolving walk

  NodeId resolve(NodeId n) {
    switch (tree_.kind(n)) {
      case NodeKind::GlobalDec: return global_dec(n);
      case NodeKind::GlobalDef: return global_def(n);
      case NodeKind::FunDec: set_depth(n); return n;
      case NodeKind::FunDef: return n;  // analysed by trav_funs
      case NodeKind::Param: return param(n);
      case NodeKind::VarDec: return var_dec(n);
      case NodeKind::Assign: return assign(n);
      case NodeKind::For: return for_loop(n);
      case NodeKind::Var: return var(n);
      case NodeKind::FunCall: return fun_call(n);
      case NodeKind::ArrayConst: resolve_items(tree_.get<ArrayConst>(n).elements); return n;
      default: resolve_children(n); return n;
    }
  }

  // Every child in field order, each replaced by what resolving it gives.
  void resolve_children(NodeId n) {
    rewrite_each_child(tree_, n, [this](NodeId child) { return resolve(child); });
  }

  Tree& tree_;
  int depth_ = 0;          // function definitions around the walk
  bool depths_on_ = true;  // off in the sizes of a defined array
  ErrorList errors_;
  ScopedTable<NodeId> vars_;
  ScopedTable<NodeId> funs_;
  ScopedTable<Symbol> renames_;
};

}  // namespace

void analyse(Tree& tree, NodeId program) { TreeAnalysis(tree).run(program); }

}  // namespace fern::context
