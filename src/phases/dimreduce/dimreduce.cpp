// Array dimension reduction. The target machine knows only one-dimensional
// arrays, so every array becomes one: its dimensions travel as separate
// integers, and each element access computes a single row-major index.
//
// Two passes. expand_dims adds the integers that carry the dimensions: an
// imported array imports its dimension integers, a function takes one
// integer parameter per dimension in front of each array parameter, and a
// call passes the dimension values in front of each whole-array argument.
// dim_reduce then flattens declaration types, indices and allocation sizes.
//
// Uses made here refer to the declarations as they were before this phase,
// or to placeholder declarations that carry the right name; the index phase
// re-runs context analysis, which binds every use to the rebuilt
// declarations by name.
#include <string>
#include <variant>
#include <vector>

#include "phases/phases.h"
#include "types/error.h"
#include "util/annot.h"
#include "util/traverse.h"

namespace fern::dimreduce {
namespace {

const Dim* as_dim(const Node* d) {
  if (!d->is<Dim>()) throw InvalidNode("array dimension is not a Dim but a " + std::string(kind_name(d->kind)));
  return d->as<Dim>();
}

// The dimension list of an array whose dimensions are still known.
NodeList dims_of(const Type* t) {
  if (t->kind != TypeKind::ArrayDims) throw InvalidNode("array type without dimensions");
  return t->dims;
}

bool has_dims(const Type* t) { return t->kind == TypeKind::ArrayDims; }

// An integer named like a dimension: an imported global, a parameter, or
// the placeholder declaration of a dimension passed as an argument.
const Node* dimension_global(const Node* d) {
  const Dim* dim = as_dim(d);
  return make<GlobalDec>(Type::int_type(), dim->name, dim->ann);
}

const Node* dimension_param(const Node* d) {
  const Dim* dim = as_dim(d);
  return make<Param>(Type::int_type(), dim->name, dim->ann);
}

const Node* int_binop(Operator op, const Node* left, const Node* right) {
  return make<Binop>(op, left, right, AnnList{}.with_type(Type::int_type()));
}

// ---------------------------------------------------------------- flattening declaration types

template <class K>
const K* with_flat_type(const K* decl) {
  K copy = *decl;
  copy.type = Type::array(decl->type->base);
  return arena_new<K>(copy);
}

// An initialised declaration cannot be flattened on its own: its initial
// value would have to be an array too, which desugaring never leaves behind.
const Node* flatten_type(const Node* decl) {
  switch (decl->kind) {
    case NodeKind::GlobalDec: return with_flat_type(decl->as<GlobalDec>());
    case NodeKind::Param: return with_flat_type(decl->as<Param>());
    case NodeKind::GlobalDef:
      if (decl->as<GlobalDef>()->init == nullptr) return with_flat_type(decl->as<GlobalDef>());
      break;
    case NodeKind::VarDec:
      if (decl->as<VarDec>()->init == nullptr) return with_flat_type(decl->as<VarDec>());
      break;
    default: break;
  }
  throw InvalidNode("cannot flatten the type of a " + std::string(kind_name(decl->kind)));
}

template <class K>
const Node* flatten_if_dims(const K* decl) {
  return has_dims(decl->type) ? flatten_type(decl) : decl;
}

// ---------------------------------------------------------------- first pass: dimension integers

const Node* expand_dims(const Node* n);

// An extern array's dimensions are imported under the names that its
// defining unit exports them by; they must be declared before the array.
const Node* expand_global_dec(const GlobalDec* g) {
  if (!has_dims(g->type)) return g;
  std::vector<const Node*> decls;
  for (const Node* d : dims_of(g->type)) decls.push_back(dimension_global(d));
  decls.push_back(g);
  return make<Block>(list_of(decls));
}

// Each array parameter is preceded by one integer parameter per dimension.
// The very same list comes back when no parameter is an array.
NodeList expand_params(NodeList params) {
  std::vector<const Node*> out;
  bool changed = false;
  for (const Node* p : params) {
    const Type* t = p->as<Param>()->type;
    if (has_dims(t)) {
      for (const Node* d : t->dims) out.push_back(dimension_param(d));
      changed = true;
    }
    out.push_back(p);
  }
  return changed ? list_of(out) : params;
}

const VarUse* whole_array_argument(const Node* arg) {
  const auto* wrapped = arg->try_as<Arg>();
  const auto* use = wrapped == nullptr ? nullptr : wrapped->expr->try_as<VarUse>();
  if (use == nullptr || use->indices.present() || !type_of(use->dec)->is_array()) return nullptr;
  return use;
}

// A whole array passes its dimensions first, as uses of placeholder
// declarations named like them; the array follows as a use of its
// flattened declaration.
void push_array_argument(std::vector<const Node*>& out, const VarUse* array) {
  for (const Node* d : dims_of(type_of(array->dec)))
    out.push_back(make<Arg>(make<VarUse>(dimension_param(d), OptNodeList::absent(), AnnList{})));
  out.push_back(make<VarUse>(flatten_type(array->dec), OptNodeList::absent(), array->ann));
}

NodeList expand_args(NodeList args) {
  std::vector<const Node*> out;
  bool changed = false;
  for (const Node* arg : args) {
    if (const VarUse* array = whole_array_argument(arg)) {
      push_array_argument(out, array);
      changed = true;
    } else {
      const Node* expanded = expand_dims(arg);
      changed |= expanded != arg;
      out.push_back(expanded);
    }
  }
  return changed ? list_of(out) : args;
}

const Node* expand_fun_dec(const FunDec* f) {
  NodeList params = expand_params(f->params);
  if (params.begin() == f->params.begin()) return f;
  FunDec copy = *f;
  copy.params = params;
  return arena_new<FunDec>(copy);
}

const Node* expand_fun_def(const FunDef* f) {
  NodeList params = expand_params(f->params);
  const Node* body = expand_dims(f->body);
  if (params.begin() == f->params.begin() && body == f->body) return f;
  FunDef copy = *f;
  copy.params = params;
  copy.body = body;
  return arena_new<FunDef>(copy);
}

const Node* expand_fun_use(const FunUse* call) {
  NodeList args = expand_args(call->args);
  if (args.begin() == call->args.begin()) return call;
  FunUse copy = *call;
  copy.args = args;
  return arena_new<FunUse>(copy);
}

const Node* expand_dims(const Node* n) {
  switch (n->kind) {
    case NodeKind::GlobalDec: return expand_global_dec(n->as<GlobalDec>());
    case NodeKind::FunDec: return expand_fun_dec(n->as<FunDec>());
    case NodeKind::FunDef: return expand_fun_def(n->as<FunDef>());
    case NodeKind::FunUse: return expand_fun_use(n->as<FunUse>());
    default: return traverse_unit(expand_dims, n);
  }
}

// ---------------------------------------------------------------- second pass: one dimension

// The product of the sizes, nested to the right: n * (m * p).
const Node* multiply(NodeList sizes, std::size_t from = 0) {
  if (from >= sizes.size()) throw InvalidNode("allocation without sizes");
  if (from + 1 == sizes.size()) return sizes[from];
  return int_binop(Operator::Mul, sizes[from], multiply(sizes, from + 1));
}

// A dimension read where it is needed; the depth is that of the access, as
// context analysis would have annotated it.
const Node* use_dim(int depth, const Node* d) {
  if (!d->is<Dim>()) return d;
  AnnList ann = AnnList{}.with_number(AnnKind::Depth, depth).with_type(Type::int_type());
  return make<VarUse>(d, OptNodeList::absent(), ann);
}

struct Reducer {
  int depth;

  const Node* operator()(const Node* n) const;

  // Row-major: ((i1 * s2 + i2) * s3 + i3) ... * sk + ik. The size of the
  // first dimension never takes part, so a one-dimensional access keeps its
  // index as it is. Each index is reduced once, so accesses nested in
  // indices are linearised as well.
  OptNodeList linear_index(OptNodeList indices, const Type* declared) const {
    NodeList dims = dims_of(declared);
    NodeList list = indices.list();
    if (list.empty()) throw InvalidNode("element access without indices");
    if (list.size() > dims.size()) throw InvalidNode("more indices than dimensions");
    const Node* index = (*this)(list[0]);
    for (std::size_t i = 1; i < list.size(); ++i)
      index = int_binop(Operator::Add, int_binop(Operator::Mul, index, use_dim(depth, dims[i])), (*this)(list[i]));
    if (list.size() == 1 && index == list[0]) return indices;
    return OptNodeList::of(list_of({index}));
  }

  const Node* reduce_var_use(const VarUse* use) const {
    if (!use->indices.present()) return use;
    OptNodeList indices = linear_index(use->indices, type_of(use->dec));
    if (indices.list().begin() == use->indices.list().begin()) return use;
    VarUse copy = *use;
    copy.indices = indices;
    return arena_new<VarUse>(copy);
  }

  const Node* reduce_var_let(const VarLet* let) const {
    if (!let->indices.present()) return traverse_unit(*this, let);
    const Node* value = (*this)(let->value);
    OptNodeList indices = linear_index(let->indices, type_of(let->dec));
    if (value == let->value && indices.list().begin() == let->indices.list().begin()) return let;
    VarLet copy = *let;
    copy.indices = indices;
    copy.value = value;
    return arena_new<VarLet>(copy);
  }

  // The sizes are uses of the dimension variables: nothing in them to reduce.
  static const Node* reduce_allocate(const Allocate* a) {
    if (a->dims.size() == 1) return a;
    Allocate copy = *a;
    copy.dims = list_of({multiply(a->dims)});
    return arena_new<Allocate>(copy);
  }

  // Parameters and body are one function level deeper.
  const Node* reduce_fun_def(const FunDef* f) const { return traverse_unit(Reducer{depth + 1}, f); }
};

const Node* Reducer::operator()(const Node* n) const {
  switch (n->kind) {
    case NodeKind::FunDef: return reduce_fun_def(n->as<FunDef>());
    case NodeKind::GlobalDec: return flatten_if_dims(n->as<GlobalDec>());
    case NodeKind::Param: return flatten_if_dims(n->as<Param>());
    case NodeKind::GlobalDef:
      if (n->as<GlobalDef>()->init == nullptr) return flatten_if_dims(n->as<GlobalDef>());
      break;
    case NodeKind::VarDec:
      if (n->as<VarDec>()->init == nullptr) return flatten_if_dims(n->as<VarDec>());
      break;
    case NodeKind::Allocate: return reduce_allocate(n->as<Allocate>());
    case NodeKind::VarUse: return reduce_var_use(n->as<VarUse>());
    case NodeKind::VarLet: return reduce_var_let(n->as<VarLet>());
    default: break;
  }
  return traverse_unit(*this, n);
}

}  // namespace

Ir phase(Ir ir) {
  const auto* ast = std::get_if<IrAst>(&ir);
  if (ast == nullptr) throw InvalidInput("dimreduce");
  const Node* root = Reducer{0}(expand_dims(ast->root));
  return Ir{IrAst{root->as<Program>()}};
}

}  // namespace fern::dimreduce
