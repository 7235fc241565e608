// Array dimension reduction. The target machine knows only one-dimensional
// arrays, so every array becomes one: its dimensions travel as separate
// integers, and each element access computes a single row-major index.
//
// Two passes. expand_dims adds the integers that carry the dimensions: an
// imported array imports its dimension integers, and a function takes one
// integer parameter per dimension in front of each array parameter; it
// walks the declarations and statements only. The reducer then flattens
// declaration types, indices and allocation sizes, and makes a call pass
// the dimension values in front of each whole-array argument.
//
// Declarations change in place, so their uses see them as they are now;
// the types lose their dimensions only once the reducer has read them all.
// Each dimension is then an integer variable of its own (declared by
// desugaring, or here), and every use of a dimension by its Dim is bound to
// that variable.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "phases/boolop/boolop.h"
#include "phases/phases.h"
#include "tree/annot.h"
#include "tree/traverse.h"
#include "base/errors.h"

namespace fern::dimreduce {
namespace {

#include "tree/tree_names.def"

class DimReduce {
 public:
  // With `convert_booleans`, the reducer also does the work of the next
  // phase, boolean operation conversion, on every operation it leaves.
  DimReduce(Tree& tree, bool convert_booleans) : tree_(tree), convert_booleans_(convert_booleans) {}

  // The first pass over the whole program, for the second to take one
  // top-level declaration at a time; flatten_noted() once the last one is
  // through.
  void expand(NodeId program) {
    expand_dims(program);
    tree::flatten_blocks(tree_, program);
  }
  void reduce_declaration(NodeId decl) {
    if (reduce(decl) != decl) throw InvalidNode("a top-level declaration reduced away");
  }
  void flatten_noted() {
    for (NodeId decl : to_flatten_) flatten_type(decl);
    to_flatten_.clear();
  }

 private:
  // ---- types

  bool has_dims(TypeId t) const { return tree_.type(t).kind == TypeKind::ArrayDims; }

  // The dimension list of an array whose dimensions are still known.
  ListId dims_of(TypeId t) const {
    if (!has_dims(t)) throw InvalidNode("array type without dimensions");
    return tree_.type(t).dims;
  }

  NodeId as_dim(NodeId d) const {
    if (!tree_.is<Dim>(d))
      throw InvalidNode("array dimension is not a Dim but a " + std::string(tree::kind_name(tree_.kind(d))));
    return d;
  }

  // The integer that carries a dimension, named like it: an imported
  // global, or a parameter.
  NodeId dimension_global(NodeId d) {
    const NodeId g = tree_.add_like(GlobalDec{.type = kIntType, .name = tree_.get<Dim>(as_dim(d)).name}, d);
    tree_.set_variable_of(d, g);
    return g;
  }
  NodeId dimension_param(NodeId d) {
    const NodeId p = tree_.add_like(Param{.type = kIntType, .name = tree_.get<Dim>(as_dim(d)).name}, d);
    tree_.set_variable_of(d, p);
    return p;
  }

  // The variable that carries dimension d.
  NodeId variable_of(NodeId d) const {
    const NodeId v = tree_.declaration_now(as_dim(d));
    if (v == d) throw InvalidNode("no variable for dimension " + std::string(tree_.get<Dim>(d).name.str()));
    return v;
  }

  // A use of a dimension by its Dim becomes a use of its variable.
  template <class K> void bind_dimension_use(NodeId n) {
    const NodeId dec = tree_.get<K>(n).dec;
    if (tree_.is<Dim>(dec)) tree_.get<K>(n).dec = variable_of(dec);
  }

  NodeId int_binop(Operator op, NodeId left, NodeId right) {
    const NodeId n = tree_.add(Binop{.op = op, .left = left, .right = right});
    tree_.set_type(n, kIntType);
    return n;
  }

  // ---- flattening declaration types

  // The declaration's array type without dimensions.
  template <class K> void with_flat_type(NodeId decl) {
    const TypeId flat = tree_.array_type(tree_.type(tree_.get<K>(decl).type).base);
    tree_.get<K>(decl).type = flat;
  }

  // An initialised declaration cannot be flattened on its own: its initial
  // value would have to be an array too, which desugaring never leaves
  // behind.
  void flatten_type(NodeId decl) {
    switch (tree_.kind(decl)) {
      case NodeKind::GlobalDec: return with_flat_type<GlobalDec>(decl);
      case NodeKind::Param: return with_flat_type<Param>(decl);
      case NodeKind::GlobalDef:
        if (tree_.get<GlobalDef>(decl).init == kNoNode) return with_flat_type<GlobalDef>(decl);
        break;
      case NodeKind::VarDec:
        if (tree_.get<VarDec>(decl).init == kNoNode) return with_flat_type<VarDec>(decl);
        break;
      default: break;
    }
    throw InvalidNode("cannot flatten the type of a " + std::string(tree::kind_name(tree_.kind(decl))));
  }

  // Noted for flattening when the reducer is done: until then the uses
  // still read the dimensions in the declared type.
  NodeId flatten_if_dims(NodeId decl) {
    if (has_dims(tree::declared_type(tree_, decl))) to_flatten_.push_back(decl);
    return decl;
  }


  // ---- first pass: dimension integers

  NodeId expand_dims(NodeId n) {
    switch (tree_.kind(n)) {
      case NodeKind::GlobalDec: return expand_global_dec(n);
      case NodeKind::FunDec: return expand_function<FunDec>(n);
      case NodeKind::FunDef: {
        const NodeId f = expand_function<FunDef>(n);
        const NodeId body = expand_dims(tree_.get<FunDef>(f).body);
        tree_.get<FunDef>(f).body = body;
        return f;
      }
      default:
        tree::rewrite_statement_children(tree_, n, [this](NodeId child) { return expand_dims(child); });
        return n;
    }
  }

  // An extern array's dimensions are imported under the names that its
  // defining unit exports them by; they must be declared before the array.
  NodeId expand_global_dec(NodeId g) {
    const TypeId type = tree_.get<GlobalDec>(g).type;
    if (!has_dims(type)) return g;
    std::vector<NodeId> decls;
    const ListId dims = dims_of(type);
    for (std::size_t i = 0; i < tree_.size(dims); ++i) decls.push_back(dimension_global(tree_.items(dims)[i]));
    decls.push_back(g);
    return tree_.add(Block{.items = tree_.add_list(decls)});
  }

  // Each array parameter is preceded by one integer parameter per
  // dimension. A function with one gets a new declaration.
  template <class K> NodeId expand_function(NodeId f) {
    const ListId params = tree_.get<K>(f).params;
    std::vector<NodeId> out;
    bool changed = false;
    for (std::size_t i = 0; i < tree_.size(params); ++i) {
      const NodeId p = tree_.items(params)[i];
      const TypeId t = tree_.get<Param>(p).type;
      if (has_dims(t)) {
        const ListId dims = tree_.type(t).dims;
        for (std::size_t j = 0; j < tree_.size(dims); ++j) out.push_back(dimension_param(tree_.items(dims)[j]));
        changed = true;
      }
      out.push_back(p);
    }
    if (!changed) return f;
    const ListId expanded = tree_.add_list(out);
    tree_.get<K>(f).params = expanded;
    return f;
  }

  // A whole array passes its dimensions first, as uses of its Dims (which
  // the reducer binds to their variables); the array follows. The
  // dimensions are still in the types: they go only once the reducer has
  // read them all.
  void expand_args(NodeId call) {
    const ListId args = tree_.get<FunUse>(call).args;
    std::vector<NodeId> out;
    bool changed = false;
    for (std::size_t i = 0; i < tree_.size(args); ++i) {
      const NodeId arg = tree_.items(args)[i];
      if (const NodeId array = whole_array_argument(arg); array != kNoNode) {
        push_array_argument(out, array);
        changed = true;
      } else {
        out.push_back(arg);
      }
    }
    if (changed) {
      const ListId list = tree_.add_list(out);
      tree_.get<FunUse>(call).args = list;
    }
  }

  NodeId whole_array_argument(NodeId arg) const {
    const auto* wrapped = tree_.try_get<Arg>(arg);
    if (wrapped == nullptr) return kNoNode;
    const auto* use = tree_.try_get<VarUse>(wrapped->expr);
    if (use == nullptr || use->indices != kNoList || !tree_.is_array(tree::type_of(tree_, use->dec))) return kNoNode;
    return wrapped->expr;
  }

  void push_array_argument(std::vector<NodeId>& out, NodeId array) {
    const NodeId dec = tree_.get<VarUse>(array).dec;
    const ListId dims = dims_of(tree::type_of(tree_, dec));
    const std::optional<std::int32_t> depth = tree_.depth(array);
    for (std::size_t i = 0; i < tree_.size(dims); ++i) {
      const NodeId dimension = tree_.add(VarUse{.dec = as_dim(tree_.items(dims)[i])});
      if (depth) tree_.set_depth(dimension, *depth);
      out.push_back(tree_.add(Arg{.expr = dimension}));
    }
    out.push_back(tree_.add_like(VarUse{.dec = dec}, array));
  }

  // ---- second pass: one dimension

  // The product of the sizes, nested to the right: n * (m * p).
  NodeId multiply(ListId sizes, std::size_t from = 0) {
    if (from >= tree_.size(sizes)) throw InvalidNode("allocation without sizes");
    const NodeId first = tree_.items(sizes)[from];
    if (from + 1 == tree_.size(sizes)) return first;
    return int_binop(Operator::Mul, first, multiply(sizes, from + 1));
  }

  // A dimension read where it is needed; the depth is that of the access,
  // as context analysis would have annotated it.
  NodeId use_dim(NodeId d) {
    if (!tree_.is<Dim>(d)) return d;
    const NodeId use = tree_.add(VarUse{.dec = variable_of(d)});
    tree_.set_depth(use, depth_);
    tree_.set_type(use, kIntType);
    return use;
  }

  // Row-major: ((i1 * s2 + i2) * s3 + i3) ... * sk + ik. The size of the
  // first dimension never takes part, so a one-dimensional access keeps its
  // index as it is. Each index is reduced once, so accesses nested in
  // indices are linearised as well.
  ListId linear_index(ListId indices, TypeId declared) {
    const ListId dims = dims_of(declared);
    const std::size_t count = tree_.size(indices);
    if (count == 0) throw InvalidNode("element access without indices");
    if (count > tree_.size(dims)) throw InvalidNode("more indices than dimensions");
    NodeId index = reduce(tree_.items(indices)[0]);
    if (count == 1) {
      tree_.items(indices)[0] = index;
      return indices;
    }
    for (std::size_t i = 1; i < count; ++i) {
      const NodeId scaled = int_binop(Operator::Mul, index, use_dim(tree_.items(dims)[i]));
      index = int_binop(Operator::Add, scaled, reduce(tree_.items(indices)[i]));
    }
    const NodeId single[] = {index};
    return tree_.add_list(single);
  }

  NodeId reduce_var_use(NodeId n) {
    bind_dimension_use<VarUse>(n);
    const VarUse use = tree_.get<VarUse>(n);
    if (use.indices == kNoList) return n;
    const ListId indices = linear_index(use.indices, tree::type_of(tree_, use.dec));
    tree_.get<VarUse>(n).indices = indices;
    return n;
  }

  NodeId reduce_var_let(NodeId n) {
    bind_dimension_use<VarLet>(n);
    if (tree_.get<VarLet>(n).indices == kNoList) return reduce_children(n);
    const NodeId value = reduce(tree_.get<VarLet>(n).value);
    tree_.get<VarLet>(n).value = value;
    const VarLet let = tree_.get<VarLet>(n);
    const ListId indices = linear_index(let.indices, tree::type_of(tree_, let.dec));
    tree_.get<VarLet>(n).indices = indices;
    return n;
  }

  // The sizes are uses of the dimension variables: nothing in them to
  // reduce.
  NodeId reduce_allocate(NodeId n) {
    const ListId dims = tree_.get<Allocate>(n).dims;
    if (tree_.size(dims) == 1) return n;
    const NodeId product[] = {multiply(dims)};
    const ListId list = tree_.add_list(product);
    tree_.get<Allocate>(n).dims = list;
    return n;
  }

  // Parameters and body are one function level deeper.
  NodeId reduce_fun_def(NodeId n) {
    ++depth_;
    reduce_children(n);
    --depth_;
    return n;
  }

  NodeId reduce_children(NodeId n) {
    tree::rewrite_each_child(tree_, n, [this](NodeId child) { return reduce(child); });
    return n;
  }

  NodeId reduce(NodeId n) {
    switch (tree_.kind(n)) {
      case NodeKind::FunDef: return reduce_fun_def(n);
      case NodeKind::GlobalDec:
      case NodeKind::Param: return flatten_if_dims(n);
      case NodeKind::GlobalDef:
        if (tree_.get<GlobalDef>(n).init == kNoNode) return flatten_if_dims(n);
        break;
      case NodeKind::VarDec:
        if (tree_.get<VarDec>(n).init == kNoNode) return flatten_if_dims(n);
        break;
      case NodeKind::Allocate: return reduce_allocate(n);
      case NodeKind::FunUse:
        expand_args(n);
        break;
      case NodeKind::VarUse: return reduce_var_use(n);
      case NodeKind::VarLet: return reduce_var_let(n);
      case NodeKind::Binop:
      case NodeKind::TypeCast:
        reduce_children(n);
        return convert_booleans_ ? boolop::convert_operation(tree_, n) : n;
      default: break;
    }
    return reduce_children(n);
  }

  Tree& tree_;
  bool convert_booleans_;
  int depth_ = 0;
  std::vector<NodeId> to_flatten_;
};

}  // namespace

struct ByDeclaration::State {
  State(Tree& tree, bool convert_booleans) : reducer(tree, convert_booleans) {}
  DimReduce reducer;
};

ByDeclaration::ByDeclaration(Tree& tree, NodeId program, bool convert_booleans)
    : state_(std::make_unique<State>(tree, convert_booleans)) {
  state_->reducer.expand(program);
}

ByDeclaration::~ByDeclaration() = default;

void ByDeclaration::run(NodeId decl) { state_->reducer.reduce_declaration(decl); }

void ByDeclaration::finish() { state_->reducer.flatten_noted(); }

namespace {

Ir reduce_program(Ir ir, bool convert_booleans) {
  IrTree& flat = tree_input(ir, "dimreduce");
  ByDeclaration reduction(flat.tree, flat.root, convert_booleans);
  tree::for_each_declaration(flat.tree, flat.root, [&](NodeId decl) { reduction.run(decl); });
  reduction.finish();
  return ir;
}

}  // namespace

Ir phase(Ir ir) { return reduce_program(std::move(ir), false); }

Ir phase_converting_booleans(Ir ir) { return reduce_program(std::move(ir), true); }

}  // namespace fern::dimreduce
