// Index and label assignment: every entity that the generated code refers
// to by number gets its slot, every function its assembly label, and the
// constants that need the constant table get their places in it. Context
// analysis then re-binds the uses to the annotated declarations.
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "phases/context/context.h"
#include "phases/phases.h"
#include "types/error.h"
#include "util/annot.h"
#include "util/traverse.h"

namespace fern::index {
namespace {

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
const Node* trav_localfuns(F&& f, const Node* n) {
  if (const auto* funs = n->try_as<LocalFuns>()) {
    std::vector<const Node*> tagged;
    for (const Node* fun : funs->items) tagged.push_back(f(fun));
    return make<LocalFuns>(list_of(tagged));
  }
  if (n->is<FunDef>()) return n;
  return traverse_statements([&](const Node* child) { return trav_localfuns(f, child); }, n);
}

// Function labels joined from nested names can coincide (f_g in main and g
// in f in main both give __main_f_g). Every label is worked out first; the
// first function to claim a label keeps it, a later one gets the first free
// numbered variant.
class Labels {
 public:
  void collect(const Node* n, Path& path) {
    if (const auto* f = n->try_as<FunDef>()) {
      path.push_back(f->name);
      taken_.insert(label_of(path));
      collect_children(f, path);
      path.pop_back();
      return;
    }
    traverse_statements(
        [&](const Node* child) {
          collect(child, path);
          return child;
        },
        n);
  }

  Symbol next(const std::string& label) {
    std::string unique = label;
    if (!given_.insert(unique).second) {
      for (int k = 1;; ++k) {
        unique = label + "_" + std::to_string(k);
        if (taken_.count(unique) == 0 && given_.insert(unique).second) break;
      }
    }
    return Symbol::intern(unique);
  }

 private:
  // The order in which the tagging meets functions does not matter here:
  // only the set of labels does.
  void collect_children(const FunDef* f, Path& path) {
    for (const Node* p : f->params) collect(p, path);
    collect(f->body, path);
  }

  std::unordered_set<std::string> taken_;  // every label as specified
  std::unordered_set<std::string> given_;  // labels handed out so far
};

class Tagger {
 public:
  explicit Tagger(const Program* root) {
    Path path;
    labels_.collect(root, path);
  }

  const Node* tag(int& locals, Path& path, const Node* n) {
    switch (n->kind) {
      case NodeKind::GlobalDec: return annotate_index(n, imported_vars_++);
      case NodeKind::GlobalDef: {
        const int index = globals_++;
        return annotate_index(children(locals, path, n), index);
      }
      case NodeKind::FunDec: return annotate_label(annotate_index(n, imported_funs_++), n->as<FunDec>()->name);
      case NodeKind::FunDef: return fun_def(path, n->as<FunDef>());
      case NodeKind::Param:
      case NodeKind::Dim:
      case NodeKind::VarDec: {
        const int index = locals++;
        return annotate_index(children(locals, path, n), index);
      }
      case NodeKind::LocalFuns: return n;  // tagged after the body of their function
      case NodeKind::Const: return constant(n->as<Const>());
      default: return children(locals, path, n);
    }
  }

 private:
  const Node* children(int& locals, Path& path, const Node* n) {
    return traverse_unit([&](const Node* child) { return tag(locals, path, child); }, n);
  }

  // Parameters take the first local slots, then the declarations of the
  // body; nested functions are numbered afterwards, each from 0.
  const Node* fun_def(Path& path, const FunDef* f) {
    path.push_back(f->name);
    const Symbol label = labels_.next(label_of(path));
    int locals = 0;
    std::vector<const Node*> params;
    for (const Node* p : f->params) params.push_back(tag(locals, path, p));
    const Node* body = tag(locals, path, f->body);
    const int count = locals - static_cast<int>(f->params.size());
    body = trav_localfuns([&](const Node* fun) { return tag(locals, path, fun); }, body);
    path.pop_back();
    FunDef copy = *f;
    copy.params = list_of(params);
    copy.body = body;
    copy.ann = copy.ann.with_number(AnnKind::Index, count).with_label(label);
    return arena_new<FunDef>(copy);
  }

  const Node* constant(const Const* c) {
    if (is_immediate_const(c->value)) return c;
    auto [it, added] = constants_.try_emplace(key_of(c->value), static_cast<int>(constants_.size()));
    return annotate_index(c, it->second);
  }

  int globals_ = 0;
  int imported_vars_ = 0;
  int imported_funs_ = 0;
  std::unordered_map<ConstKey, int, ConstKeyHash> constants_;
  Labels labels_;
};

const Program* tag_index(const Program* root) {
  Tagger tagger(root);
  int top_level_locals = 0;
  Path path;
  return tagger.tag(top_level_locals, path, root)->as<Program>();
}

}  // namespace

Ir phase(Ir ir) {
  return IrAst{context::analyse(false, tag_index(pointer_tree_input(ir, "index")))};
}

}  // namespace fern::index
