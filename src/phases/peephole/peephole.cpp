// Peephole optimisation: drops every comment, then makes one pass over the
// instructions that replaces a few short sequences by cheaper ones. A
// replacement is never looked at again, so replacements do not combine.
// No sequence reaches across the end of a function (its return and blank
// line), so the code of each top-level declaration can be optimised on its
// own.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "phases/peephole/peephole.h"
#include "phases/phases.h"
#include "base/errors.h"
#include "ir/instr.h"
#include "diag/diagnostics.h"

namespace fern::peephole {
namespace {

using Code = std::span<Instr>;
using Window = std::span<const Instr>;

int count_instrs(const InstrList& code) {
  int n = 0;
  for (const Instr& i : code) n += i.counts_as_instruction() ? 1 : 0;
  return n;
}

// Drops the comments, in place: the lines that are only comments go, and
// the others lose theirs. Returns how many lines are kept.
std::size_t strip_comments(Code code) {
  std::size_t kept = 0;
  for (const Instr& i : code) {
    if (i.is_comment_line()) continue;
    code[kept++] = i.without_note();
  }
  return kept;
}

// ---- the shapes of the rules

bool is_local_int(const Instr& i, Op op) {
  return i.op == op && i.type == InstrType::Int && i.scope().kind == Scope::Current;
}

bool is_int_op(const Instr& i, Operator op) {
  return i.op == Op::Operation && i.oper() == op && i.type == InstrType::Int;
}

bool is_load_imm(const Instr& i, ConstKind kind) {
  return i.op == Op::LoadImm && static_cast<ConstKind>(i.aux) == kind;
}

bool is_one(const Instr& i) { return is_load_imm(i, ConstKind::Int) && i.value().as_int() == 1; }

bool is_load_const(const Instr& i) { return i.op == Op::LoadConst; }

// `x = x op k` on a local integer: load, constant, op, store of the same slot.
struct Update {
  std::int32_t local;
  const Instr* constant;
};

std::optional<Update> update(Window w, Operator op, bool constant_first) {
  if (w.size() < 4 || !is_int_op(w[2], op)) return std::nullopt;
  const Instr& load = w[constant_first ? 1 : 0];
  const Instr& store = w[3];
  if (!is_local_int(load, Op::LoadVar) || !is_local_int(store, Op::StoreVar) || load.index != store.index)
    return std::nullopt;
  return Update{load.index, &w[constant_first ? 0 : 1]};
}

// The rules for `x = x op k`: a load, a constant, an operation and a store.
std::optional<std::pair<Instr, std::size_t>> rewrite_update(Window w) {
  if (auto u = update(w, Operator::Add, false); u && is_one(*u->constant))
    return {{commented(instr::Inc1{u->local}, "add -> inc"), 4}};
  if (auto u = update(w, Operator::Sub, false); u && is_one(*u->constant))
    return {{commented(instr::Dec1{u->local}, "sub -> dec"), 4}};
  if (auto u = update(w, Operator::Add, false); u && is_load_const(*u->constant))
    return {{commented(instr::Inc{u->local, u->constant->index}, "add -> inc"), 4}};
  if (auto u = update(w, Operator::Sub, false); u && is_load_const(*u->constant))
    return {{commented(instr::Dec{u->local, u->constant->index}, "sub -> dec"), 4}};
  if (auto u = update(w, Operator::Add, true); u && is_load_const(*u->constant))
    return {{commented(instr::Inc{u->local, u->constant->index}, "add -> inc"), 4}};
  if (auto u = update(w, Operator::Add, true); u && is_one(*u->constant))
    return {{commented(instr::Inc1{u->local}, "add -> inc"), 4}};
  return std::nullopt;
}

// The replacement for the instructions at the front of the window, and how
// many it replaces; nothing when no rule matches.
std::optional<std::pair<Instr, std::size_t>> rewrite(Window w) {
  // Every rule starts with a load of a variable or a constant.
  if (w[0].op != Op::LoadVar && w[0].op != Op::LoadImm && w[0].op != Op::LoadConst) return std::nullopt;
  if (w.size() >= 4 && w[2].op == Op::Operation && w[3].op == Op::StoreVar) {
    if (auto r = rewrite_update(w)) return r;
  }
  if (w.size() >= 2 && is_load_imm(w[0], ConstKind::Bool) && w[1].op == Op::Branch) {
    if (w[1].when() == w[0].value().as_bool())
      return {{commented(instr::Jump{{w[1].label, w[1].number}}, "branch -> jump"), 2}};
    return {{commented(instr::EmptyLine{}, "load + branch removed"), 2}};
  }
  return std::nullopt;
}

// In place: a replacement is never longer than what it replaces. Returns
// the length of the result.
std::size_t peephole(Code code) {
  std::size_t out = 0;
  for (std::size_t at = 0; at < code.size();) {
    if (auto r = rewrite(Window(code).subspan(at))) {
      code[out++] = r->first;
      at += r->second;
    } else {
      code[out++] = code[at++];
    }
  }
  return out;
}

}  // namespace

std::size_t optimise_in_place(std::span<Instr> code) { return peephole(code.first(strip_comments(code))); }

void optimise(InstrList& code) { code.resize(optimise_in_place(code)); }

Ir phase(Ir ir) {
  auto* assembly = std::get_if<IrAssembly>(&ir);
  if (assembly == nullptr) throw InvalidInput("peephole");
  InstrList& code = assembly->instrs;
  const int before = count_instrs(code);
  optimise(code);
  const int after = count_instrs(code);
  log_line(2, "Optimized " + std::to_string(before) + " to " + std::to_string(after) + " instructions (" +
                  std::to_string(before - after) + " fewer)");
  return ir;
}

}  // namespace fern::peephole
