// The instruction list of the stack machine: what code generation produces,
// the peephole optimiser rewrites and the assembly printer writes.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "types/ast.h"

namespace fern {

// Where a variable lives relative to the code that uses it, or where a
// called function is declared relative to the caller.
struct Scope {
  enum Kind : std::uint8_t { Local, Global, External, Current, Relative } kind = Current;
  std::int32_t levels = 0;  // Relative only

  static Scope local() { return {Local, 0}; }
  static Scope global() { return {Global, 0}; }
  static Scope external() { return {External, 0}; }
  static Scope current() { return {Current, 0}; }
  static Scope relative(std::int32_t n) { return {Relative, n}; }
  friend bool operator==(const Scope&, const Scope&) = default;
};

// The function a call jumps to: an imported one by its import index, or one
// of this program with its argument count and label.
struct CallTarget {
  bool external = false;
  std::int32_t index = 0;  // import index when external, argument count otherwise
  Symbol label;            // when not external
};

struct Instr;

namespace instr {
struct EmptyLine {};
struct Comment { std::string text; };
// The text of a comment is `text`, then, when `quote` is set, the source
// text of that node, then `suffix`. The quoted text is made only when the
// comment is printed.
struct InlineComment {
  std::shared_ptr<const Instr> instr;
  std::string text;
  const Node* quote = nullptr;
  std::string suffix;
};
struct Label { Symbol name; };
struct ExportVar { Symbol name; std::int32_t index; };
struct ExportFun { Symbol name; const Type* result; std::vector<const Type*> params; Symbol label; };
struct ImportVar { Symbol name; const Type* type; };
struct ImportFun { Symbol name; const Type* result; std::vector<const Type*> params; };
struct ConstDef { ConstValue value; };
struct GlobalVar { const Type* type; };
struct StoreVar { const Type* type; Scope scope; std::int32_t index; };
struct LoadVar { const Type* type; Scope scope; std::int32_t index; };
struct LoadConst { const Type* type; std::int32_t index; };
struct LoadImm { ConstValue value; };
struct Operation { Operator op; const Type* type; };
struct Convert { const Type* from; const Type* to; };
struct Inc { std::int32_t local; std::int32_t constant; };
struct Dec { std::int32_t local; std::int32_t constant; };
struct Inc1 { std::int32_t local; };
struct Dec1 { std::int32_t local; };
struct Isr { Scope scope; };
struct Jsr { CallTarget target; };
struct Esr { std::int32_t locals; };
struct Ret { const Type* type; };
struct Branch { bool when; Symbol label; };
struct Jump { Symbol label; };
struct Pop { const Type* type; };
struct NewArray { const Type* element; };
struct LoadArray { const Type* element; };
struct StoreArray { const Type* element; };
}  // namespace instr

using InstrVariant =
    std::variant<instr::EmptyLine, instr::Comment, instr::InlineComment, instr::Label, instr::ExportVar,
                 instr::ExportFun, instr::ImportVar, instr::ImportFun, instr::ConstDef, instr::GlobalVar,
                 instr::StoreVar, instr::LoadVar, instr::LoadConst, instr::LoadImm, instr::Operation, instr::Convert,
                 instr::Inc, instr::Dec, instr::Inc1, instr::Dec1, instr::Isr, instr::Jsr, instr::Esr, instr::Ret,
                 instr::Branch, instr::Jump, instr::Pop, instr::NewArray, instr::LoadArray, instr::StoreArray>;

struct Instr : InstrVariant {
  using InstrVariant::InstrVariant;
};

// `i ; text`: an instruction with a comment that quotes the source.
inline Instr commented(Instr i, std::string text) {
  return instr::InlineComment{std::make_shared<const Instr>(std::move(i)), std::move(text), nullptr, {}};
}

// `i ; before + text(n) + after`.
inline Instr quoting(Instr i, std::string before, const Node* n, std::string after = {}) {
  return instr::InlineComment{std::make_shared<const Instr>(std::move(i)), std::move(before), n, std::move(after)};
}

}  // namespace fern
