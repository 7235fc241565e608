#include "fuser.h"

#include <optional>
#include <vector>

namespace fernvm {
namespace {

// The fused forms of one operation, by what precedes and follows it.
struct BinopForms {
  Op with_local, with_constant, with_two_locals, stored, with_local_stored, with_constant_stored;
};
struct CompareForms {
  Op plain, with_local, with_constant, jumped, with_local_jumped, with_constant_jumped;
};

std::optional<BinopForms> binop_forms(Op op) {
  switch (op) {
#define FERN_FUSED_BINOP(name, kind, op) \
  case Op::name: return BinopForms{Op::name##L, Op::name##K, Op::name##LL, Op::name##S, Op::name##LS, Op::name##KS};
#include "fused.def"
    default: return std::nullopt;
  }
}

std::optional<CompareForms> compare_forms(Op op) {
  switch (op) {
#define FERN_FUSED_COMPARE(name, kind, op) \
  case Op::name:                                                                                       \
    return CompareForms{Op::name##BF, Op::name##LBF, Op::name##KBF, Op::name##JBF, Op::name##LJBF, Op::name##KJBF};
#include "fused.def"
    default: return std::nullopt;
  }
}

bool is_operand_load(Op op) { return op == Op::LoadLocal || op == Op::Push; }

class Fuser {
 public:
  explicit Fuser(Program& p) : p_(p), target_(p.code.size() + 1, false) {
    for (const Code& c : p.code) {
      const Flow flow = info(c.op).flow;
      if (flow == Flow::Branch || flow == Flow::Jump) target_[static_cast<std::size_t>(c.a)] = true;
    }
    for (const Function& f : p.functions) target_[f.entry] = true;
  }

  void run() {
    std::size_t i = 0;
    while (i < p_.code.size()) i += fuse_at(i);
  }

 private:
  Op op_at(std::size_t i) const { return i < p_.code.size() ? p_.code[i].op : Op::End; }

  // Control may enter the n instructions from i only at i.
  bool straight(std::size_t i, std::size_t n) const {
    for (std::size_t k = 1; k < n; ++k)
      if (i + k >= p_.code.size() || target_[i + k]) return false;
    return true;
  }

  // A branch_f, or a jump to one: how a condition ends.
  enum class Exit { None, Branch, JumpToBranch };
  Exit exit_at(std::size_t i) const {
    const Op op = op_at(i);
    if (op == Op::BranchFalse) return Exit::Branch;
    if (op == Op::Jump && p_.code[static_cast<std::size_t>(p_.code[i].a)].op == Op::BranchFalse)
      return Exit::JumpToBranch;
    return Exit::None;
  }

  // Tries the patterns at i, longest first; returns how many slots the
  // chosen one covers (1: none matched).
  std::size_t fuse_at(std::size_t i) {
    Code& c = p_.code[i];
    const bool local = c.op == Op::LoadLocal;
    if (is_operand_load(c.op)) {
      if (auto cmp = compare_forms(op_at(i + 1)); cmp && straight(i, 3)) {
        const Exit exit = exit_at(i + 2);
        if (exit == Exit::Branch) return set(c, local ? cmp->with_local : cmp->with_constant, 3);
        if (exit == Exit::JumpToBranch)
          return set(c, local ? cmp->with_local_jumped : cmp->with_constant_jumped, 3);
      }
      if (auto bin = binop_forms(op_at(i + 2)); local && op_at(i + 1) == Op::LoadLocal && bin && straight(i, 3))
        return set(c, bin->with_two_locals, 3);
      if (auto bin = binop_forms(op_at(i + 1)); bin && straight(i, 2)) {
        if (op_at(i + 2) == Op::StoreLocal && straight(i, 3))
          return set(c, local ? bin->with_local_stored : bin->with_constant_stored, 3);
        return set(c, local ? bin->with_local : bin->with_constant, 2);
      }
      if (op_at(i + 1) == Op::StoreLocal && straight(i, 2)) return set(c, local ? Op::CopyLocal : Op::SetLocal, 2);
    }
    if (auto cmp = compare_forms(c.op); cmp && straight(i, 2)) {
      const Exit exit = exit_at(i + 1);
      if (exit == Exit::Branch) return set(c, cmp->plain, 2);
      if (exit == Exit::JumpToBranch) return set(c, cmp->jumped, 2);
    }
    if (auto bin = binop_forms(c.op); bin && op_at(i + 1) == Op::StoreLocal && straight(i, 2))
      return set(c, bin->stored, 2);
    if (c.op == Op::Inc && op_at(i + 1) == Op::Jump && straight(i, 2)) return set(c, Op::IncJump, 2);
    if (local && op_at(i + 1) == Op::I2F && straight(i, 2)) return set(c, Op::LoadLocalI2F, 2);
    // Two constants in a row, unless the second one fuses with what follows.
    if (c.op == Op::Push && op_at(i + 1) == Op::Push && straight(i, 2) && !binop_forms(op_at(i + 2)) &&
        !compare_forms(op_at(i + 2)) && op_at(i + 2) != Op::StoreLocal)
      return set(c, Op::Push2, 2);
    // Two loads in a row, unless the second one fuses with what follows.
    if (local && op_at(i + 1) == Op::LoadLocal && straight(i, 2) && !binop_forms(op_at(i + 2)) &&
        !compare_forms(op_at(i + 2)) && op_at(i + 2) != Op::StoreLocal)
      return set(c, Op::LoadLocal2, 2);
    return 1;
  }

  static std::size_t set(Code& c, Op fused, std::size_t covered) {
    c.op = fused;
    return covered;
  }

  Program& p_;
  std::vector<bool> target_;
};

}  // namespace

void fuse(Program& program) { Fuser(program).run(); }

}  // namespace fernvm
