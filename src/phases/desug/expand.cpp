#include "phases/desug/expand.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/messages.h"
#include "tree/annot.h"
#include "tree/traverse.h"
#include "base/errors.h"
#include "diag/diagnostics.h"
#include "base/names.h"

namespace fern::desug {
namespace {

#include "tree/tree_names.def"

[[noreturn]] void fail_at(const Tree& tree, NodeId n, std::string text) {
  throw FatalError(node_msg(tree, n, std::move(text)));
}

NodeId intconst(Tree& tree, std::int32_t k) { return tree.add(Const{.value = ConstValue::integer(k)}); }

// ---------------------------------------------------------------- arrays

// Only a defined array (local or global) has dimension variables of its own
// that the expansion can loop over; parameters and imported arrays are
// pointers to storage that someone else sized.
bool is_array_definition(const Tree& tree, NodeId dec) {
  if (!tree.is<VarDec>(dec) && !tree.is<GlobalDef>(dec)) return false;
  return tree.type(tree::declared_type(tree, dec)).kind == TypeKind::ArrayDims;
}

ListId dimsof(const Tree& tree, NodeId dec) {
  if (!is_array_definition(tree, dec)) throw InvalidNode("dimsof: not an array definition");
  return tree.type(tree::declared_type(tree, dec)).dims;
}

// One element assignment per scalar in the constant, in row-major order. The
// position of an element is the path of indices that leads to it, so the
// depth of that path is its nesting level.
class ElementAssignments {
 public:
  ElementAssignments(Tree& tree, NodeId let) : tree_(tree), let_(let), dec_(tree.get<VarLet>(let).dec) {
    levels_ = tree.size(dimsof(tree, dec_));
  }

  NodeId expand(NodeId constant) {
    walk(constant);
    return tree_.add(Block{.items = tree_.add_list(assigns_)});
  }

 private:
  void walk(NodeId constant) {
    const ListId elements = tree_.get<ArrayConst>(constant).elements;
    for (std::size_t j = 0; j < tree_.size(elements); ++j) {
      position_.push_back(static_cast<std::int32_t>(j));
      const NodeId element = tree_.items(elements)[j];
      if (tree_.is<ArrayConst>(element)) walk(element);
      else assign(element);
      position_.pop_back();
    }
  }

  void assign(NodeId element) {
    if (position_.size() != levels_)
      fail_at(tree_, element, message(Msg::NestingLevels, {std::to_string(levels_), std::to_string(position_.size())}));
    std::vector<NodeId> indices;
    indices.reserve(position_.size());
    for (std::int32_t p : position_) indices.push_back(intconst(tree_, p));
    const VarLet element_let{.dec = dec_, .indices = tree_.add_list(indices), .value = element};
    assigns_.push_back(tree_.add_like(element_let, let_));
  }

  Tree& tree_;
  NodeId let_;
  NodeId dec_;
  std::size_t levels_;
  std::vector<std::int32_t> position_;
  std::vector<NodeId> assigns_;
};

// Nested loops, one per dimension with the outermost outside, that assign the
// value to every element. The counters' names are drawn outermost first; an
// index is a use of its loop, which stands for the counter until loops are
// expanded.
NodeId fill_loops(Tree& tree, NodeId let) {
  const NodeId dec = tree.get<VarLet>(let).dec;
  const ListId dims = dimsof(tree, dec);
  std::vector<Symbol> counters;
  counters.reserve(tree.size(dims));
  for (std::size_t k = 0; k < tree.size(dims); ++k) counters.push_back(Symbol::intern(fresh_id("i")));

  std::vector<NodeId> indices;
  indices.reserve(counters.size());
  for (std::size_t k = 0; k < counters.size(); ++k) {
    indices.push_back(tree.add(VarUse{}));
    take_depth(tree, indices.back(), let);
  }
  const NodeId element =
      tree.add(VarLet{.dec = dec, .indices = tree.add_list(indices), .value = tree.get<VarLet>(let).value});
  take_depth(tree, element, let);
  const NodeId element_list[] = {element};
  NodeId loop = tree.add(Block{.items = tree.add_list(element_list)});
  for (std::size_t k = counters.size(); k-- > 0;) {
    const NodeId bound = tree.add_like(VarUse{.dec = tree.declaration_now(tree.items(dims)[k])}, let);
    const NodeId start = intconst(tree, 0);
    const NodeId step = intconst(tree, 1);
    loop = tree.add(For{.name = counters[k], .bounds = tree.add_bounds({start, bound, step}), .body = loop});
    take_depth(tree, loop, let);
    tree.get<VarUse>(indices[k]).dec = loop;
  }
  return loop;
}

}  // namespace

NodeId array_init(Tree& tree, NodeId let) {
  const VarLet& l = tree.get<VarLet>(let);
  const NodeId dec = l.dec;
  if (tree.is<ArrayConst>(l.value)) {
    if (!is_array_definition(tree, dec)) fail_at(tree, let, message(Msg::ArrayConstant));
    return ElementAssignments(tree, let).expand(l.value);
  }
  if (!tree.is_array(tree::declared_type(tree, dec))) return let;
  if (!is_array_definition(tree, dec)) fail_at(tree, let, message(Msg::AssignToArrayPointer));
  return fill_loops(tree, let);
}

namespace {

// ---------------------------------------------------------------- loops

// A use of a loop's variable, in the loop's function. The bound and the
// step are used where their expressions were written.
NodeId use_of(Tree& tree, NodeId dec) {
  const NodeId use = tree.add(VarUse{.dec = dec});
  take_depth(tree, use, dec);
  return use;
}
NodeId use_of(Tree& tree, NodeId dec, NodeId like) {
  const NodeId use = tree.add_like(VarUse{.dec = dec}, like);
  take_depth(tree, use, dec);
  return use;
}

NodeId binop(Tree& tree, Operator op, NodeId left, NodeId right) {
  return tree.add(Binop{.op = op, .left = left, .right = right});
}

// counter < bound while the step is positive, counter > bound otherwise: the
// sign of the step is known only at run time. Every operand is a node of
// its own.
NodeId loop_condition(Tree& tree, NodeId counter, NodeId bound, NodeId step, NodeId stop_expr, NodeId step_expr) {
  const NodeId positive = binop(tree, Operator::Gt, use_of(tree, step, step_expr), intconst(tree, 0));
  const NodeId below = binop(tree, Operator::Lt, use_of(tree, counter), use_of(tree, bound, stop_expr));
  const NodeId above = binop(tree, Operator::Gt, use_of(tree, counter), use_of(tree, bound, stop_expr));
  return tree.add(Cond{.cond = positive, .then_branch = below, .else_branch = above});
}

NodeId int_var(Tree& tree, Symbol name, NodeId init, NodeId loop) {
  const NodeId var = tree.add(VarDec{.type = tree::kIntType, .name = name, .init = init});
  take_depth(tree, var, loop);
  return var;
}

}  // namespace

void take_depth(Tree& tree, NodeId n, NodeId like) {
  if (const auto depth = tree.depth(like)) tree.set_depth(n, *depth);
}

// Start, bound and step are each evaluated once, into variables, so that the
// body cannot change the number of iterations by changing what the bound or
// step expression reads.
NodeId for_to_while(Tree& tree, NodeId n) {
  if (!tree.is<For>(n)) {
    tree::rewrite_statement_children(tree, n, [&](NodeId child) { return for_to_while(tree, child); });
    return n;
  }
  const For loop = tree.get<For>(n);
  const tree::ForBounds bounds = tree.bounds(loop);
  const NodeId body = tree.add(Block{});
  const NodeId as_while = tree.add_like(While{.body = body}, n);
  // The counter, made in the loop's place, has no location of its own.
  const NodeId counter = n;
  tree.put(counter, VarDec{.type = tree::kIntType, .name = loop.name, .init = bounds.start});
  tree.set_span(counter, {});
  tree.release_list(loop.bounds);
  const NodeId bound = int_var(tree, Symbol::intern(fresh_const("stop")), bounds.stop, counter);
  const NodeId step = int_var(tree, Symbol::intern(fresh_const("step")), bounds.step, counter);

  const NodeId sum = binop(tree, Operator::Add, use_of(tree, counter), use_of(tree, step, bounds.step));
  const NodeId advance = tree.add(VarLet{.dec = counter, .value = sum});
  take_depth(tree, advance, counter);
  const NodeId body_items[] = {loop.body, advance};
  tree.get<Block>(body).items = tree.add_list(body_items);
  tree.get<While>(as_while).cond = loop_condition(tree, counter, bound, step, bounds.stop, bounds.step);
  const NodeId rewritten = for_to_while(tree, as_while);
  const NodeId items[] = {counter, bound, step, rewritten};
  return tree.add(Block{.items = tree.add_list(items)});
}

}  // namespace fern::desug
