// Constant propagation and folding. The generated constant variables (the
// bounds and steps of counted loops, dimension sizes) that are assigned a
// constant are replaced by it at their uses and disappear; operations on
// constants are folded, with 32-bit wrap-around for integers and IEEE
// arithmetic for floats, and a few identities are applied.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "phases/phases.h"
#include "types/error.h"
#include "util/annot.h"
#include "util/names.h"
#include "util/traverse.h"

namespace fern::constprop {
namespace {

// ---------------------------------------------------------------- helpers

const Const* as_const(const Node* n) { return n->try_as<Const>(); }

bool is_int(const Node* n, std::int32_t v) {
  const Const* c = as_const(n);
  return c != nullptr && c->value.kind() == ConstKind::Int && c->value.as_int() == v;
}

// A scalar use of a generated constant variable, or a literal.
bool is_const(const Node* n) {
  if (n->is<Const>()) return true;
  if (const auto* u = n->try_as<VarUse>()) return !u->indices.present() && is_const_id(nameof(u->dec).str());
  if (const auto* v = n->try_as<Var>()) return !v->indices.present() && is_const_id(v->name.str());
  return false;
}

// Only literals and scalar variables are free of effects. Reading an array
// element can fail at run time (an index out of bounds, an array not yet
// allocated), so `a[i] * 0` keeps the read rather than hide the error.
bool no_side_effect(const Node* n) {
  if (n->is<Const>()) return true;
  if (const auto* u = n->try_as<VarUse>()) return !u->indices.present();
  if (const auto* v = n->try_as<Var>()) return !v->indices.present();
  return false;
}

bool is_local_dec(const Node* dec) {
  if (dec->is<VarDec>()) return true;
  const auto* g = dec->try_as<GlobalDef>();
  return g != nullptr && !g->exported;
}

const Node* folded(ConstValue v, AnnList ann) { return make<Const>(v, ann); }

// Wrap-around arithmetic goes through unsigned integers: no signed overflow.
std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
std::uint32_t bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// ---------------------------------------------------------------- folding

const Node* eval_monop(const Monop* m) {
  const Const* c = as_const(m->operand);
  if (c == nullptr) return m;
  const ConstValue& v = c->value;
  if (m->op == Operator::Neg && v.kind() == ConstKind::Int) return folded(ConstValue::integer(wrap(0u - bits(v.as_int()))), m->ann);
  if (m->op == Operator::Neg && v.kind() == ConstKind::Float) return folded(ConstValue::floating(-v.as_float()), m->ann);
  if (m->op == Operator::Not && v.kind() == ConstKind::Bool) return folded(ConstValue::boolean(!v.as_bool()), m->ann);
  return m;
}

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

// Only the integers 0 and 1 give identities.
const Node* identity(const Binop* b) {
  if (b->op == Operator::Add) {
    if (is_int(b->left, 0)) return b->right;
    if (is_int(b->right, 0)) return b->left;
  }
  if (b->op == Operator::Mul) {
    if ((is_int(b->left, 0) && no_side_effect(b->right)) || (is_int(b->right, 0) && no_side_effect(b->left)))
      return folded(ConstValue::integer(0), b->ann);
    if (is_int(b->left, 1)) return b->right;
    if (is_int(b->right, 1)) return b->left;
  }
  return b;
}

const Node* eval_binop(const Binop* b) {
  const Const* l = as_const(b->left);
  const Const* r = as_const(b->right);
  if (l != nullptr && r != nullptr) {
    if (auto v = fold_constants(b->op, l->value, r->value)) return folded(*v, b->ann);
    if (l->value.kind() == r->value.kind()) return b;
  }
  return identity(b);
}

const Node* eval_cond(const Cond* c) {
  const Const* test = as_const(c->cond);
  if (test == nullptr || test->value.kind() != ConstKind::Bool) return c;
  return test->value.as_bool() ? c->then_branch : c->else_branch;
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
// assignment (and so their declaration).
struct Table {
  std::unordered_map<std::uint32_t, const Node*> values;
  std::unordered_set<std::uint32_t> kept;
};

template <class K>
const K* rebuilt(const K* n, auto&& change) {
  K copy = *n;
  change(copy);
  return arena_new<K>(copy);
}

class Propagation {
 public:
  explicit Propagation(Table& table) : table_(table) {}

  const Node* operator()(const Node* n) {
    switch (n->kind) {
      case NodeKind::VarLet: return var_let(n->as<VarLet>());
      case NodeKind::VarUse: return var_use(n->as<VarUse>());
      case NodeKind::Monop: {
        const auto* m = n->as<Monop>();
        const Node* operand = (*this)(m->operand);
        const Monop* same = operand == m->operand ? m : rebuilt(m, [&](Monop& c) { c.operand = operand; });
        return eval_monop(same);
      }
      case NodeKind::Binop: {
        const auto* b = n->as<Binop>();
        const Node* left = (*this)(b->left);
        const Node* right = (*this)(b->right);
        const Binop* same = left == b->left && right == b->right
                                ? b
                                : rebuilt(b, [&](Binop& c) {
                                    c.left = left;
                                    c.right = right;
                                  });
        return eval_binop(same);
      }
      case NodeKind::Cond: return eval_cond(traverse_unit(*this, n)->as<Cond>());
      case NodeKind::TypeCast: return cast(n->as<TypeCast>());
      case NodeKind::Block: return block(n->as<Block>());
      default: return traverse_unit(*this, n);
    }
  }

 private:
  // An assignment of a constant to a constant variable is recorded; a
  // local one disappears, an exported global keeps its assignment.
  const Node* var_let(const VarLet* l) {
    const Symbol name = nameof(l->dec);
    if (l->indices.present() || !is_const_id(name.str())) return traverse_unit(*this, l);
    const Node* value = (*this)(l->value);
    if (is_const(value)) {
      table_.values[name.id()] = value;
      if (is_local_dec(l->dec)) return dummy_node();
    } else {
      // A value known only at run time: later uses must read the variable.
      table_.values.erase(name.id());
    }
    table_.kept.insert(name.id());
    if (value == l->value) return l;
    return rebuilt(l, [&](VarLet& c) { c.value = value; });
  }

  const Node* var_use(const VarUse* u) {
    if (u->indices.present()) return traverse_unit(*this, u);
    auto it = table_.values.find(nameof(u->dec).id());
    return it != table_.values.end() ? it->second : u;
  }

  // A function body's nested functions are visited after its statements,
  // so that the constants the body assigns (the sizes of its arrays) are
  // known where the nested functions use them.
  const Node* block(const Block* b) {
    std::vector<const Node*> items(b->items.begin(), b->items.end());
    bool changed = false;
    auto visit = [&](bool functions) {
      for (const Node*& item : items) {
        if (item->is<LocalFuns>() != functions) continue;
        const Node* out = (*this)(item);
        changed |= out != item;
        item = out;
      }
    };
    visit(false);
    visit(true);
    return changed ? make<Block>(list_of(items)) : b;
  }

  const Node* cast(const TypeCast* c) {
    const Node* operand = (*this)(c->operand);
    if (const Const* k = as_const(operand)) {
      const ConstValue& v = k->value;
      if (c->type->kind == TypeKind::Float && v.kind() == ConstKind::Int)
        return folded(ConstValue::floating(static_cast<double>(v.as_int())), c->ann);
      if (c->type->kind == TypeKind::Int && v.kind() == ConstKind::Float) {
        if (auto i = truncated(v.as_float())) return folded(ConstValue::integer(*i), c->ann);
      }
      if ((c->type->kind == TypeKind::Int && v.kind() == ConstKind::Int) ||
          (c->type->kind == TypeKind::Float && v.kind() == ConstKind::Float))
        return operand;
    }
    if (operand == c->operand) return c;
    return rebuilt(c, [&](TypeCast& t) { t.operand = operand; });
  }

  Table& table_;
};

// The declarations of the variables that were propagated have no uses left.
// A variable that keeps an assignment keeps its declaration too.
const Node* prune_vardecs(const Table& table, const Node* n) {
  if (const auto* v = n->try_as<VarDec>();
      v != nullptr && table.values.count(v->name.id()) != 0 && table.kept.count(v->name.id()) == 0)
    return dummy_node();
  return traverse_statements([&](const Node* child) { return prune_vardecs(table, child); }, n);
}

}  // namespace

Ir phase(Ir ir) {
  const Program* root = pointer_tree_input(ir, "constprop");
  Table table;
  const Node* propagated = Propagation(table)(root);
  return IrAst{prune_vardecs(table, propagated)->as<Program>()};
}

}  // namespace fern::constprop
