// Desugaring: rewrites the analysed tree into the smaller language that type
// checking and the later phases rely on. Afterwards no declaration carries an
// initial value, every dimension of a defined array is a named integer
// variable, every defined array is allocated explicitly, whole-array
// assignments and counted loops are expanded (expand.cpp), every function
// body starts with one group declaring all its locals, and all global
// initialisation runs in the generated exported function "__init".
//
// The phase is a fixed sequence of passes over the whole program. Each pass
// rewrites the node kinds it is about and leaves every other kind to the
// generic traversal; a pass that replaces one statement by several returns a
// Block, which the traversal splices into the enclosing list when it rebuilds
// the Program node.
#include <string>
#include "diag/messages.h"
#include <utility>
#include <variant>
#include <vector>

#include "phases/context/context.h"
#include "phases/desug/expand.h"
#include "phases/parse/parse.h"
#include "phases/phases.h"
#include "types/error.h"
#include "util/annot.h"
#include "util/names.h"
#include "util/traverse.h"

namespace fern::desug {
namespace {

const Node* dummy() { return dummy_node(); }

const Node* block_of(const std::vector<const Node*>& items) { return make<Block>(list_of(items)); }

const Node* block_of(std::vector<const Node*> front, NodeList rest) {
  front.insert(front.end(), rest.begin(), rest.end());
  return block_of(front);
}

bool is_array_definition(const VarDec* v) { return v->type->kind == TypeKind::ArrayDims; }
bool is_array_definition(const GlobalDef* g) { return g->type->kind == TypeKind::ArrayDims; }

template <class K>
const K* with_init(const K* decl, const Node* init) {
  K copy = *decl;
  copy.init = init;
  return arena_new<K>(copy);
}

// ---------------------------------------------------------------- dimension variables

// An exported array's dimensions get the names that a program importing the
// array computes for them; all others get fresh names.
Symbol dimension_name(const VarDec* array, std::size_t) { return Symbol::intern(fresh_const(array->name.str())); }
Symbol dimension_name(const GlobalDef* array, std::size_t i) {
  if (array->exported) return Symbol::intern(generate_array_dim(array->name.str(), static_cast<long long>(i)));
  return Symbol::intern(fresh_const(array->name.str()));
}

// A local array's dimensions are locals, a global array's are globals
// exported along with it.
const Node* dimension_decl(const VarDec*, Symbol name, const Node* size) {
  return make<VarDec>(Type::int_type(), name, size, AnnList{});
}
const Node* dimension_decl(const GlobalDef* array, Symbol name, const Node* size) {
  return make<GlobalDef>(array->exported, Type::int_type(), name, size, AnnList{});
}

// Replaces each size expression of an array definition by a dimension
// variable initialised with it, declared in front of the array. Remembers the
// rebuilt definition for the assignments that still refer to the old one.
class MoveArrayDims {
 public:
  const Node* operator()(const Node* n) {
    if (const auto* v = n->try_as<VarDec>(); v != nullptr && is_array_definition(v)) return patch_dims(v);
    if (const auto* g = n->try_as<GlobalDef>(); g != nullptr && is_array_definition(g)) return patch_dims(g);
    return traverse_statements(*this, n);
  }

  const RebuiltArrays& rebuilt() const { return rebuilt_; }

 private:
  template <class K>
  const Node* patch_dims(const K* array) {
    NodeList sizes = array->type->dims;
    if (sizes.empty()) throw FatalError(Error::node_msg(array, message(Msg::NoDimension)));
    std::vector<const Node*> decls;
    std::vector<const Node*> dims;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const Symbol name = dimension_name(array, i);
      decls.push_back(dimension_decl(array, name, sizes[i]));
      dims.push_back(make<Dim>(name, annof(sizes[i])));
    }
    K copy = *array;
    copy.type = Type::array_dims(array->type->base, list_of(dims));
    const K* patched = arena_new<K>(copy);
    rebuilt_.emplace(array, patched);
    decls.push_back(patched);
    return block_of(decls);
  }

  RebuiltArrays rebuilt_;
};

// ---------------------------------------------------------------- scalar initial values of arrays

// An array initialised with one scalar gets it from a temporary, so that the
// expression is evaluated once, before the array exists, and not once per
// element. For a global array the temporary is a local of "__init", where
// its initialisation ends up.
template <class K>
const Node* init_through_temporary(const K* array) {
  const Node* value = array->init;
  const auto* temporary =
      make<VarDec>(array->type->base, Symbol::intern(fresh_const("scalar")), value, array->ann);
  const Node* from_temporary = make<VarUse>(temporary, OptNodeList::absent(), annof(value));
  return make<Block>(list_of({temporary, with_init(array, from_temporary)}));
}

template <class K>
bool has_scalar_array_init(const K* decl) {
  return is_array_definition(decl) && decl->init != nullptr && !decl->init->template is<ArrayConst>();
}

const Node* move_scalar_inits(const Node* n) {
  if (const auto* v = n->try_as<VarDec>(); v != nullptr && has_scalar_array_init(v)) return init_through_temporary(v);
  if (const auto* g = n->try_as<GlobalDef>(); g != nullptr && has_scalar_array_init(g))
    return init_through_temporary(g);
  return traverse_statements(move_scalar_inits, n);
}

// ---------------------------------------------------------------- initial values

// The assignment takes the declaration's annotations, so that it is located
// where the initialisation was written.
template <class K>
const Node* split_init(const K* decl) {
  const K* bare = with_init(decl, nullptr);
  return make<Block>(list_of({bare, make<VarLet>(bare, OptNodeList::absent(), decl->init, decl->ann)}));
}

const Node* split_inits(const Node* n) {
  if (const auto* v = n->try_as<VarDec>(); v != nullptr && v->init != nullptr) return split_init(v);
  if (const auto* g = n->try_as<GlobalDef>(); g != nullptr && g->init != nullptr) return split_init(g);
  return traverse_statements(split_inits, n);
}

// ---------------------------------------------------------------- allocation

// A use of the dimension by its Dim node; the final re-analysis binds it by
// name to the dimension variable.
const Node* create_dimvar(const Node* dim) {
  if (!dim->is<Dim>()) throw InvalidNode("create_dimvar: dimension is not a Dim");
  return make<VarUse>(dim, OptNodeList::absent(), AnnList{});
}

// The allocation carries the definition's annotations: code generation reads
// its depth there, as context analysis gives an Allocate none of its own.
template <class K>
const Node* with_allocation(const K* array) {
  std::vector<const Node*> sizes;
  for (const Node* dim : array->type->dims) sizes.push_back(create_dimvar(dim));
  return make<Block>(list_of({array, make<Allocate>(array, list_of(sizes), array->ann)}));
}

const Node* add_allocs(const Node* n) {
  if (const auto* v = n->try_as<VarDec>(); v != nullptr && is_array_definition(v)) return with_allocation(v);
  if (const auto* g = n->try_as<GlobalDef>(); g != nullptr && is_array_definition(g)) return with_allocation(g);
  return traverse_statements(add_allocs, n);
}

// ---------------------------------------------------------------- initialisation out of the group

bool starts_with_groups(const Block* b) {
  return b->items.size() >= 2 && b->items[0]->is<VarDecs>() && b->items[1]->is<LocalFuns>();
}

// The statements that earlier passes left in the declaration group follow
// the local functions. The functions themselves are not entered: a nested
// function keeps them in its group, which runs first all the same.
const Node* move_inits(const Node* n) {
  const auto* body = n->try_as<Block>();
  if (body == nullptr || !starts_with_groups(body)) return traverse_statements(move_inits, n);
  std::vector<const Node*> decls;
  std::vector<const Node*> stats;
  for (const Node* x : body->items[0]->as<VarDecs>()->items) (x->is<VarDec>() ? decls : stats).push_back(x);
  std::vector<const Node*> front{make<VarDecs>(list_of(decls)), body->items[1]};
  front.insert(front.end(), stats.begin(), stats.end());
  return block_of(std::move(front), NodeList(body->items.span().subspan(2)));
}

// ---------------------------------------------------------------- declarations to the front

const Node* move_vardecs(const Node* n);

// Takes every VarDec out of a subtree, leaving DummyNode in its place
// (dropped by the next flattening); a nested function gathers its own. The
// declarations are appended in visiting order, which is the order in which
// the collecting traversal would concatenate them, without re-copying the
// gathered lists at every level of nesting (quadratic for nested loops).
class VarDecCollector {
 public:
  const Node* operator()(const Node* n) {
    if (n->is<VarDec>()) {
      found.push_back(n);
      return dummy();
    }
    if (n->is<FunDef>()) return move_vardecs(n);
    return traverse_statements(*this, n);
  }

  std::vector<const Node*> found;
};

struct SplitBody {
  std::vector<const Node*> decls;  // every VarDec of the body, in order
  NodeList rest;                   // the body's statements without them
};

SplitBody split_vardecs(const Node* body) {
  VarDecCollector collect;
  const Node* walked = collect(body);
  return {std::move(collect.found), block_body(walked)};
}

const Node* move_vardecs(const Node* n) {
  const auto* f = n->try_as<FunDef>();
  if (f == nullptr) return traverse_statements(move_vardecs, n);
  SplitBody split = split_vardecs(f->body);
  FunDef copy = *f;
  copy.body = block_of(std::move(split.decls), split.rest);
  return arena_new<FunDef>(copy);
}

// ---------------------------------------------------------------- global initialisation

// Besides assignments and allocations, a global array filled from a scalar
// leaves its temporary and its fill loops at the top level.
bool is_global_init(const Node* n) {
  return n->is<VarLet>() || n->is<Allocate>() || n->is<VarDec>() || n->is<While>();
}

// The initialisations in order. Their locals (the temporaries and loop
// variables of fill loops) go in front of an empty LocalFuns group, as in
// any other function body, so that grouping gathers them into one group.
const Node* init_body(const std::vector<const Node*>& inits) {
  const Node* plain = block_of(inits);
  SplitBody split = split_vardecs(plain);
  if (split.decls.empty()) return plain;
  split.decls.push_back(make<LocalFuns>(NodeList{}));
  return block_of(std::move(split.decls), split.rest);
}

// Only the top level holds global initialisation: nothing below it changes.
const Node* move_global_inits(const Node* n) {
  const auto* program = n->as<Program>();
  std::vector<const Node*> inits;
  std::vector<const Node*> decls;
  for (const Node* d : program->decls) (is_global_init(d) ? inits : decls).push_back(d);
  if (inits.empty()) return program;
  const Node* init_fun =
      make<FunDef>(true, Type::void_type(), Symbol::intern("__init"), NodeList{}, init_body(inits), AnnList{});
  decls.insert(decls.begin(), init_fun);
  Program copy = *program;
  copy.decls = list_of(decls);
  return arena_new<Program>(copy);
}

// ---------------------------------------------------------------- one declaration group

// The declarations in front of a body, and the groups right behind them,
// become one group. Equivalent to making each such declaration a group of
// its own and merging the leading groups pairwise, without the repeated
// copying.
const Node* grouped(const Block* body) {
  NodeList items = body->items;
  std::size_t i = 0;
  std::vector<const Node*> group;
  for (; i < items.size() && items[i]->is<VarDec>(); ++i) group.push_back(items[i]);
  const std::size_t loose = i;
  for (; i < items.size() && items[i]->is<VarDecs>(); ++i) {
    NodeList inner = items[i]->as<VarDecs>()->items;
    group.insert(group.end(), inner.begin(), inner.end());
  }
  const std::size_t groups = i - loose;
  if (loose == 0 && groups <= 1) return body;
  return block_of({make<VarDecs>(list_of(group))}, NodeList(items.span().subspan(i)));
}

const Node* group_vardecs(const Node* n) {
  const auto* f = n->try_as<FunDef>();
  if (f == nullptr || !f->body->is<Block>()) return traverse_statements(group_vardecs, n);
  FunDef copy = *f;
  copy.body = traverse_statements(group_vardecs, grouped(f->body->as<Block>()));
  return arena_new<FunDef>(copy);
}

// ---------------------------------------------------------------- the phase

const Program* desugar(const Program* root) {
  MoveArrayDims move_array_dims;
  const Node* tree = move_array_dims(root);
  tree = move_scalar_inits(tree);
  tree = split_inits(tree);
  tree = add_allocs(tree);
  tree = array_init(move_array_dims.rebuilt(), tree);
  tree = for_to_while(tree);
  tree = split_inits(tree);
  tree = move_inits(tree);
  tree = move_vardecs(tree);
  tree = move_global_inits(tree);
  tree = group_vardecs(tree);
  // The declarations were rebuilt: bind every use to the new nodes, and the
  // counters of the fill loops, referred to by name, to their declarations.
  return context::analyse(false, tree->as<Program>());
}

}  // namespace

Ir phase(Ir ir) {
  if (const auto* flat = std::get_if<IrTree>(&ir)) return IrAst{desugar(parse::to_pointer_tree(*flat))};
  const auto* ast = std::get_if<IrAst>(&ir);
  if (ast == nullptr) throw InvalidInput("desug");
  return IrAst{desugar(ast->root)};
}

}  // namespace fern::desug
