// Peephole optimisation: drops every comment, then makes one pass over the
// instructions that replaces a few short sequences by cheaper ones. A
// replacement is never looked at again, so replacements do not combine.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "phases/phases.h"
#include "types/error.h"
#include "types/instr.h"
#include "util/diag.h"

namespace fern::peephole {
namespace {

using Code = std::vector<Instr>;
using Window = std::span<const Instr>;

int count_instrs(const Instr& i) {
  if (std::holds_alternative<instr::EmptyLine>(i) || std::holds_alternative<instr::Comment>(i) ||
      std::holds_alternative<instr::Label>(i))
    return 0;
  if (const auto* c = std::get_if<instr::InlineComment>(&i)) return count_instrs(*c->instr);
  return 1;
}

int count_instrs(const Code& code) {
  int n = 0;
  for (const Instr& i : code) n += count_instrs(i);
  return n;
}

// The instruction without its comments; nothing for a comment alone.
std::optional<Instr> without_comments(const Instr& i) {
  if (std::holds_alternative<instr::Comment>(i)) return std::nullopt;
  if (const auto* c = std::get_if<instr::InlineComment>(&i)) {
    if (std::holds_alternative<instr::EmptyLine>(*c->instr)) return std::nullopt;
    return without_comments(*c->instr);
  }
  return i;
}

Code strip_comments(const Code& code) {
  Code out;
  out.reserve(code.size());
  for (const Instr& i : code)
    if (auto kept = without_comments(i)) out.push_back(std::move(*kept));
  return out;
}

// ---- the shapes of the rules

bool is_int(const Type* t) { return t->kind == TypeKind::Int; }

const instr::LoadVar* local_int_load(const Instr& i) {
  const auto* l = std::get_if<instr::LoadVar>(&i);
  return l != nullptr && is_int(l->type) && l->scope.kind == Scope::Current ? l : nullptr;
}

const instr::StoreVar* local_int_store(const Instr& i) {
  const auto* s = std::get_if<instr::StoreVar>(&i);
  return s != nullptr && is_int(s->type) && s->scope.kind == Scope::Current ? s : nullptr;
}

bool is_int_op(const Instr& i, Operator op) {
  const auto* o = std::get_if<instr::Operation>(&i);
  return o != nullptr && o->op == op && is_int(o->type);
}

bool is_one(const Instr& i) {
  const auto* l = std::get_if<instr::LoadImm>(&i);
  return l != nullptr && l->value == ConstValue::integer(1) && l->value.kind() == ConstKind::Int;
}

const instr::LoadConst* load_const(const Instr& i) { return std::get_if<instr::LoadConst>(&i); }

const instr::LoadImm* load_bool(const Instr& i) {
  const auto* l = std::get_if<instr::LoadImm>(&i);
  return l != nullptr && l->value.kind() == ConstKind::Bool ? l : nullptr;
}

// `x = x op k` on a local integer: load, constant, op, store of the same slot.
struct Update {
  std::int32_t local;
  const Instr* constant;
};

std::optional<Update> update(Window w, Operator op, bool constant_first) {
  if (w.size() < 4 || !is_int_op(w[2], op)) return std::nullopt;
  const auto* load = local_int_load(w[constant_first ? 1 : 0]);
  const auto* store = local_int_store(w[3]);
  if (load == nullptr || store == nullptr || load->index != store->index) return std::nullopt;
  return Update{load->index, &w[constant_first ? 0 : 1]};
}

// The replacement for the instructions at the front of the window, and how
// many it replaces; nothing when no rule matches.
std::optional<std::pair<Instr, std::size_t>> rewrite(Window w) {
  if (auto u = update(w, Operator::Add, false); u && is_one(*u->constant))
    return {{commented(instr::Inc1{u->local}, "add -> inc"), 4}};
  if (auto u = update(w, Operator::Sub, false); u && is_one(*u->constant))
    return {{commented(instr::Dec1{u->local}, "sub -> dec"), 4}};
  if (auto u = update(w, Operator::Add, false); u && load_const(*u->constant))
    return {{commented(instr::Inc{u->local, load_const(*u->constant)->index}, "add -> inc"), 4}};
  if (auto u = update(w, Operator::Sub, false); u && load_const(*u->constant))
    return {{commented(instr::Dec{u->local, load_const(*u->constant)->index}, "sub -> dec"), 4}};
  if (auto u = update(w, Operator::Add, true); u && load_const(*u->constant))
    return {{commented(instr::Inc{u->local, load_const(*u->constant)->index}, "add -> inc"), 4}};
  if (auto u = update(w, Operator::Add, true); u && is_one(*u->constant))
    return {{commented(instr::Inc1{u->local}, "add -> inc"), 4}};
  if (w.size() >= 2) {
    const auto* load = load_bool(w[0]);
    const auto* branch = std::get_if<instr::Branch>(&w[1]);
    if (load != nullptr && branch != nullptr) {
      if (branch->when == load->value.as_bool()) return {{commented(instr::Jump{branch->label}, "branch -> jump"), 2}};
      return {{commented(instr::EmptyLine{}, "load + branch removed"), 2}};
    }
  }
  return std::nullopt;
}

Code peephole(const Code& code) {
  Code out;
  out.reserve(code.size());
  for (std::size_t at = 0; at < code.size();) {
    if (auto r = rewrite(Window(code).subspan(at))) {
      out.push_back(std::move(r->first));
      at += r->second;
    } else {
      out.push_back(code[at]);
      ++at;
    }
  }
  return out;
}

}  // namespace

Ir phase(Ir ir) {
  auto* assembly = std::get_if<IrAssembly>(&ir);
  if (assembly == nullptr) throw InvalidInput("peephole");
  const int before = count_instrs(assembly->instrs);
  Code result = peephole(strip_comments(assembly->instrs));
  const int after = count_instrs(result);
  log_line(2, "Optimized " + std::to_string(before) + " to " + std::to_string(after) + " instructions (" +
                  std::to_string(before - after) + " fewer)");
  return IrAssembly{std::move(result)};
}

}  // namespace fern::peephole
