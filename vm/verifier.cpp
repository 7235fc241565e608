#include "verifier.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace fernvm {
namespace {

constexpr std::int32_t kUnseen = -1;

// What a slot of the operand stack holds.
enum class Kind : std::uint8_t { Scalar, Array };

// Operand stacks as shared, interned lists: a stack is the id of its top
// cell, cell 0 is the empty stack, and equal stacks have equal ids, so
// paths meeting at an instruction compare in constant time. Each cell also
// has a jump link (skew-binary), so that dropping n cells takes O(log n)
// steps. Memory grows by at most one cell per push.
class StackShapes {
 public:
  static constexpr std::uint32_t kEmpty = 0;

  StackShapes() { cells_.push_back({kEmpty, kEmpty, 0, Kind::Scalar}); }

  std::uint32_t depth(std::uint32_t s) const { return cells_[s].depth; }
  Kind top(std::uint32_t s) const { return cells_[s].kind; }

  std::uint32_t push(std::uint32_t s, Kind kind) {
    const std::uint64_t key = (std::uint64_t{s} << 1) | static_cast<std::uint64_t>(kind);
    auto [it, added] = interned_.try_emplace(key, static_cast<std::uint32_t>(cells_.size()));
    if (added) {
      const Cell& parent = cells_[s];
      const Cell& jump = cells_[parent.jump];
      const bool skip = s != kEmpty && parent.depth - jump.depth == jump.depth - cells_[jump.jump].depth;
      cells_.push_back({s, skip ? jump.jump : s, parent.depth + 1, kind});
    }
    return it->second;
  }

  // The stack without its top n cells (n at most its depth).
  std::uint32_t below(std::uint32_t s, std::uint32_t n) const {
    const std::uint32_t target = cells_[s].depth - n;
    while (cells_[s].depth > target) s = cells_[cells_[s].jump].depth >= target ? cells_[s].jump : cells_[s].parent;
    return s;
  }

 private:
  struct Cell {
    std::uint32_t parent, jump, depth;
    Kind kind;
  };
  std::vector<Cell> cells_;
  std::unordered_map<std::uint64_t, std::uint32_t> interned_;
};

class Verifier {
 public:
  explicit Verifier(Program& p)
      : p_(p), owner_(p.code.size(), kUnseen), stack_(p.code.size(), kUnseenStack) {}

  void run() {
    for (std::uint32_t f = 0; f < p_.functions.size(); ++f) claim(f);
    for (std::uint32_t f = 0; f < p_.functions.size(); ++f) track_stacks(f);
  }

 private:
  [[noreturn]] void fail(std::size_t pc, const std::string& message) const {
    throw LoadError(p_.files[p_.code_module[pc]], p_.code_line[pc], message);
  }

  static std::string quoted(const std::string& s) { return "\"" + s + "\""; }

  // Successors of the instruction at pc, in the order they are explored.
  template <class Visit>
  void successors(std::size_t pc, Visit visit) const {
    const Code& c = p_.code[pc];
    switch (info(c.op).flow) {
      case Flow::Next: visit(pc + 1); break;
      case Flow::Branch:
        visit(pc + 1);
        visit(static_cast<std::size_t>(c.a));
        break;
      case Flow::Jump: visit(static_cast<std::size_t>(c.a)); break;
      case Flow::Stop: break;
    }
  }

  // Marks the code reachable from f's entry as f's, and learns from its
  // returns whether f leaves a result.
  void claim(std::uint32_t f) {
    Function& fn = p_.functions[f];
    std::vector<std::size_t> work;
    auto visit = [&](std::size_t pc) {
      if (owner_[pc] == static_cast<std::int32_t>(f)) return;
      if (owner_[pc] != kUnseen)
        fail(pc, "functions " + quoted(p_.functions[static_cast<std::size_t>(owner_[pc])].label) + " and " +
                     quoted(fn.label) + " share code");
      owner_[pc] = static_cast<std::int32_t>(f);
      work.push_back(pc);
    };
    visit(fn.entry);
    while (!work.empty()) {
      const std::size_t pc = work.back();
      work.pop_back();
      const Op op = p_.code[pc].op;
      if (op == Op::End) fail(pc, "control runs past the last instruction");
      if (op == Op::Return || op == Op::ReturnVoid) {
        const int results = op == Op::Return ? 1 : 0;
        if (fn.results >= 0 && fn.results != results)
          fail(pc, quoted(fn.label) + " returns both with and without a value");
        fn.results = results;
      }
      successors(pc, visit);
    }
  }

  // What each operand popped must be, top of stack first, and what the
  // instruction pushes. Calls of functions in the program take values of
  // either kind: their parameters have no declared types here.
  struct Effect {
    int pops = 0;
    int pushes = 0;
    Kind popped[3] = {Kind::Scalar, Kind::Scalar, Kind::Scalar};  // for up to three pops
    bool any_popped = false;
    Kind pushed = Kind::Scalar;
  };

  Effect effect(const Code& c) const {
    Effect e;
    e.pops = info(c.op).pops;
    e.pushes = info(c.op).pushes;
    switch (c.op) {
      case Op::Call: {
        const Function& callee = p_.functions[static_cast<std::size_t>(c.a)];
        e.pops = static_cast<int>(callee.params);
        e.pushes = callee.results > 0 ? 1 : 0;
        e.any_popped = true;
        break;
      }
      case Op::Builtin: {
        const Signature& sig = builtins()[static_cast<std::size_t>(c.a)].sig;
        e.pops = static_cast<int>(sig.params.size());
        e.pushes = sig.result == VType::Void ? 0 : 1;
        break;
      }
      case Op::LoadLocalRef:
      case Op::LoadOuterRef:
      case Op::LoadGlobalRef:
      case Op::NewArray: e.pushed = Kind::Array; break;
      case Op::StoreLocalRef:
      case Op::StoreOuterRef:
      case Op::StoreGlobalRef: e.popped[0] = Kind::Array; break;
      case Op::LoadElem:
      case Op::StoreElem: e.popped[0] = Kind::Array; break;  // the array above the index (and value)
      default: break;
    }
    return e;
  }

  void check_local(std::size_t pc, const Function& fn) const {
    const Code& c = p_.code[pc];
    switch (c.op) {
      case Op::LoadLocal:
      case Op::LoadLocalRef:
      case Op::StoreLocal:
      case Op::StoreLocalRef:
      case Op::Inc:
        if (static_cast<std::uint32_t>(c.a) >= fn.locals)
          fail(pc, "local " + std::to_string(c.a) + " does not exist (" + quoted(fn.label) + " has " +
                       std::to_string(fn.locals) + ")");
        break;
      default: break;
    }
  }

  void track_stacks(std::uint32_t f) {
    Function& fn = p_.functions[f];
    std::vector<std::size_t> work;
    auto arrive = [&](std::size_t pc, std::uint32_t stack) {
      if (stack_[pc] == kUnseenStack) {
        stack_[pc] = stack;
        work.push_back(pc);
      } else if (stack_[pc] != stack) {
        const std::uint32_t depth = stacks_.depth(stack), other = stacks_.depth(stack_[pc]);
        if (depth != other)
          fail(pc, "operand stack depth " + std::to_string(depth) + " differs from " + std::to_string(other) +
                       " on another path");
        fail(pc, "operand stack holds an array reference on one path and a scalar on another");
      }
    };
    fn.frame_size = std::int64_t{fn.locals} + fn.max_stack;
    arrive(fn.entry, StackShapes::kEmpty);
    while (!work.empty()) {
      const std::size_t pc = work.back();
      work.pop_back();
      check_local(pc, fn);
      const Effect e = effect(p_.code[pc]);
      std::uint32_t stack = stack_[pc];
      const auto depth = static_cast<std::int64_t>(stacks_.depth(stack));
      if (depth < e.pops) fail(pc, "operand stack underflow");
      if (e.any_popped) {
        stack = stacks_.below(stack, static_cast<std::uint32_t>(e.pops));
      } else {
        for (int k = 0; k < e.pops; ++k) {
          const Kind found = stacks_.top(stack);
          const Kind wanted = k < 3 ? e.popped[k] : Kind::Scalar;
          if (found != wanted)
            fail(pc, found == Kind::Array ? "an array reference where a scalar is expected"
                                          : "a scalar where an array reference is expected");
          stack = stacks_.below(stack, 1);
        }
      }
      for (int k = 0; k < e.pushes; ++k) stack = stacks_.push(stack, e.pushed);
      const auto after = static_cast<std::uint32_t>(depth - e.pops + e.pushes);
      fn.max_stack = std::max({fn.max_stack, static_cast<std::uint32_t>(depth), after});
      fn.frame_size = std::int64_t{fn.locals} + fn.max_stack;
      successors(pc, [&](std::size_t next) { arrive(next, stack); });
    }
  }

  static constexpr std::uint32_t kUnseenStack = 0xffffffff;

  Program& p_;
  std::vector<std::int32_t> owner_;
  std::vector<std::uint32_t> stack_;  // the operand stack on entry to each instruction
  StackShapes stacks_;
};

}  // namespace

void verify(Program& program) { Verifier(program).run(); }

}  // namespace fernvm
