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
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "phases/phases.h"
#include "tree/annot.h"
#include "tree/traverse.h"
#include "base/errors.h"
#include "base/name_table.h"
#include "base/names.h"

namespace fern::unroll {
namespace {

#include "tree/tree_names.def"

// Iterations times statements per iteration; beyond this the copies would
// cost more code than the loop saves.
constexpr std::uint64_t kMaxStatements = 25;

// The questions about the shape of loops, on one tree.
class Shapes {
 public:
  explicit Shapes(Tree& tree) : tree_(tree) {}

  // The declaration behind a loop variable: an int VarDec without initial
  // value. Null for anything else.
  const VarDec* int_local(NodeId dec) const {
    const VarDec* d = dec == kNoNode ? nullptr : tree_.try_get<VarDec>(dec);
    if (d == nullptr || d->init != kNoNode || tree_.type(d->type).kind != TypeKind::Int) return nullptr;
    return d;
  }

  // A scalar use of the int local named `name`.
  bool is_use_of(NodeId n, Symbol name) const {
    const VarUse* use = tree_.try_get<VarUse>(n);
    if (use == nullptr || use->indices != kNoList) return false;
    const VarDec* d = int_local(use->dec);
    return d != nullptr && d->name == name;
  }

  std::optional<std::int32_t> int_literal(NodeId n) const {
    const Const* c = tree_.try_get<Const>(n);
    if (c == nullptr || c->value.kind() != ConstKind::Int) return std::nullopt;
    return c->value.as_int();
  }

  // The initialisation and the while of a recognised loop.
  struct Header {
    Symbol name;
    std::int32_t start;
    std::int32_t stop;
    NodeId loop;
    ListId body;
  };

  std::optional<Header> match_header(NodeId first, NodeId second) const {
    const VarLet* init = tree_.try_get<VarLet>(first);
    if (init == nullptr || init->indices != kNoList) return std::nullopt;
    const VarDec* v = int_local(init->dec);
    if (v == nullptr || !is_generated_id(v->name.str())) return std::nullopt;
    std::optional<std::int32_t> start = int_literal(init->value);
    const While* loop = tree_.try_get<While>(second);
    if (!start || loop == nullptr) return std::nullopt;
    const Binop* cond = tree_.try_get<Binop>(loop->cond);
    if (cond == nullptr || cond->op != Operator::Lt || !is_use_of(cond->left, v->name)) return std::nullopt;
    std::optional<std::int32_t> stop = int_literal(cond->right);
    const Block* body = tree_.try_get<Block>(loop->body);
    if (!stop || body == nullptr) return std::nullopt;
    return Header{v->name, *start, *stop, second, body->items};
  }

  // The step of the increment `v = v + step` that ends the body; the
  // statements before it are the first `rest` of the body.
  struct Increment {
    std::int32_t step;
    std::size_t rest;
  };

  std::optional<Increment> get_body_step(Symbol name, ListId body) const {
    const auto items = tree_.items(body);
    if (items.empty()) return std::nullopt;
    const VarLet* let = tree_.try_get<VarLet>(items.back());
    if (let == nullptr || let->indices != kNoList) return std::nullopt;
    const VarDec* s = int_local(let->dec);
    if (s == nullptr || s->name != name) return std::nullopt;
    const Binop* sum = tree_.try_get<Binop>(let->value);
    if (sum == nullptr || sum->op != Operator::Add || !is_use_of(sum->left, name)) return std::nullopt;
    std::optional<std::int32_t> step = int_literal(sum->right);
    if (!step) return std::nullopt;
    return Increment{*step, items.size() - 1};
  }

 protected:
  Tree& tree_;
};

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
// in the order the unroller will meet the loops. A loop variable is a
// generated local, so every use of it lies in the top-level declaration
// that declares it: only the declarations that hold a loop of the
// recognised shape are counted.
struct LoopUses {
  std::uint64_t inside;     // scalar uses and assignments in the two statements
  std::uint64_t body_lets;  // assignments in the body, the increment excepted
};

class UseCounter : public Shapes {
 public:
  explicit UseCounter(Tree& tree) : Shapes(tree) { loops_.reserve(16); }

  void declaration(NodeId decl) {
    if (holds_loop(decl)) node(decl);
  }

  void node(NodeId n) {
    switch (tree_.kind(n)) {
      case NodeKind::Block: {
        list(tree_.items(tree_.get<Block>(n).items));  // counting adds no lists: the span stays
        return;
      }
      case NodeKind::VarUse:
        if (const auto* d = tree_.try_get<VarDec>(tree_.get<VarUse>(n).dec)) ++total_.at(d->name);
        break;
      case NodeKind::VarLet:
        if (const auto* d = tree_.try_get<VarDec>(tree_.get<VarLet>(n).dec)) {
          ++total_.at(d->name);
          ++lets_.at(d->name);
        }
        break;
      default: break;
    }
    tree::for_each_child(tree_, n, [this](NodeId c) { node(c); });
  }

  // True when only the loop itself touches its variable and the body
  // leaves it to the increment.
  bool confined(const Header& h) const {
    auto it = loops_.find(h.loop);
    if (it == loops_.end()) return false;
    return it->second.body_lets == 0 && total_[h.name] == it->second.inside;
  }

 private:
  // Whether a list of statements below n holds a loop header, which is
  // all the unroller looks for; expressions hold no statements.
  bool holds_loop(NodeId n) const {
    if (const auto* b = tree_.try_get<Block>(n)) {
      const auto items = tree_.items(b->items);
      for (std::size_t i = 0; i + 1 < items.size(); ++i)
        if (match_header(items[i], items[i + 1])) return true;
    }
    bool found = false;
    tree::for_each_statement_child(tree_, n, [&](NodeId child) { found = found || holds_loop(child); });
    return found;
  }

  // Mirrors the pattern search of the unroller, so that every loop it will
  // ask about has its counts.
  void list(std::span<const NodeId> items) {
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
      const std::uint64_t before = total_[h->name];
      node(items[i]);
      node(tree_.get<While>(h->loop).cond);
      const std::uint64_t lets_before = lets_[h->name];
      list(tree_.items(h->body).first(inc->rest));
      const std::uint64_t body_lets = lets_[h->name] - lets_before;
      node(tree_.items(h->body).back());
      loops_[h->loop] = LoopUses{total_[h->name] - before, body_lets};
      i += 2;
    }
  }

  NameTable<std::uint64_t> total_;  // scalar uses and assignments of each local, program-wide
  NameTable<std::uint64_t> lets_;   // assignments of each local, program-wide
  std::unordered_map<NodeId, LoopUses> loops_;
};

class Unroller : public Shapes {
 public:
  Unroller(Tree& tree, const UseCounter& uses, std::unordered_set<std::uint32_t>& unrolled)
      : Shapes(tree), uses_(uses), unrolled_(unrolled) {}

  NodeId unroll(NodeId n) {
    if (tree_.is<Block>(n)) {
      const ListId items = tree_.get<Block>(n).items;
      const std::size_t start = tree_.begin_list();
      if (push_unrolled(items, tree_.size(items))) {
        const ListId list = tree_.end_list(start);
        tree_.get<Block>(n).items = list;
      } else {
        tree_.drop_list(start);
      }
      return n;
    }
    tree::rewrite_statement_children(tree_, n, [this](NodeId c) { return unroll(c); });
    return n;
  }

 private:
  // Pushes again the statements at places [from, to) of the tree's stack
  // of list items, with nested blocks spliced in and placeholders dropped,
  // as they will stand once the tree is flattened. Only the top level is
  // flattened here; the final flattening of the program does the rest.
  void push_spliced(std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      const NodeId x = tree_.pushed(k);
      if (tree_.is<DummyNode>(x)) continue;
      if (tree_.is<Block>(x)) {
        push_spliced_list(tree_.get<Block>(x).items);
      } else {
        tree_.push_item(x);
      }
    }
  }
  void push_spliced_list(ListId list) {
    for (NodeId x : tree_.items(list)) {
      if (tree_.is<DummyNode>(x)) continue;
      if (tree_.is<Block>(x)) {
        push_spliced_list(tree_.get<Block>(x).items);
      } else {
        tree_.push_item(x);
      }
    }
  }

  NodeId literal(std::int32_t value) {
    const NodeId n = tree_.add(Const{.value = ConstValue::integer(value)});
    tree_.set_type(n, kIntType);
    return n;
  }

  // Every scalar use of the local `name` in a copy of n replaced by the
  // literal `value`.
  NodeId replace_var(Symbol name, std::int32_t value, NodeId n) {
    if (is_use_of(n, name)) return literal(value);
    const NodeId copy = tree_.is<DummyNode>(n) ? n : tree_.clone(n);
    tree::rewrite_children(
        tree_, copy, [&](NodeId c) { return replace_var(name, value, c); },
        [&](ListId list) {
          const std::size_t start = tree_.begin_list();
          for (std::size_t i = 0; i < tree_.size(list); ++i) {
            const NodeId item = replace_var(name, value, tree_.items(list)[i]);
            tree_.push_item(item);
          }
          return tree_.end_list(start);
        });
    return copy;
  }

  // The same in n itself, for the last copy: the loop's own statements
  // have no other use once every other copy is made.
  NodeId replace_var_in_place(Symbol name, std::int32_t value, NodeId n) {
    if (is_use_of(n, name)) {
      tree_.release(n);
      return literal(value);
    }
    tree::rewrite_each_child(tree_, n, [&](NodeId c) { return replace_var_in_place(name, value, c); });
    return n;
  }

  // A Block of the items pushed since `start`.
  NodeId block_from(std::size_t start) { return tree_.add(Block{.items = tree_.end_list(start)}); }

  // Pushes the first `count` statements of the list, with their loops
  // unrolled, on the tree's stack of list items; whether anything changed.
  // Unrolling never changes the list itself (only the lists of the blocks
  // in it), so its items are read as they stand.
  bool push_unrolled(ListId list, std::size_t count) {
    bool changed = false;
    std::size_t i = 0;
    while (i < count) {
      const NodeId first = tree_.items(list)[i];
      std::optional<Header> h = i + 1 < count ? match_header(first, tree_.items(list)[i + 1]) : std::nullopt;
      if (!h) {
        const NodeId result = unroll(first);
        changed |= result != first;
        tree_.push_item(result);
        ++i;
        continue;
      }
      if (auto copies = unroll_loop(*h)) {
        // Unrolled: the initialisation goes with the loop.
        tree_.push_item(*copies);
        tree::release_subtree(tree_, first);
        changed = true;
      } else {
        tree_.push_item(first);
        tree_.push_item(tree_.items(list)[i + 1]);
      }
      i += 2;
    }
    return changed;
  }

  // The copies of the body when the loop was unrolled; otherwise nothing,
  // and loops inside the while are unrolled in place. What this pushes on
  // the stack of list items is gone when it returns.
  std::optional<NodeId> unroll_loop(const Header& h) {
    std::optional<Increment> inc = get_body_step(h.name, h.body);
    if (!inc || inc->step <= 0 || !uses_.confined(h)) {
      unroll(h.loop);
      return std::nullopt;
    }
    // Inner loops first: their copies count towards the size of this one.
    const std::size_t inner = tree_.begin_list();
    const bool inner_unrolled = push_unrolled(h.body, inc->rest);
    const std::size_t statements = tree_.begin_list();
    push_spliced(inner, statements);
    const std::size_t copies = tree_.begin_list();
    const std::size_t length = copies - statements;
    std::optional<std::uint64_t> count = iterations(h.start, h.stop, inc->step, length);
    if (!count) {
      tree_.drop_list(statements);
      if (!inner_unrolled) {
        tree_.drop_list(inner);
        return std::nullopt;
      }
      tree_.push_item(tree_.items(h.body).back());
      const NodeId new_body = block_from(inner);
      tree::release_block(tree_, tree_.get<While>(h.loop).body);
      tree_.get<While>(h.loop).body = new_body;
      return std::nullopt;
    }
    unrolled_.insert(h.name.id());
    // An empty body leaves nothing to copy, however often it would run.
    const std::uint64_t copy_count = length == 0 ? 0 : *count;
    for (std::uint64_t k = 0; k < copy_count; ++k) {
      // In range: every value lies below stop.
      const auto value = static_cast<std::int32_t>(std::int64_t{h.start} + static_cast<std::int64_t>(k) * inc->step);
      const bool last = k + 1 == copy_count;
      const std::size_t copy = tree_.begin_list();
      for (std::size_t s = statements; s < statements + length; ++s) {
        const NodeId statement = tree_.pushed(s);
        const NodeId replaced =
            last ? replace_var_in_place(h.name, value, statement) : replace_var(h.name, value, statement);
        tree_.push_item(replaced);
      }
      const NodeId block = block_from(copy);
      tree_.push_item(block);
    }
    const NodeId all = tree_.add(Block{.items = tree_.add_list(tree_.building(copies))});
    release_unrolled(h, inner, statements);
    tree_.drop_list(inner);
    return all;
  }

  // What an unrolled loop leaves behind once its copies are made: the
  // Blocks of the inner loops' copies, spliced into its own (the items
  // pushed at places [from, to)), its test, its increment, its body's
  // Block and the loop itself. The other statements of its body stand in
  // the last copy.
  void release_unrolled(const Header& h, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) release_spliced_blocks(tree_.pushed(k));
    tree::release_subtree(tree_, tree_.get<While>(h.loop).cond);
    tree::release_subtree(tree_, tree_.items(h.body).back());
    tree::release_block(tree_, tree_.get<While>(h.loop).body);
    tree_.release(h.loop);
  }
  void release_spliced_blocks(NodeId x) {
    if (!tree_.is<Block>(x)) return;
    for (NodeId item : tree_.items(tree_.get<Block>(x).items)) release_spliced_blocks(item);
    tree::release_block(tree_, x);
  }

  const UseCounter& uses_;
  std::unordered_set<std::uint32_t>& unrolled_;
};

// The declarations of the unrolled variables have no uses left. The walk
// also splices the unrolled copies. Both stand in the top-level
// declaration that has the copies.
void prune_vardecs(Tree& tree, const std::unordered_set<std::uint32_t>& unrolled, NodeId decl) {
  auto prune = [&](NodeId n) {
    const auto* d = tree.try_get<VarDec>(n);
    if (d == nullptr || !unrolled.contains(d->name.id())) return kNoNode;
    tree::release_subtree(tree, n);
    return tree.dummy();
  };
  tree::statement_pass(tree, decl, prune);
}

}  // namespace

// A loop variable is a generated local, so every use of it lies in the
// top-level declaration that declares it: its uses are counted, its loops
// unrolled and its declaration pruned one declaration at a time. Counters
// have fresh names, and copies of a loop stay in its declaration, so a
// declaration that unrolls a loop adds a name to the set.
struct ByDeclaration::State {
  explicit State(Tree& t) : tree(t), uses(t), unroller(t, uses, unrolled) { unrolled.reserve(10); }
  Tree& tree;
  UseCounter uses;
  std::unordered_set<std::uint32_t> unrolled;
  Unroller unroller;
};

ByDeclaration::ByDeclaration(Tree& tree) : state_(std::make_unique<State>(tree)) {}

ByDeclaration::~ByDeclaration() = default;

bool ByDeclaration::run(NodeId decl) {
  State& s = *state_;
  s.uses.declaration(decl);
  const std::size_t before = s.unrolled.size();
  if (s.unroller.unroll(decl) != decl) throw InvalidNode("a top-level declaration unrolled away");
  if (s.unrolled.size() == before) return false;
  prune_vardecs(s.tree, s.unrolled, decl);
  return true;
}

// The declarations with copies are flat; the program is flattened when
// none has any.
void ByDeclaration::finish(NodeId program) {
  if (state_->unrolled.empty()) {
    tree::flatten_blocks(state_->tree, program);
  } else {
    state_->tree.spliced();
  }
}

// Constant propagation runs again on the declarations with copies only:
// on the others it would change nothing.
Ir phase(Ir ir) {
  IrTree& flat = tree_input(ir, "unroll");
  ByDeclaration unrolling(flat.tree);
  std::vector<NodeId> with_copies;
  tree::for_each_declaration(flat.tree, flat.root, [&](NodeId decl) {
    if (unrolling.run(decl)) with_copies.push_back(decl);
  });
  unrolling.finish(flat.root);
  flat.tree.set_rewritten(std::move(with_copies));
  return ir;
}

}  // namespace fern::unroll
