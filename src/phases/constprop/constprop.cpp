// Constant propagation and folding. The generated constant variables (the
// bounds and steps of counted loops, dimension sizes) that are assigned a
// constant are replaced by it at their uses and disappear; operations on
// constants are folded, with 32-bit wrap-around for integers and IEEE
// arithmetic for floats, and a few identities are applied. A folded node
// becomes a constant in place, keeping its location and type; a use of a
// propagated variable is replaced by a copy of the value assigned to it.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "phases/phases.h"
#include "tree/annot.h"
#include "tree/traverse.h"
#include "base/errors.h"
#include "base/name_table.h"
#include "base/names.h"

namespace fern::constprop {
namespace {

#include "tree/tree_names.def"

// Wrap-around arithmetic goes through unsigned integers: no signed overflow.
std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
std::uint32_t bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// ---------------------------------------------------------------- folding values

// The comparisons, the same for ints and floats (IEEE rules for NaN).
template <class T>
std::optional<ConstValue> compare(Operator op, T a, T b) {
  switch (op) {
    case Operator::Eq: return ConstValue::boolean(a == b);
    case Operator::Ne: return ConstValue::boolean(a != b);
    case Operator::Lt: return ConstValue::boolean(a < b);
    case Operator::Le: return ConstValue::boolean(a <= b);
    case Operator::Gt: return ConstValue::boolean(a > b);
    case Operator::Ge: return ConstValue::boolean(a >= b);
    default: return std::nullopt;
  }
}

// Integer operations on two constants; nothing for a division by zero,
// which is left to the machine.
std::optional<ConstValue> fold_ints(Operator op, std::int32_t a, std::int32_t b) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  switch (op) {
    case Operator::Add: return ConstValue::integer(wrap(bits(a) + bits(b)));
    case Operator::Sub: return ConstValue::integer(wrap(bits(a) - bits(b)));
    case Operator::Mul: return ConstValue::integer(wrap(bits(a) * bits(b)));
    case Operator::Div:
      if (b == 0) return std::nullopt;
      if (a == kMin && b == -1) return ConstValue::integer(kMin);
      return ConstValue::integer(a / b);
    case Operator::Mod:
      if (b == 0) return std::nullopt;
      if (b == -1) return ConstValue::integer(0);
      return ConstValue::integer(a % b);
    default: return compare(op, a, b);
  }
}

std::optional<ConstValue> fold_floats(Operator op, double a, double b) {
  switch (op) {
    case Operator::Add: return ConstValue::floating(a + b);
    case Operator::Sub: return ConstValue::floating(a - b);
    case Operator::Mul: return ConstValue::floating(a * b);
    case Operator::Div: return ConstValue::floating(a / b);
    default: return compare(op, a, b);  // no remainder of floats
  }
}

std::optional<ConstValue> fold_bools(Operator op, bool a, bool b) {
  if (op == Operator::And) return ConstValue::boolean(a && b);
  if (op == Operator::Or) return ConstValue::boolean(a || b);
  return std::nullopt;
}

std::optional<ConstValue> fold_constants(Operator op, const ConstValue& a, const ConstValue& b) {
  if (a.kind() != b.kind()) return std::nullopt;
  switch (a.kind()) {
    case ConstKind::Int: return fold_ints(op, a.as_int(), b.as_int());
    case ConstKind::Float: return fold_floats(op, a.as_float(), b.as_float());
    case ConstKind::Bool: return fold_bools(op, a.as_bool(), b.as_bool());
  }
  return std::nullopt;
}

// A float that truncates into the int range; NaN and values beyond it are
// left to the machine's conversion.
std::optional<std::int32_t> truncated(double x) {
  if (std::isnan(x)) return std::nullopt;
  const double t = std::trunc(x);
  if (t < -2147483648.0 || t > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(t);
}

// ---------------------------------------------------------------- the walk

// Constant variable -> its value, and the constant variables that keep an
// assignment (and so their declaration), in tables indexed by the
// variable's name.
class Table {
 public:
  NodeId value(Symbol name) const { return values_[name].value; }
  void set_value(Symbol name, NodeId value) { values_.at(name).value = value; }
  void forget_value(Symbol name) { set_value(name, kNoNode); }

  bool kept(Symbol name) const { return values_[name].kept; }
  void keep(Symbol name) { values_.at(name).kept = true; }

 private:
  struct Entry {
    NodeId value = kNoNode;
    bool kept = false;
  };
  NameTable<Entry> values_;
};

class Propagation {
 public:
  Propagation(Tree& tree, Table& table) : tree_(tree), table_(table) {}

  // The values of the assignments that went, once no copy is needed.
  void release_unplaced_values() {
    for (NodeId value : unplaced_values_) tree::release_subtree(tree_, value);
    unplaced_values_.clear();
  }

  NodeId operator()(NodeId n) {
    switch (tree_.kind(n)) {
      case NodeKind::VarLet: return var_let(n);
      case NodeKind::VarUse: return var_use(n);
      case NodeKind::Monop: {
        const NodeId operand = (*this)(tree_.get<Monop>(n).operand);
        tree_.get<Monop>(n).operand = operand;
        return eval_monop(n);
      }
      case NodeKind::Binop: {
        const NodeId left = (*this)(tree_.get<Binop>(n).left);
        tree_.get<Binop>(n).left = left;
        const NodeId right = (*this)(tree_.get<Binop>(n).right);
        tree_.get<Binop>(n).right = right;
        return eval_binop(n);
      }
      case NodeKind::Cond: return eval_cond(children(n));
      case NodeKind::TypeCast: return cast(n);
      case NodeKind::Block: return block(n);
      default: return children(n);
    }
  }

 private:
  NodeId children(NodeId n) {
    tree::rewrite_each_child(tree_, n, *this);
    return n;
  }

  // ---- questions about nodes

  const Const* as_const(NodeId n) const { return tree_.try_get<Const>(n); }

  bool is_int(NodeId n, std::int32_t v) const {
    const Const* c = as_const(n);
    return c != nullptr && c->value.kind() == ConstKind::Int && c->value.as_int() == v;
  }

  // A scalar use of a generated constant variable, or a literal.
  bool is_const(NodeId n) const {
    if (tree_.is<Const>(n)) return true;
    if (const auto* u = tree_.try_get<VarUse>(n))
      return u->indices == kNoList && is_const_id(tree::nameof(tree_, u->dec).str());
    if (const auto* v = tree_.try_get<Var>(n)) return v->indices == kNoList && is_const_id(v->name.str());
    return false;
  }

  // Only literals and scalar variables are free of effects. Reading an
  // array element can fail at run time (an index out of bounds, an array
  // not yet allocated), so `a[i] * 0` keeps the read rather than hide the
  // error.
  bool no_side_effect(NodeId n) const {
    if (tree_.is<Const>(n)) return true;
    if (const auto* u = tree_.try_get<VarUse>(n)) return u->indices == kNoList;
    if (const auto* v = tree_.try_get<Var>(n)) return v->indices == kNoList;
    return false;
  }

  bool is_local_dec(NodeId dec) const {
    if (tree_.is<VarDec>(dec)) return true;
    const auto* g = tree_.try_get<GlobalDef>(dec);
    return g != nullptr && !g->exported;
  }

  // The node becomes the constant, keeping its location and type; its
  // operands go.
  NodeId folded(NodeId n, ConstValue v) {
    tree::for_each_child(tree_, n, [&](NodeId operand) { tree::release_subtree(tree_, operand); });
    tree_.put(n, Const{.value = v});
    return n;
  }

  // The node gives way to `kept`, one of its children; the others go.
  NodeId replaced_by(NodeId n, NodeId kept) {
    tree::for_each_child(tree_, n, [&](NodeId child) {
      if (child != kept) tree::release_subtree(tree_, child);
    });
    tree_.release(n);
    return kept;
  }

  // ---- folding

  NodeId eval_monop(NodeId n) {
    const Monop m = tree_.get<Monop>(n);
    const Const* c = as_const(m.operand);
    if (c == nullptr) return n;
    const ConstValue v = c->value;
    if (m.op == Operator::Neg && v.kind() == ConstKind::Int) return folded(n, ConstValue::integer(wrap(0u - bits(v.as_int()))));
    if (m.op == Operator::Neg && v.kind() == ConstKind::Float) return folded(n, ConstValue::floating(-v.as_float()));
    if (m.op == Operator::Not && v.kind() == ConstKind::Bool) return folded(n, ConstValue::boolean(!v.as_bool()));
    return n;
  }

  // Only the integers 0 and 1 give identities.
  NodeId identity(NodeId n) {
    const Binop b = tree_.get<Binop>(n);
    if (b.op == Operator::Add) {
      if (is_int(b.left, 0)) return replaced_by(n, b.right);
      if (is_int(b.right, 0)) return replaced_by(n, b.left);
    }
    if (b.op == Operator::Mul) {
      if ((is_int(b.left, 0) && no_side_effect(b.right)) || (is_int(b.right, 0) && no_side_effect(b.left)))
        return folded(n, ConstValue::integer(0));
      if (is_int(b.left, 1)) return replaced_by(n, b.right);
      if (is_int(b.right, 1)) return replaced_by(n, b.left);
    }
    return n;
  }

  NodeId eval_binop(NodeId n) {
    const Binop b = tree_.get<Binop>(n);
    const Const* l = as_const(b.left);
    const Const* r = as_const(b.right);
    if (l != nullptr && r != nullptr) {
      if (auto v = fold_constants(b.op, l->value, r->value)) return folded(n, *v);
      if (l->value.kind() == r->value.kind()) return n;
    }
    return identity(n);
  }

  NodeId eval_cond(NodeId n) {
    const Cond c = tree_.get<Cond>(n);
    const Const* test = as_const(c.cond);
    if (test == nullptr || test->value.kind() != ConstKind::Bool) return n;
    return replaced_by(n, test->value.as_bool() ? c.then_branch : c.else_branch);
  }

  NodeId cast(NodeId n) {
    const NodeId operand = (*this)(tree_.get<TypeCast>(n).operand);
    tree_.get<TypeCast>(n).operand = operand;
    if (const Const* k = as_const(operand)) {
      const ConstValue v = k->value;
      const TypeKind to = tree_.type(tree_.get<TypeCast>(n).type).kind;
      if (to == TypeKind::Float && v.kind() == ConstKind::Int)
        return folded(n, ConstValue::floating(static_cast<double>(v.as_int())));
      if (to == TypeKind::Int && v.kind() == ConstKind::Float) {
        if (auto i = truncated(v.as_float())) return folded(n, ConstValue::integer(*i));
      }
      if ((to == TypeKind::Int && v.kind() == ConstKind::Int) || (to == TypeKind::Float && v.kind() == ConstKind::Float))
        return replaced_by(n, operand);
    }
    return n;
  }

  // ---- variables

  // An assignment of a constant to a constant variable is recorded; a
  // local one disappears, an exported global keeps its assignment.
  NodeId var_let(NodeId n) {
    const VarLet l = tree_.get<VarLet>(n);
    const Symbol name = tree::nameof(tree_, l.dec);
    if (l.indices != kNoList || !is_const_id(name.str())) return children(n);
    const NodeId value = (*this)(l.value);
    tree_.get<VarLet>(n).value = value;
    if (is_const(value)) {
      table_.set_value(name, value);
      if (is_local_dec(l.dec)) {
        tree_.release(n);
        unplaced_values_.push_back(value);  // the table hands out its copies
        return tree_.dummy();
      }
    } else {
      // A value known only at run time: later uses must read the variable.
      table_.forget_value(name);
    }
    table_.keep(name);
    return n;
  }

  NodeId var_use(NodeId n) {
    if (tree_.get<VarUse>(n).indices != kNoList) return children(n);
    const NodeId value = table_.value(tree::nameof(tree_, tree_.get<VarUse>(n).dec));
    if (value == kNoNode) return n;
    const NodeId copy = tree_.clone(value);
    tree_.release(n);
    return copy;
  }

  // A function body's nested functions are visited after its statements,
  // so that the constants the body assigns (the sizes of its arrays) are
  // known where the nested functions use them.
  NodeId block(NodeId b) {
    const ListId items = tree_.get<Block>(b).items;
    for (bool functions : {false, true}) {
      for (std::size_t i = 0; i < tree_.size(items); ++i) {
        const NodeId item = tree_.items(items)[i];
        if (tree_.is<LocalFuns>(item) != functions) continue;
        const NodeId out = (*this)(item);
        tree_.items(items)[i] = out;
      }
    }
    return b;
  }

  Tree& tree_;
  Table& table_;
  std::vector<NodeId> unplaced_values_;  // of the assignments that went
};

// The declarations of the variables that were propagated have no uses left.
// A variable that keeps an assignment keeps its declaration too. The walk
// also splices what propagation left to splice.
void prune_vardecs(Tree& tree, const Table& table, NodeId decl) {
  auto prune = [&](NodeId n) {
    const auto* v = tree.try_get<VarDec>(n);
    if (v == nullptr || table.value(v->name) == kNoNode || table.kept(v->name)) return kNoNode;
    tree::release_subtree(tree, n);
    return tree.dummy();
  };
  tree::statement_pass(tree, decl, prune);
}

}  // namespace

// A generated constant variable is local to its top-level declaration or a
// global that `__init`, the first declaration, assigns: taken in program
// order, each declaration finds in the table what the whole program's walk
// would have found there, and its pruning concerns its own variables only.
struct ByDeclaration::State {
  explicit State(Tree& t) : tree(t), propagate(t, table) {}
  Tree& tree;
  Table table;
  Propagation propagate;
};

ByDeclaration::ByDeclaration(Tree& tree) : state_(std::make_unique<State>(tree)) {}

ByDeclaration::~ByDeclaration() = default;

void ByDeclaration::run(NodeId decl) {
  if (state_->propagate(decl) != decl) throw InvalidNode("a top-level declaration propagated away");
  prune_vardecs(state_->tree, state_->table, decl);
}

void ByDeclaration::finish() {
  state_->propagate.release_unplaced_values();
  state_->tree.spliced();
}

// The whole program, or after loop unrolling only the declarations that
// have copies: the others are as the first run left them, which a run
// again would leave as they are.
Ir phase(Ir ir) {
  IrTree& flat = tree_input(ir, "constprop");
  ByDeclaration propagation(flat.tree);
  const std::optional<std::vector<NodeId>> only = flat.tree.take_rewritten();
  if (only) {
    for (NodeId decl : *only) propagation.run(decl);
  } else {
    tree::for_each_declaration(flat.tree, flat.root, [&](NodeId decl) { propagation.run(decl); });
  }
  propagation.finish();
  return ir;
}

}  // namespace fern::constprop
