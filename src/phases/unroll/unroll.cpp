// Loop unrolling. Small counted loops whose bounds and step have become
// literals are replaced by one copy of the body per iteration, with the loop
// variable replaced by its value in that iteration; the next constant
// propagation then folds the expressions that became constant.
//
// A loop is recognised as two consecutive statements of one list:
//
//   v = start;
//   while (v < stop) { ...; v = v + step; }
//
// where v is a generated int local without initial value and start, stop
// and step are integer literals. It is unrolled only when nothing but these
// two statements touches v (so its value after the loop is never needed and
// its declaration can go), when the body does not assign v itself, when the
// step is positive and the variable reaches the bound without wrapping
// around, and when the copies hold at most kMaxStatements statements.
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "phases/phases.h"
#include "types/error.h"
#include "util/annot.h"
#include "util/names.h"
#include "util/traverse.h"

namespace fern::unroll {
namespace {

// Iterations times statements per iteration; beyond this the copies would
// cost more code than the loop saves.
constexpr std::uint64_t kMaxStatements = 25;

// The declaration behind a loop variable: an int VarDec without initial
// value. Null for anything else.
const VarDec* int_local(const Node* dec) {
  const VarDec* d = dec == nullptr ? nullptr : dec->try_as<VarDec>();
  if (d == nullptr || d->init != nullptr || d->type->kind != TypeKind::Int) return nullptr;
  return d;
}

// A scalar use of the int local named `name`.
bool is_use_of(const Node* n, Symbol name) {
  const VarUse* use = n->try_as<VarUse>();
  if (use == nullptr || use->indices.present()) return false;
  const VarDec* d = int_local(use->dec);
  return d != nullptr && d->name == name;
}

std::optional<std::int32_t> int_literal(const Node* n) {
  const Const* c = n->try_as<Const>();
  if (c == nullptr || c->value.kind() != ConstKind::Int) return std::nullopt;
  return c->value.as_int();
}

// The initialisation and the while of a recognised loop.
struct Header {
  Symbol name;
  std::int32_t start;
  std::int32_t stop;
  const While* loop;
  NodeList body;
};

std::optional<Header> match_header(const Node* first, const Node* second) {
  const VarLet* init = first->try_as<VarLet>();
  if (init == nullptr || init->indices.present()) return std::nullopt;
  const VarDec* v = int_local(init->dec);
  if (v == nullptr || !is_generated_id(v->name.str())) return std::nullopt;
  std::optional<std::int32_t> start = int_literal(init->value);
  const While* loop = second->try_as<While>();
  if (!start || loop == nullptr) return std::nullopt;
  const Binop* cond = loop->cond->try_as<Binop>();
  if (cond == nullptr || cond->op != Operator::Lt || !is_use_of(cond->left, v->name)) return std::nullopt;
  std::optional<std::int32_t> stop = int_literal(cond->right);
  const Block* body = loop->body->try_as<Block>();
  if (!stop || body == nullptr) return std::nullopt;
  return Header{v->name, *start, *stop, loop, body->items};
}

// The step of the increment `v = v + step` that ends the body, and the body
// without it.
struct Increment {
  std::int32_t step;
  NodeList rest;
};

std::optional<Increment> get_body_step(Symbol name, NodeList body) {
  if (body.empty()) return std::nullopt;
  const VarLet* let = body.back()->try_as<VarLet>();
  if (let == nullptr || let->indices.present()) return std::nullopt;
  const VarDec* s = int_local(let->dec);
  if (s == nullptr || s->name != name) return std::nullopt;
  const Binop* sum = let->value->try_as<Binop>();
  if (sum == nullptr || sum->op != Operator::Add || !is_use_of(sum->left, name)) return std::nullopt;
  std::optional<std::int32_t> step = int_literal(sum->right);
  if (!step) return std::nullopt;
  return Increment{*step, NodeList{body.span().first(body.size() - 1)}};
}

// How often the body runs, when that is small enough to unroll `length`
// statements per iteration. Only positive steps count: with any other the
// variable never reaches the bound. The count is computed, not enumerated,
// so a loop of billions of iterations costs nothing to reject; a variable
// that would wrap around past the largest int before reaching the bound
// keeps running, so such a loop stays as it is.
std::optional<std::uint64_t> iterations(std::int32_t start, std::int32_t stop, std::int32_t step, std::size_t length) {
  if (step <= 0) return std::nullopt;
  if (start >= stop) return 0;
  std::int64_t distance = std::int64_t{stop} - std::int64_t{start};
  std::int64_t count = (distance + step - 1) / step;
  if (std::int64_t{start} + count * step > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  auto n = static_cast<std::uint64_t>(count);
  if (length != 0 && n > kMaxStatements / length) return std::nullopt;
  return n;
}

// How each loop variable is touched, counted once before anything changes,
// in the order the unroller will meet the loops.
struct LoopUses {
  std::uint64_t inside;     // scalar uses and assignments in the two statements
  std::uint64_t body_lets;  // assignments in the body, the increment excepted
};

class UseCounter {
 public:
  UseCounter() {
    total_.reserve(64);
    lets_.reserve(64);
    loops_.reserve(16);
  }

  void node(const Node* n) {
    switch (n->kind) {
      case NodeKind::Block: list(n->as<Block>()->items); return;
      case NodeKind::VarUse:
        if (const VarDec* d = n->as<VarUse>()->dec->try_as<VarDec>()) ++total_[d->name.id()];
        break;
      case NodeKind::VarLet:
        if (const VarDec* d = n->as<VarLet>()->dec->try_as<VarDec>()) {
          ++total_[d->name.id()];
          ++lets_[d->name.id()];
        }
        break;
      default: break;
    }
    traverse_unit(
        [this](const Node* c) {
          node(c);
          return c;
        },
        n);
  }

  // True when only the loop itself touches its variable and the body leaves
  // it to the increment.
  bool confined(const Header& h) const {
    auto it = loops_.find(h.loop);
    if (it == loops_.end()) return false;
    return it->second.body_lets == 0 && count(total_, h.name) == it->second.inside;
  }

 private:
  using Counts = std::unordered_map<std::uint32_t, std::uint64_t>;

  static std::uint64_t count(const Counts& c, Symbol name) {
    auto it = c.find(name.id());
    return it == c.end() ? 0 : it->second;
  }

  // Mirrors the pattern search of the unroller, so that every loop it will
  // ask about has its counts.
  void list(NodeList items) {
    std::size_t i = 0;
    while (i < items.size()) {
      std::optional<Header> h = i + 1 < items.size() ? match_header(items[i], items[i + 1]) : std::nullopt;
      if (!h) {
        node(items[i]);
        ++i;
        continue;
      }
      std::optional<Increment> inc = get_body_step(h->name, h->body);
      if (!inc) {
        node(items[i]);
        node(items[i + 1]);
        i += 2;
        continue;
      }
      std::uint64_t before = count(total_, h->name);
      node(items[i]);
      node(h->loop->cond);
      std::uint64_t lets_before = count(lets_, h->name);
      list(inc->rest);
      std::uint64_t body_lets = count(lets_, h->name) - lets_before;
      node(h->body.back());
      loops_[h->loop] = LoopUses{count(total_, h->name) - before, body_lets};
      i += 2;
    }
  }

  Counts total_;  // scalar uses and assignments of each local, program-wide
  Counts lets_;   // assignments of each local, program-wide
  std::unordered_map<const Node*, LoopUses> loops_;
};

// Every scalar use of the local `name` replaced by the literal `value`.
const Node* replace_var(Symbol name, const Node* value, const Node* n) {
  if (is_use_of(n, name)) return value;
  return traverse_unit([&](const Node* c) { return replace_var(name, value, c); }, n);
}

// The statements of a list with nested blocks spliced in and placeholders
// dropped, as they will stand once the tree is flattened. Only the top
// level is flattened here; the final rebuild of the program does the rest.
void splice(NodeList items, std::vector<const Node*>& out) {
  for (const Node* x : items) {
    if (x->is<DummyNode>()) continue;
    if (const Block* b = x->try_as<Block>()) splice(b->items, out);
    else out.push_back(x);
  }
}

class Unroller {
 public:
  Unroller(const UseCounter& uses, std::unordered_set<std::uint32_t>& unrolled) : uses_(uses), unrolled_(unrolled) {}

  const Node* unroll(const Node* n) {
    if (const Block* b = n->try_as<Block>()) {
      NodeList items = unroll_body(b->items);
      if (same(items, b->items)) return b;
      return make<Block>(items);
    }
    return traverse_statements([this](const Node* c) { return unroll(c); }, n);
  }

 private:
  static bool same(NodeList a, NodeList b) { return a.begin() == b.begin() && a.size() == b.size(); }

  NodeList unroll_body(NodeList items) {
    std::vector<const Node*> out;
    out.reserve(items.size());
    bool changed = false;
    auto emit = [&](const Node* original, const Node* result) {
      changed |= result != original;
      out.push_back(result);
    };
    std::size_t i = 0;
    while (i < items.size()) {
      std::optional<Header> h = i + 1 < items.size() ? match_header(items[i], items[i + 1]) : std::nullopt;
      if (!h) {
        emit(items[i], unroll(items[i]));
        ++i;
        continue;
      }
      const Node* loop = unroll_loop(*h);
      if (loop == nullptr) {
        // Unrolled: the initialisation goes with the loop.
        out.push_back(unrolled_copies_);
        changed = true;
      } else {
        out.push_back(items[i]);
        emit(items[i + 1], loop);
      }
      i += 2;
    }
    return changed ? list_of(out) : items;
  }

  // Null when the loop was unrolled (its copies are left in
  // unrolled_copies_); otherwise the while, with loops inside it unrolled.
  const Node* unroll_loop(const Header& h) {
    std::optional<Increment> inc = get_body_step(h.name, h.body);
    if (!inc || inc->step <= 0 || !uses_.confined(h)) return unroll(h.loop);
    // Inner loops first: their copies count towards the size of this one.
    NodeList inner = unroll_body(inc->rest);
    std::vector<const Node*> statements;
    splice(inner, statements);
    std::optional<std::uint64_t> count = iterations(h.start, h.stop, inc->step, statements.size());
    if (!count) {
      if (same(inner, inc->rest)) return h.loop;
      std::vector<const Node*> body(inner.begin(), inner.end());
      body.push_back(h.body.back());
      While copy = *h.loop;
      copy.body = make<Block>(list_of(body));
      return arena_new<While>(copy);
    }
    unrolled_.insert(h.name.id());
    std::vector<const Node*> copies;
    // An empty body leaves nothing to copy, however often it would run.
    std::uint64_t copy_count = statements.empty() ? 0 : *count;
    copies.reserve(static_cast<std::size_t>(copy_count));
    AnnList int_ann = AnnList{}.with_type(Type::int_type());
    for (std::uint64_t k = 0; k < copy_count; ++k) {
      // In range: every value lies below stop.
      auto value = static_cast<std::int32_t>(std::int64_t{h.start} + static_cast<std::int64_t>(k) * inc->step);
      const Node* literal = make<Const>(ConstValue::integer(value), int_ann);
      std::vector<const Node*> copy;
      copy.reserve(statements.size());
      for (const Node* s : statements) copy.push_back(replace_var(h.name, literal, s));
      copies.push_back(make<Block>(list_of(copy)));
    }
    unrolled_copies_ = make<Block>(list_of(copies));
    return nullptr;
  }

  const UseCounter& uses_;
  std::unordered_set<std::uint32_t>& unrolled_;
  const Node* unrolled_copies_ = nullptr;
};

// The declarations of the unrolled variables have no uses left.
const Node* prune_vardecs(const std::unordered_set<std::uint32_t>& unrolled, const Node* n) {
  if (const VarDec* d = n->try_as<VarDec>(); d != nullptr && unrolled.contains(d->name.id())) return dummy_node();
  return traverse_statements([&](const Node* c) { return prune_vardecs(unrolled, c); }, n);
}

}  // namespace

Ir phase(Ir ir) {
  const Program* program = pointer_tree_input(ir, "unroll");
  UseCounter uses;
  uses.node(program);
  std::unordered_set<std::uint32_t> unrolled;
  unrolled.reserve(10);
  const Node* root = Unroller(uses, unrolled).unroll(program);
  if (!unrolled.empty()) root = prune_vardecs(unrolled, root);
  return Ir{IrAst{root->as<Program>()}};
}

}  // namespace fern::unroll
