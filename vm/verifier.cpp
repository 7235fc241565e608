#include "verifier.h"

#include <algorithm>
#include <string>
#include <vector>

namespace fernvm {
namespace {

constexpr std::int32_t kUnseen = -1;

class Verifier {
 public:
  explicit Verifier(Program& p)
      : p_(p), owner_(p.code.size(), kUnseen), depth_(p.code.size(), kUnseen) {}

  void run() {
    for (std::uint32_t f = 0; f < p_.functions.size(); ++f) claim(f);
    for (std::uint32_t f = 0; f < p_.functions.size(); ++f) track_depths(f);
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

  // Operand-stack effect of one instruction.
  std::pair<int, int> effect(const Code& c) const {
    if (c.op == Op::Call) {
      const Function& callee = p_.functions[static_cast<std::size_t>(c.a)];
      return {static_cast<int>(callee.params), callee.results > 0 ? 1 : 0};
    }
    if (c.op == Op::Builtin) {
      const Signature& sig = builtins()[static_cast<std::size_t>(c.a)].sig;
      return {static_cast<int>(sig.params.size()), sig.result == VType::Void ? 0 : 1};
    }
    return {info(c.op).pops, info(c.op).pushes};
  }

  void check_local(std::size_t pc, const Function& fn) const {
    const Code& c = p_.code[pc];
    switch (c.op) {
      case Op::LoadLocal:
      case Op::LoadLocalRef:
      case Op::StoreLocal:
      case Op::Inc:
        if (static_cast<std::uint32_t>(c.a) >= fn.locals)
          fail(pc, "local " + std::to_string(c.a) + " does not exist (" + quoted(fn.label) + " has " +
                       std::to_string(fn.locals) + ")");
        break;
      default: break;
    }
  }

  void track_depths(std::uint32_t f) {
    Function& fn = p_.functions[f];
    std::vector<std::size_t> work;
    auto arrive = [&](std::size_t pc, std::int32_t depth) {
      if (depth_[pc] == kUnseen) {
        depth_[pc] = depth;
        work.push_back(pc);
      } else if (depth_[pc] != depth) {
        fail(pc, "operand stack depth " + std::to_string(depth) + " differs from " + std::to_string(depth_[pc]) +
                     " on another path");
      }
    };
    arrive(fn.entry, 0);
    while (!work.empty()) {
      const std::size_t pc = work.back();
      work.pop_back();
      check_local(pc, fn);
      const auto [pops, pushes] = effect(p_.code[pc]);
      const std::int32_t depth = depth_[pc];
      if (depth < pops) fail(pc, "operand stack underflow");
      const std::int32_t after = depth - pops + pushes;
      fn.max_stack = std::max(fn.max_stack, static_cast<std::uint32_t>(std::max(depth, after)));
      successors(pc, [&](std::size_t next) { arrive(next, after); });
    }
  }

  Program& p_;
  std::vector<std::int32_t> owner_;
  std::vector<std::int32_t> depth_;
};

}  // namespace

void verify(Program& program) { Verifier(program).run(); }

}  // namespace fernvm
