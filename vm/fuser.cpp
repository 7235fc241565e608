#include "fuser.h"

#include <optional>
#include <vector>

namespace fernvm {
namespace {

struct BinopForms {
  Op with_local, with_constant;
};
struct CompareForms {
  Op plain, with_local, with_constant;
};

std::optional<BinopForms> binop_forms(Op op) {
  switch (op) {
#define FERN_FUSED_BINOP(name, kind, op) \
  case Op::name: return BinopForms{Op::name##L, Op::name##K};
#include "fused.def"
    default: return std::nullopt;
  }
}

std::optional<CompareForms> compare_forms(Op op) {
  switch (op) {
#define FERN_FUSED_COMPARE(name, kind, op) \
  case Op::name: return CompareForms{Op::name##BF, Op::name##LBF, Op::name##KBF};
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

  // Fuses the sequence at i if one matches; returns how many slots it covers.
  std::size_t fuse_at(std::size_t i) {
    Code& c = p_.code[i];
    const bool local = c.op == Op::LoadLocal;
    if (is_operand_load(c.op)) {
      if (auto cmp = compare_forms(op_at(i + 1)); cmp && op_at(i + 2) == Op::BranchFalse && straight(i, 3)) {
        c.op = local ? cmp->with_local : cmp->with_constant;
        return 3;
      }
      if (auto bin = binop_forms(op_at(i + 1)); bin && straight(i, 2)) {
        c.op = local ? bin->with_local : bin->with_constant;
        return 2;
      }
    }
    if (auto cmp = compare_forms(c.op); cmp && op_at(i + 1) == Op::BranchFalse && straight(i, 2)) {
      c.op = cmp->plain;
      return 2;
    }
    // Two loads in a row, unless the second one fuses with what follows.
    if (local && op_at(i + 1) == Op::LoadLocal && straight(i, 2) && !binop_forms(op_at(i + 2)) &&
        !compare_forms(op_at(i + 2))) {
      c.op = Op::LoadLocal2;
      return 2;
    }
    return 1;
  }

  Program& p_;
  std::vector<bool> target_;
};

}  // namespace

void fuse(Program& program) { Fuser(program).run(); }

}  // namespace fernvm
