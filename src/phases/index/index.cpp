// Index and label assignment: every entity that the generated code refers
// to by number gets its slot, every function its assembly label, and the
// constants that need the constant table get their places in it, in the
// tree's index and label tables; each top-level declaration notes how many
// jump labels its code takes.
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "globals/args.h"
#include "phases/phases.h"
#include "tree/traverse.h"
#include "base/errors.h"

namespace fern::index {
namespace {

#include "tree/tree_names.def"

// Constants keyed by kind and bits: a float is its bit pattern, so -0.0
// has an entry of its own and equal NaNs share one.
struct ConstKey {
  ConstKind kind;
  std::uint64_t bits;
  friend bool operator==(const ConstKey&, const ConstKey&) = default;
};

struct ConstKeyHash {
  std::size_t operator()(const ConstKey& k) const {
    return std::hash<std::uint64_t>{}(k.bits) ^ (static_cast<std::size_t>(k.kind) << 1);
  }
};

ConstKey key_of(const ConstValue& v) {
  switch (v.kind()) {
    case ConstKind::Bool: return {v.kind(), v.as_bool() ? 1u : 0u};
    case ConstKind::Int: return {v.kind(), static_cast<std::uint32_t>(v.as_int())};
    case ConstKind::Float: {
      const double x = v.as_float();
      std::uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      return {v.kind(), bits};
    }
  }
  return {};
}

using Path = std::vector<Symbol>;  // enclosing function names, innermost last

// "main" for a top-level function, "__main_f_g" for g in f in main.
std::string label_of(const Path& path) {
  if (path.size() == 1) return std::string(path[0].str());
  std::string label = "_";
  for (Symbol name : path) {
    label += '_';
    label += name.str();
  }
  return label;
}

// Applies f to every function of every LocalFuns list below n, without
// entering the functions it finds.
template <class F>
void for_each_local_fun(Tree& tree, NodeId n, F&& f) {
  if (const auto* funs = tree.try_get<LocalFuns>(n)) {
    const ListId items = funs->items;
    for (std::size_t i = 0; i < tree.size(items); ++i) f(tree.items(items)[i]);
    return;
  }
  if (tree.is<FunDef>(n)) return;
  tree::for_each_statement_child(tree, n, [&](NodeId child) { for_each_local_fun(tree, child, f); });
}

// Function labels joined from nested names can coincide (f_g in main and g
// in f in main both give __main_f_g). The first function to claim a label
// keeps it; a later one gets the first numbered variant that no function
// claims and none was given. What every function claims is worked out at
// the first coincidence only, which most programs never meet.
class Labels {
 public:
  Labels(const Tree& tree, NodeId root) : tree_(tree), root_(root) {}

  Symbol next(const std::string& label) {
    const Symbol wanted = Symbol::intern(label);
    if (given_.insert(wanted.id()).second) return wanted;
    if (!claims_known_) {
      Path path;
      collect_claims(root_, path);
      claims_known_ = true;
    }
    for (int k = 1;; ++k) {
      const std::string unique = label + "_" + std::to_string(k);
      if (claimed_.count(unique) != 0 || was_given(unique)) continue;
      const Symbol given = Symbol::intern(unique);
      given_.insert(given.id());
      return given;
    }
  }

 private:
  void collect_claims(NodeId n, Path& path) {
    if (const auto* f = tree_.try_get<FunDef>(n)) {
      path.push_back(f->name);
      claimed_.insert(label_of(path));
      tree::for_each_statement_child(tree_, n, [&](NodeId child) { collect_claims(child, path); });
      path.pop_back();
      return;
    }
    tree::for_each_statement_child(tree_, n, [&](NodeId child) { collect_claims(child, path); });
  }

  bool was_given(std::string_view label) const {
    const auto symbol = Symbol::find(label);
    return symbol && given_.count(symbol->id()) != 0;
  }

  const Tree& tree_;
  NodeId root_;
  bool claims_known_ = false;
  std::unordered_set<std::string> claimed_;   // every label as specified
  std::unordered_set<std::uint32_t> given_;   // the symbols of the labels handed out so far
};

class Tagger {
 public:
  Tagger(Tree& tree, NodeId root) : tree_(tree), labels_(tree, root) {}

  void tag(int& locals, Path& path, NodeId n) {
    switch (tree_.kind(n)) {
      case NodeKind::GlobalDec: tree_.set_index(n, imported_vars_++); return;
      case NodeKind::GlobalDef: tree_.set_index(n, globals_++); break;
      case NodeKind::FunDec:
        tree_.set_index(n, imported_funs_++);
        tree_.set_label(n, tree_.get<FunDec>(n).name);
        return;
      case NodeKind::FunDef: fun_def(path, n); return;
      case NodeKind::Param:
      case NodeKind::Dim:
      case NodeKind::VarDec: tree_.set_index(n, locals++); break;
      case NodeKind::LocalFuns: return;  // tagged after the body of their function
      case NodeKind::Const: constant(n); return;
      case NodeKind::If:
      case NodeKind::DoWhile: jump_labels_ += 1; break;
      case NodeKind::IfElse:
      case NodeKind::While:
      case NodeKind::Cond: jump_labels_ += 2; break;
      default: break;
    }
    tree::for_each_child(tree_, n, [&](NodeId child) { tag(locals, path, child); });
  }

  // Tags a top-level declaration, and notes how many jump labels its code
  // takes: one for an if, a do-while; two for an if-else, a while, a
  // conditional expression.
  void top_level(int& locals, Path& path, NodeId decl) {
    const std::int64_t before = jump_labels_;
    tag(locals, path, decl);
    tree_.set_jump_labels(decl, static_cast<std::int32_t>(jump_labels_ - before));
  }

 private:
  // Parameters take the first local slots, then the declarations of the
  // body; nested functions are numbered afterwards, each from 0.
  void fun_def(Path& path, NodeId f) {
    path.push_back(tree_.get<FunDef>(f).name);
    const Symbol label = labels_.next(label_of(path));
    int locals = 0;
    const ListId params = tree_.get<FunDef>(f).params;
    for (std::size_t i = 0; i < tree_.size(params); ++i) tag(locals, path, tree_.items(params)[i]);
    const NodeId body = tree_.get<FunDef>(f).body;
    tag(locals, path, body);
    const int count = locals - static_cast<int>(tree_.size(params));
    for_each_local_fun(tree_, body, [&](NodeId fun) { tag(locals, path, fun); });
    path.pop_back();
    tree_.set_index(f, count);
    tree_.set_label(f, label);
  }

  void constant(NodeId c) {
    const ConstValue value = tree_.get<Const>(c).value;
    if (is_immediate_const(value, args.optimize)) return;
    auto [it, added] = constants_.try_emplace(key_of(value), static_cast<int>(constants_.size()));
    tree_.set_index(c, it->second);
  }

  Tree& tree_;
  int globals_ = 0;
  int imported_vars_ = 0;
  int imported_funs_ = 0;
  std::int64_t jump_labels_ = 0;
  std::unordered_map<ConstKey, int, ConstKeyHash> constants_;
  Labels labels_;
};

}  // namespace

// The numbering runs in program order and carries its counters from one
// top-level declaration to the next.
struct ByDeclaration::State {
  State(Tree& tree, NodeId program) : tagger(tree, program) {}
  Tagger tagger;
  int top_level_locals = 0;
  Path path;
};

ByDeclaration::ByDeclaration(Tree& tree, NodeId program) : state_(std::make_unique<State>(tree, program)) {}

ByDeclaration::~ByDeclaration() = default;

void ByDeclaration::run(NodeId decl) { state_->tagger.top_level(state_->top_level_locals, state_->path, decl); }

Ir phase(Ir ir) {
  IrTree& flat = tree_input(ir, "index");
  ByDeclaration tagging(flat.tree, flat.root);
  tree::for_each_declaration(flat.tree, flat.root, [&](NodeId decl) { tagging.run(decl); });
  return ir;
}

}  // namespace fern::index
