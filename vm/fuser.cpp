#include "fuser.h"

#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

namespace fernvm {
namespace {

// The fused forms of one operation, by what precedes and follows it.
struct BinopForms {
  Op with_local, with_constant, with_two_locals, stored, with_local_stored, with_constant_stored,
      with_local_constant, with_element, with_local_element, with_sum_element, with_stacked_sum_element,
      with_two_locals_stored, with_constant_local, stored_element, stored_local_element, with_row_element,
      with_column_element, with_two_elements, with_two_2d_elements, with_local_element_2d, with_local_2d_element,
      with_elements, with_stencil;
};
struct CompareForms {
  Op plain, with_local, with_constant, jumped, with_local_jumped, with_constant_jumped, with_two_locals,
      with_local_constant, stepped_two_locals, stepped_local_constant, with_element, with_sum_of_elements,
      looped_sum_of_elements;
  Op adder;  // the addition of the operands' kind
};

std::optional<BinopForms> binop_forms(Op op) {
  switch (op) {
#define FERN_FUSED_BINOP(name, kind, op) \
  case Op::name:                         \
    return BinopForms{Op::name##L, Op::name##K, Op::name##LL, Op::name##S, Op::name##LS, Op::name##KS, Op::name##LK, \
                      Op::name##E, Op::name##EL, Op::name##EA, Op::name##EAA, Op::name##LLS, Op::name##KL, \
                      Op::name##SE, Op::name##SEL, Op::name##ER, Op::name##EC, \
                      Op::name##EE, Op::name##EES, Op::name##LE, Op::name##LES, Op::name##EN, Op::name##ES};
#include "fused.def"
    default: return std::nullopt;
  }
}

constexpr Op adder_of_sint = Op::IAdd;
constexpr Op adder_of_flt = Op::FAdd;

std::optional<CompareForms> compare_forms(Op op) {
  switch (op) {
#define FERN_FUSED_COMPARE(name, kind, op) \
  case Op::name:                                                                                       \
    return CompareForms{Op::name##BF,    Op::name##LBF,  Op::name##KBF,  Op::name##JBF,   Op::name##LJBF, \
                        Op::name##KJBF,  Op::name##LLBF, Op::name##LKBF, Op::name##IncLL, Op::name##IncLK, \
                        Op::name##EBF, Op::name##SumBF, Op::name##SumLoop, adder_of_##kind};
#include "fused.def"
    default: return std::nullopt;
  }
}

bool is_loop_step(Op op) {
  switch (op) {
#define FERN_FUSED_COMPARE(name, kind, op) \
  case Op::name##IncLL:                    \
  case Op::name##IncLK:
#include "fused.def"
      return true;
    default: return false;
  }
}

// The compare of a fused test of a sum of elements, if op is one.
std::optional<Op> sum_compared(Op op) {
  switch (op) {
#define FERN_FUSED_COMPARE(name, kind, op) \
  case Op::name##SumBF: return Op::name;
#include "fused.def"
    default: return std::nullopt;
  }
}

// The operation that an element form `name` + ER or EC combines with.
std::optional<BinopForms> combined_with_element(Op form) {
  switch (form) {
#define FERN_FUSED_BINOP(name, kind, op) \
  case Op::name##ER:                     \
  case Op::name##EC: return binop_forms(Op::name);
#include "fused.def"
    default: return std::nullopt;
  }
}

// The form of an element update by a product that runs a whole loop.
std::optional<Op> looped_update(Op op) {
  if (op == Op::FAddMulLEE) return Op::FAddMulLEELoop;
  if (op == Op::FSubMulLEE) return Op::FSubMulLEELoop;
  return std::nullopt;
}

bool is_operand_load(Op op) { return op == Op::LoadLocal || op == Op::Push; }

// `mul; add` or `mul; sub` of one kind, taking the product of two locals.
std::optional<Op> accumulated_product(Op mul, Op acc) {
  if (mul == Op::FMul && acc == Op::FAdd) return Op::FAddMulLL;
  if (mul == Op::FMul && acc == Op::FSub) return Op::FSubMulLL;
  if (mul == Op::IMul && acc == Op::IAdd) return Op::IAddMulLL;
  if (mul == Op::IMul && acc == Op::ISub) return Op::ISubMulLL;
  return std::nullopt;
}

// The same with the sum started from a constant: `load K; load local;
// load local; mul; add`.
std::optional<Op> constant_accumulated_product(Op mul, Op acc) {
  const auto plain = accumulated_product(mul, acc);
  if (!plain) return std::nullopt;
  switch (*plain) {
    case Op::FAddMulLL: return Op::FAddMulKLL;
    case Op::FSubMulLL: return Op::FSubMulKLL;
    case Op::IAddMulLL: return Op::IAddMulKLL;
    default: return Op::ISubMulKLL;
  }
}

// A float operation on an int local converted and a constant:
// `iload; i2f; load K; op`.
std::optional<Op> converted_with_constant(Op op) {
  switch (op) {
    case Op::FAdd: return Op::FAddI2FK;
    case Op::FSub: return Op::FSubI2FK;
    case Op::FMul: return Op::FMulI2FK;
    case Op::FDiv: return Op::FDivI2FK;
    default: return std::nullopt;
  }
}

bool is_add_or_sub(Op op) { return op == Op::IAdd || op == Op::ISub; }

bool is_element_access(Op op) { return op == Op::LoadElem || op == Op::StoreElem; }

// Element loads of a two-dimensional array whose operands a descriptor
// holds (see fused.def).
bool is_2d_element_load(Op op) { return op == Op::LoadElemMulAddL || op == Op::LoadElemRow || op == Op::LoadElemColumn; }
bool is_2d_element(Op op) {
  return is_2d_element_load(op) || op == Op::StoreElemMulAddL || op == Op::StoreElemRow || op == Op::StoreElemColumn;
}

// A local's byte offset in its frame, as a descriptor holds it: 16 bits.
constexpr std::int64_t kDescribableLocals = 0x10000 / 16;

bool is_unary_maths(std::int32_t builtin) {
  if (builtin < static_cast<std::int32_t>(BuiltinId::Sqrt)) return false;
  const auto& sig = builtins()[static_cast<std::size_t>(builtin)].sig;
  return sig.params.size() == 1;
}

// A fused form and how many slots it covers (1: nothing fused).
struct Choice {
  Op op;
  std::size_t covered;
};

class Fuser {
 public:
  explicit Fuser(Program& p) : p_(p), target_(p.code.size() + 1, false) {
    for (const Code& c : p.code) {
      original_.push_back(c.op);
      const Flow flow = info(c.op).flow;
      if (flow == Flow::Branch || flow == Flow::Jump) target_[static_cast<std::size_t>(c.a)] = true;
    }
    for (const Function& f : p.functions) target_[f.entry] = true;
  }

  void run() {
    std::size_t i = 0;
    struct Closable {
      std::size_t form, step;
      Op looped;
    };
    std::vector<Closable> closable;
    while (i < p_.code.size()) {
      Choice choice = choose(i, true);
      if (auto run_of = run_of_elements(i, choice)) choice = *run_of;
      p_.code[i].op = choice.op;
      describe_2d_elements(i, i + choice.covered);
      if (auto bin = binop_forms(op_at(i + 9)); bin && choice.op == bin->with_elements && one_array(i, choice.covered))
        p_.code[i].op = bin->with_stencil;
      if (is_loop_step(choice.op)) describe_loop_step(i);
      if (auto cmp = sum_compared(choice.op)) {
        describe_branch(i + 23);
        closable.push_back({i, static_cast<std::size_t>(p_.code[i + 23].a), compare_forms(*cmp)->looped_sum_of_elements});
      }
      if (auto looped = looped_update(choice.op)) closable.push_back({i, i + choice.covered, *looped});
      i += choice.covered;
    }
    // Every loop step is fused by now.
    for (const Closable& c : closable) close_loop(c.form, c.step, c.looped);
  }

 private:
  // Patterns are matched against the code as written, never as fused.
  Op op_at(std::size_t i) const { return i < original_.size() ? original_[i] : Op::End; }

  bool ops_at(std::size_t i, std::initializer_list<Op> ops) const {
    for (Op op : ops)
      if (op_at(i++) != op) return false;
    return true;
  }

  // Control may enter the n instructions from i only at i.
  bool straight(std::size_t i, std::size_t n) const {
    for (std::size_t k = 1; k < n; ++k)
      if (i + k >= p_.code.size() || target_[i + k]) return false;
    return true;
  }

  // The locals that a two-dimensional element access at i would name all
  // fit a descriptor.
  bool describable_2d(std::size_t i) const {
    for (std::size_t k = i; k < i + 9 && k < p_.code.size(); ++k) {
      const Code& c = p_.code[k];
      if ((c.op == Op::LoadLocal || c.op == Op::LoadLocalRef) && (c.a < 0 || c.a >= kDescribableLocals)) return false;
    }
    return true;
  }

  // The constant K of `load K; iadd|isub` as an amount to add, wrapping.
  std::uint32_t signed_offset(std::size_t constant) const {
    const auto k = static_cast<std::uint32_t>(p_.code[constant].b);
    return op_at(constant + 1) == Op::ISub ? 0u - k : k;
  }

  // Writes the descriptor of the two-dimensional element access at s into
  // fields of its covered slots that no handler reads otherwise.
  void describe_2d(std::size_t s, Op form) {
    const bool row = form == Op::LoadElemRow || form == Op::StoreElemRow;
    const bool column = form == Op::LoadElemColumn || form == Op::StoreElemColumn;
    auto offset_of = [&](std::size_t k) { return static_cast<std::uint16_t>(p_.code[k].a * 16); };
    const std::size_t n = column ? s + 3 : s + 1;
    const std::size_t j = column ? s + 5 : s + 3;
    const std::size_t a = row || column ? s + 7 : s + 5;
    const std::uint16_t offsets[4] = {offset_of(s), offset_of(n), offset_of(j), offset_of(a)};
    const std::uint32_t amounts[2] = {column ? signed_offset(s + 1) : 0, row ? signed_offset(s + 4) : 0};
    std::memcpy(&p_.code[s].b, offsets, sizeof offsets);
    p_.code[s + 2].a = row || column ? 9 : 7;
    std::memcpy(&p_.code[s + 2].b, amounts, sizeof amounts);
  }

  void describe_2d_elements(std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end;) {
      const auto element = element_at(k);
      if (element && is_2d_element(element->op) && k + element->covered <= end) {
        describe_2d(k, element->op);
        k += element->covered;
      } else {
        ++k;
      }
    }
  }

  bool fuses_alone_or_with_an_element(std::size_t i, Op element) const {
    const Choice chosen = choose(i, false);
    if (chosen.op == element) return true;
    auto bin = binop_forms(op_at(i + chosen.covered - 1));
    return bin && (chosen.op == bin->with_two_elements || chosen.op == bin->with_two_2d_elements);
  }

  // Writes what the step and test of a loop at i need into fields of its
  // slots that no handler reads otherwise: the high half of the step's
  // `b` holds the limit (the byte offset of its local, or the constant),
  // the jump's `b` the byte offsets in the code of the loop's body and exit.
  void describe_loop_step(std::size_t i) {
    const auto t = static_cast<std::size_t>(p_.code[i + 1].a);
    const Code& limit = p_.code[t + 1];
    const std::uint32_t bound =
        limit.op == Op::LoadLocal ? static_cast<std::uint32_t>(limit.a) * 16 : static_cast<std::uint32_t>(limit.b);
    const std::uint32_t step[2] = {static_cast<std::uint32_t>(p_.code[i].b), bound};
    const std::uint32_t targets[2] = {byte_offset(t + 4), byte_offset(static_cast<std::size_t>(p_.code[t + 3].a))};
    std::memcpy(&p_.code[i].b, step, sizeof step);
    std::memcpy(&p_.code[i + 1].b, targets, sizeof targets);
  }

  // Where an instruction starts in the code, in bytes: a jump to it is
  // then one addition, which shortens the chain of loads that leads from
  // one instruction to the next.
  std::uint32_t byte_offset(std::size_t instruction) const {
    return static_cast<std::uint32_t>(instruction * sizeof(Code));
  }
  // Code short enough that every instruction's byte offset fits 32 bits.
  bool offsets_fit() const { return p_.code.size() <= std::numeric_limits<std::uint32_t>::max() / sizeof(Code); }

  // The branch_f at the end of a fused test gets its target's byte
  // offset in its `b`, which its own handler does not read.
  void describe_branch(std::size_t branch) {
    p_.code[branch].b = byte_offset(static_cast<std::size_t>(p_.code[branch].a));
  }

  // A fused form at s whose way on leads to the step of a loop that goes
  // back to s becomes the whole loop, when the loop's test is `<` (as a
  // counted loop's is): the handler then runs that test itself.
  void close_loop(std::size_t s, std::size_t step, Op looped) {
    const Op stepped = step < p_.code.size() ? p_.code[step].op : Op::End;
    if ((stepped == Op::ILtIncLL || stepped == Op::ILtIncLK) &&
        half_of(p_.code[step + 1].b, 0) == byte_offset(s))
      p_.code[s].op = looped;
  }

  // The described neighbours of a run from s over n slots all name the
  // same locals I, N, J and A.
  bool one_array(std::size_t s, std::size_t n) const {
    for (std::size_t k = s; k < s + n; k += 10)
      if (p_.code[k].b != p_.code[s].b) return false;
    return true;
  }

  // `X; fload L; E1; fmul; E2; fmul; fadd|fsub; store X` with every
  // element two-dimensional as LoadElemMulAddL loads it.
  std::optional<Choice> element_updated_by_product(std::size_t i) const {
    auto plain_at = [&](std::size_t k, Op form) {
      auto e = element_at(k);
      return e && e->op == form;
    };
    if (!plain_at(i, Op::LoadElemMulAddL) || op_at(i + 7) != Op::LoadLocal || !plain_at(i + 8, Op::LoadElemMulAddL) ||
        op_at(i + 15) != Op::FMul || !plain_at(i + 16, Op::LoadElemMulAddL) || op_at(i + 23) != Op::FMul ||
        !plain_at(i + 25, Op::StoreElemMulAddL) || !straight(i, 32))
      return std::nullopt;
    if (op_at(i + 24) == Op::FAdd) return Choice{Op::FAddMulLEE, 32};
    if (op_at(i + 24) == Op::FSub) return Choice{Op::FSubMulLEE, 32};
    return std::nullopt;
  }

  static std::uint32_t half_of(std::uint64_t field, int k) {
    std::uint32_t halves[2];
    std::memcpy(halves, &field, sizeof halves);
    return halves[k];
  }

  // Two or more neighbour forms of one operation in a row (nameER and
  // nameEC, ten slots each), as chosen at i and after it: the operation
  // combined with each element in turn, in one form. The operation's slot
  // of the first holds how many.
  std::optional<Choice> run_of_elements(std::size_t i, Choice first) {
    const auto bin = combined_with_element(first.op);
    if (!bin) return std::nullopt;
    std::size_t end = i + first.covered;
    for (;;) {
      const Choice next = choose(end, false);
      const auto next_bin = combined_with_element(next.op);
      if (!next_bin || next_bin->with_elements != bin->with_elements || !straight(i, end + next.covered - i)) break;
      end += next.covered;
    }
    const std::size_t count = (end - i) / first.covered;
    if (count < 2) return std::nullopt;
    p_.code[i + first.covered - 1].a = static_cast<std::int32_t>(count);
    return Choice{bin->with_elements, end - i};
  }

  // `a; b; add; c; compare; branch_f` with the three elements as
  // LoadElemMulAddL loads them, given the first.
  std::optional<Choice> sum_of_elements_compared(std::size_t i, Choice first) const {
    auto plain_at = [&](std::size_t k) {
      auto e = element_at(k);
      return e && e->op == Op::LoadElemMulAddL;
    };
    if (first.op != Op::LoadElemMulAddL || !plain_at(i + 7) || !plain_at(i + 15)) return std::nullopt;
    auto cmp = compare_forms(op_at(i + 22));
    if (!cmp || op_at(i + 14) != cmp->adder || op_at(i + 23) != Op::BranchFalse || !straight(i, 24) || !offsets_fit())
      return std::nullopt;
    return Choice{cmp->with_sum_of_elements, 24};
  }

  // A branch_f, or a jump to one: how a condition ends.
  enum class Exit { None, Branch, JumpToBranch };
  Exit exit_at(std::size_t i) const {
    const Op op = op_at(i);
    if (op == Op::BranchFalse) return Exit::Branch;
    if (op == Op::Jump && op_at(static_cast<std::size_t>(p_.code[i].a)) == Op::BranchFalse) return Exit::JumpToBranch;
    return Exit::None;
  }

  // The test at the top of a counted loop: `iload; iload or load constant;
  // compare; branch_f`, whatever its own fusing.
  // The step must be of the local that the test loads first.
  std::optional<Op> loop_test_after_step(std::size_t t, std::int32_t stepped) const {
    auto cmp = compare_forms(op_at(t + 2));
    if (!cmp || op_at(t) != Op::LoadLocal || op_at(t + 3) != Op::BranchFalse || p_.code[t].a != stepped)
      return std::nullopt;
    if (op_at(t + 1) == Op::LoadLocal) return cmp->stepped_two_locals;
    // The step's slot holds a 32-bit limit: an int constant.
    if (op_at(t + 1) == Op::Push && cmp->adder == Op::IAdd) return cmp->stepped_local_constant;
    return std::nullopt;
  }

  // An element load or store with its array reference (and index) loaded
  // just before.
  std::optional<Choice> element_at(std::size_t i) const {
    auto form = [&](std::size_t at, Op load, Op store, std::size_t covered) -> std::optional<Choice> {
      if (!is_element_access(op_at(at)) || !straight(i, covered)) return std::nullopt;
      return Choice{op_at(at) == Op::LoadElem ? load : store, covered};
    };
    const Op op = op_at(i);
    if (op == Op::LoadLocal && describable_2d(i)) {
      if (ops_at(i + 1, {Op::LoadLocal, Op::IMul, Op::LoadLocal, Op::Push}) && is_add_or_sub(op_at(i + 5)) &&
          ops_at(i + 6, {Op::IAdd, Op::LoadLocalRef}))
        if (auto c = form(i + 8, Op::LoadElemRow, Op::StoreElemRow, 9)) return c;
      if (op_at(i + 1) == Op::Push && is_add_or_sub(op_at(i + 2)) &&
          ops_at(i + 3, {Op::LoadLocal, Op::IMul, Op::LoadLocal, Op::IAdd, Op::LoadLocalRef}))
        if (auto c = form(i + 8, Op::LoadElemColumn, Op::StoreElemColumn, 9)) return c;
      if (ops_at(i + 1, {Op::LoadLocal, Op::IMul, Op::LoadLocal, Op::IAdd, Op::LoadLocalRef}))
        if (auto c = form(i + 6, Op::LoadElemMulAddL, Op::StoreElemMulAddL, 7)) return c;
    }
    if (op == Op::LoadLocal) {
      if (ops_at(i + 1, {Op::IAdd, Op::LoadLocalRef}))
        if (auto c = form(i + 3, Op::LoadElemAddL, Op::StoreElemAddL, 4)) return c;
      if (op_at(i + 1) == Op::LoadLocalRef) return form(i + 2, Op::LoadElemLL, Op::StoreElemLL, 3);
      if (op_at(i + 1) == Op::LoadGlobalRef) return form(i + 2, Op::LoadElemLG, Op::StoreElemLG, 3);
    }
    if (op == Op::Push) {
      if (op_at(i + 1) == Op::LoadLocalRef) return form(i + 2, Op::LoadElemKL, Op::StoreElemKL, 3);
      if (op_at(i + 1) == Op::LoadGlobalRef) return form(i + 2, Op::LoadElemKG, Op::StoreElemKG, 3);
    }
    if (op == Op::IAdd && op_at(i + 1) == Op::LoadLocalRef) return form(i + 2, Op::LoadElemAdd, Op::StoreElemAdd, 3);
    if (op == Op::LoadLocalRef) return form(i + 1, Op::LoadElemL, Op::StoreElemL, 2);
    if (op == Op::LoadGlobalRef) return form(i + 1, Op::LoadElemG, Op::StoreElemG, 2);
    return std::nullopt;
  }

  // The patterns at i, longest first. Pairs of loads are left out when
  // looking ahead, so that the second load of a pair can say whether it
  // fuses with what follows.
  Choice choose(std::size_t i, bool pairs) const {
    const Code& c = p_.code[i];
    const Op op = op_at(i);
    const bool local = op == Op::LoadLocal;
    if (auto next = element_at(i + 1); (local || op == Op::Push) && next && is_2d_element_load(next->op)) {
      const std::size_t after = i + 1 + next->covered;
      const bool plain = next->op == Op::LoadElemMulAddL;  // the common form has a faster handler
      if (auto bin = binop_forms(op_at(after)); local && bin && straight(i, after + 1 - i))
        return {plain ? bin->with_local_element_2d : bin->with_local_2d_element, after + 1 - i};
      if (local && plain && straight(i, 8)) return {Op::LoadLocalElem, 8};
      // A constant, then an element that fuses with nothing after it, or
      // only with another element: that one then fuses with what follows.
      if (op == Op::Push && straight(i, after - i) && fuses_alone_or_with_an_element(i + 1, next->op))
        return {plain ? Op::LoadConstElem : Op::LoadConstElemS, after - i};
    }
    if (auto element = element_at(i)) {
      // An element as the right operand of what follows.
      const std::size_t after = i + element->covered;
      if (auto relaxed = sum_of_elements_compared(i, *element)) return *relaxed;
      if (auto updated = element_updated_by_product(i)) return *updated;
      if (auto right = element_at(after); is_2d_element_load(element->op) && right && is_2d_element_load(right->op)) {
        const std::size_t end = after + right->covered;
        const bool plain = element->op == Op::LoadElemMulAddL && right->op == Op::LoadElemMulAddL;
        if (auto bin = binop_forms(op_at(end)); bin && straight(i, end + 1 - i))
          return {plain ? bin->with_two_elements : bin->with_two_2d_elements, end + 1 - i};
      }
      if (element->op == Op::LoadElemMulAddL) {
        if (auto bin = binop_forms(op_at(after)); bin && straight(i, 8)) return {bin->with_element, 8};
        if (auto cmp = compare_forms(op_at(after)); cmp && op_at(after + 1) == Op::BranchFalse && straight(i, 9))
          return {cmp->with_element, 9};
      }
      if (auto bin = binop_forms(op_at(after)); bin && straight(i, element->covered + 1)) {
        if (element->op == Op::LoadElemLL) return {bin->with_local_element, 4};
        if (element->op == Op::LoadElemAddL) return {bin->with_sum_element, 5};
        if (element->op == Op::LoadElemAdd) return {bin->with_stacked_sum_element, 4};
        if (element->op == Op::LoadElemRow) return {bin->with_row_element, 10};
        if (element->op == Op::LoadElemColumn) return {bin->with_column_element, 10};
      }
      return *element;
    }
    if (local && straight(i, 4) && op_at(i + 3) == Op::BranchFalse) {
      if (auto cmp = compare_forms(op_at(i + 2))) {
        if (op_at(i + 1) == Op::LoadLocal) return {cmp->with_two_locals, 4};
        if (op_at(i + 1) == Op::Push) return {cmp->with_local_constant, 4};
      }
    }
    if (local && op_at(i + 1) == Op::LoadLocal && straight(i, 4)) {
      if (auto acc = accumulated_product(op_at(i + 2), op_at(i + 3))) return {*acc, 4};
    }
    if (op == Op::Push && ops_at(i + 1, {Op::LoadLocal, Op::LoadLocal}) && straight(i, 5)) {
      if (auto acc = constant_accumulated_product(op_at(i + 3), op_at(i + 4))) return {*acc, 5};
    }
    if (local && ops_at(i + 1, {Op::I2F, Op::Push}) && straight(i, 4)) {
      if (auto converted = converted_with_constant(op_at(i + 3))) return {*converted, 4};
    }
    if (is_operand_load(op)) {
      if (auto cmp = compare_forms(op_at(i + 1)); cmp && straight(i, 3)) {
        const Exit exit = exit_at(i + 2);
        if (exit == Exit::Branch) return {local ? cmp->with_local : cmp->with_constant, 3};
        if (exit == Exit::JumpToBranch) return {local ? cmp->with_local_jumped : cmp->with_constant_jumped, 3};
      }
      if (auto bin = binop_forms(op_at(i + 2)); local && op_at(i + 1) == Op::LoadLocal && bin && straight(i, 3)) {
        if (op_at(i + 3) == Op::StoreLocal && straight(i, 4)) return {bin->with_two_locals_stored, 4};
        return {bin->with_two_locals, 3};
      }
      if (auto bin = binop_forms(op_at(i + 2)); op == Op::Push && op_at(i + 1) == Op::LoadLocal && bin &&
                                                 straight(i, 3) && op_at(i + 3) != Op::StoreLocal)
        return {bin->with_constant_local, 3};
      if (auto bin = binop_forms(op_at(i + 2)); local && op_at(i + 1) == Op::Push && bin && straight(i, 3) &&
                                                 op_at(i + 3) != Op::StoreLocal)
        return {bin->with_local_constant, 3};
      if (auto bin = binop_forms(op_at(i + 1)); bin && straight(i, 2)) {
        if (op_at(i + 2) == Op::StoreLocal && straight(i, 3))
          return {local ? bin->with_local_stored : bin->with_constant_stored, 3};
        return {local ? bin->with_local : bin->with_constant, 2};
      }
      if (op_at(i + 1) == Op::StoreLocal && straight(i, 2)) return {local ? Op::CopyLocal : Op::SetLocal, 2};
    }
    if (auto cmp = compare_forms(op); cmp && straight(i, 2)) {
      const Exit exit = exit_at(i + 1);
      if (exit == Exit::Branch) return {cmp->plain, 2};
      if (exit == Exit::JumpToBranch) return {cmp->jumped, 2};
    }
    if (auto bin = binop_forms(op); bin && op_at(i + 1) == Op::StoreLocal && straight(i, 2)) return {bin->stored, 2};
    if (auto bin = binop_forms(op)) {
      // The result stored into an element.
      if (auto store = element_at(i + 1); store && straight(i, store->covered + 1)) {
        if (store->op == Op::StoreElemMulAddL) return {bin->stored_element, 8};
        if (store->op == Op::StoreElemLL) return {bin->stored_local_element, 4};
      }
    }
    if (op == Op::Inc && op_at(i + 1) == Op::Jump && straight(i, 2)) {
      if (auto stepped = loop_test_after_step(static_cast<std::size_t>(p_.code[i + 1].a), c.a); stepped && offsets_fit())
        return {*stepped, 2};
      return {Op::IncJump, 2};
    }
    if ((op == Op::OpenGlobal || op == Op::OpenCurrent || op == Op::OpenLocal) && op_at(i + 1) == Op::LoadLocal &&
        op_at(i + 2) == Op::Builtin && is_unary_maths(p_.code[i + 2].a) && straight(i, 3))
      return {Op::CallMathsL, 3};
    if (local && op_at(i + 1) == Op::I2F && straight(i, 2)) return {Op::LoadLocalI2F, 2};
    if (pairs && straight(i, 2) && choose(i + 1, false).covered == 1) {
      // Two constants or two loads in a row, unless the second one fuses
      // with what follows.
      if (op == Op::Push && op_at(i + 1) == Op::Push) return {Op::Push2, 2};
      if (local && op_at(i + 1) == Op::LoadLocal) return {Op::LoadLocal2, 2};
      if (local && op_at(i + 1) == Op::Push) return {Op::LoadLocalPush, 2};
    }
    return {c.op, 1};
  }

  Program& p_;
  std::vector<Op> original_;
  std::vector<bool> target_;
};

}  // namespace

void fuse(Program& program) { Fuser(program).run(); }

}  // namespace fernvm
