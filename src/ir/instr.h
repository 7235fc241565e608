// The instruction list of the stack machine: what code generation produces,
// the peephole optimiser rewrites and the assembly printer writes.
//
// A line of the list is one small flat record: programs have millions of
// them. Comments are not text but notes that say what to quote; the printer
// makes their text, and a list that is printed without comments never
// makes it at all.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/memory.h"
#include "tree/tree.h"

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

// A type as the instructions name it: a scalar, or an array of one.
enum class InstrType : std::uint8_t { Void, Bool, Int, Float, BoolArray, IntArray, FloatArray, Invalid };

// The instruction type of a type of the tree: a scalar or an array of one.
InstrType instr_type(const tree::Tree& tree, tree::TypeId t);

// What a line is.
enum class Op : std::uint8_t {
  EmptyLine, Comment, Label, ExportVar, ExportFun, ImportVar, ImportFun, ConstDef, GlobalVar,
  StoreVar, LoadVar, LoadConst, LoadImm, Operation, Convert, Inc, Dec, Inc1, Dec1, Isr, Jsr, Esr, Ret,
  Branch, Jump, Pop, NewArray, LoadArray, StoreArray,
};

// What the comment of a line says.
enum class NoteKind : std::uint8_t {
  None,
  Text,          // a fixed text
  Name,          // the name of the declaration `node`
  Operator,      // the source form of the line's operator
  Quote,         // the source text of `node`
  QuoteIf,       // "if (" + source + ") {"
  QuoteWhile,    // "while (" + source + ") {"
  QuoteDoWhile,  // "} while (" + source + ");"
  Declaration,   // what the declaration `node` is, its name and index
  Function,      // the label, parameters and locals of the FunDef `node`
  ConstIndex,    // "index " + the line's index
};

struct Instr;
// The instructions of a program, in order.
using InstrList = LargeArray<Instr>;

struct Instr {
  Op op = Op::EmptyLine;
  NoteKind note = NoteKind::None;
  InstrType type = InstrType::Void;  // the type, element type, result, or source of a conversion
  // By op: the scope kind of loads, stores and isr; the operator of an
  // operation; the target type of a conversion; branch_t rather than
  // branch_f; a call of an import; the kind of a constant.
  std::uint8_t aux = 0;
  std::int32_t index = 0;   // variable, constant or import index; the local of
                            // inc and dec; esr's count; jsr's argument count
  std::int32_t number = 0;  // the levels of a relative scope; the constant of inc and dec;
                            // the number of a numbered label (see JumpLabel)
  Symbol label;             // of labels, jumps and calls; exported and imported names
  std::uint64_t bits = 0;   // the value of an immediate load or a constant definition
  union {
    tree::NodeId node = tree::kNoNode;  // of a note; the function of .exportfun and .importfun
    const char* text;            // of a Text note: a literal, never freed
  };

  Scope scope() const { return {static_cast<Scope::Kind>(aux), number}; }
  Operator oper() const { return static_cast<Operator>(aux); }
  InstrType target() const { return static_cast<InstrType>(aux); }
  bool when() const { return aux != 0; }
  bool external() const { return aux != 0; }
  ConstValue value() const;

  // A line that holds nothing but its comment: a comment of its own, or
  // a noted empty line (a plain empty line is printed as one).
  bool is_comment_line() const { return op == Op::Comment || (op == Op::EmptyLine && note != NoteKind::None); }

  // What the optimiser counts: every line but blank lines, comments and labels.
  bool counts_as_instruction() const { return op != Op::EmptyLine && op != Op::Comment && op != Op::Label; }

  Instr with_note(NoteKind kind, tree::NodeId n) const {
    Instr i = *this;
    i.note = kind;
    i.node = n;
    return i;
  }
  Instr with_text(const char* t) const {
    Instr i = *this;
    i.note = NoteKind::Text;
    i.text = t;
    return i;
  }
  // The function of .exportfun and .importfun shares its field with notes;
  // those lines never carry one, so a line without a note stays as it is.
  Instr without_note() const {
    if (note == NoteKind::None) return *this;
    Instr i = *this;
    i.note = NoteKind::None;
    i.node = tree::kNoNode;
    return i;
  }
};

// Builders, one per kind of line: `instr::LoadVar{type, scope, index}` is
// the line that loads that variable.
namespace instr {

Instr make(Op op, InstrType type = InstrType::Void);
Instr with_value(Op op, const ConstValue& v);

struct EmptyLine {
  operator Instr() const { return make(Op::EmptyLine); }
};
struct Comment {
  const char* text;  // a literal
  operator Instr() const { return make(Op::Comment).with_text(text); }
};
// A label of the code inside a function, "12_end": a number and a name,
// printed joined, so that the many labels of a program are not interned
// one by one. A label without a number is a function's, printed as its name.
struct JumpLabel {
  Symbol name;
  std::int32_t number = 0;
};

struct Label {
  Symbol name;
  std::int32_t number = 0;
  Label(Symbol n) : name(n) {}  // NOLINT: a function's label
  Label(JumpLabel l) : name(l.name), number(l.number) {}  // NOLINT
  operator Instr() const;
};
struct ExportVar {
  Symbol name;
  std::int32_t index;
  operator Instr() const;
};
struct ExportFun {
  tree::NodeId fun;  // a FunDef
  operator Instr() const;
};
struct ImportVar {
  Symbol name;
  InstrType type;
  operator Instr() const;
};
struct ImportFun {
  tree::NodeId fun;  // a FunDec
  operator Instr() const;
};
struct ConstDef {
  ConstValue value;
  operator Instr() const { return with_value(Op::ConstDef, value); }
};
struct GlobalVar {
  InstrType type;
  operator Instr() const { return make(Op::GlobalVar, type); }
};
struct StoreVar {
  InstrType type;
  Scope scope;
  std::int32_t index;
  operator Instr() const;
};
struct LoadVar {
  InstrType type;
  Scope scope;
  std::int32_t index;
  operator Instr() const;
};
struct LoadConst {
  InstrType type;
  std::int32_t index;
  operator Instr() const;
};
struct LoadImm {
  ConstValue value;
  operator Instr() const { return with_value(Op::LoadImm, value); }
};
struct Operation {
  fern::Operator op;
  InstrType type;
  operator Instr() const;
};
struct Convert {
  InstrType from;
  InstrType to;
  operator Instr() const;
};
struct Inc {
  std::int32_t local;
  std::int32_t constant;
  operator Instr() const;
};
struct Dec {
  std::int32_t local;
  std::int32_t constant;
  operator Instr() const;
};
struct Inc1 {
  std::int32_t local;
  operator Instr() const;
};
struct Dec1 {
  std::int32_t local;
  operator Instr() const;
};
struct Isr {
  Scope scope;
  operator Instr() const;
};
struct Jsr {
  CallTarget target;
  operator Instr() const;
};
struct Esr {
  std::int32_t locals;
  operator Instr() const;
};
struct Ret {
  InstrType type;
  operator Instr() const { return make(Op::Ret, type); }
};
struct Branch {
  bool when;
  JumpLabel label;
  operator Instr() const;
};
struct Jump {
  JumpLabel label;
  operator Instr() const;
};
struct Pop {
  InstrType type;
  operator Instr() const { return make(Op::Pop, type); }
};
struct NewArray {
  InstrType element;
  operator Instr() const { return make(Op::NewArray, element); }
};
struct LoadArray {
  InstrType element;
  operator Instr() const { return make(Op::LoadArray, element); }
};
struct StoreArray {
  InstrType element;
  operator Instr() const { return make(Op::StoreArray, element); }
};

}  // namespace instr

// `i ; text`: a line with a fixed comment (a literal).
inline Instr commented(const Instr& i, const char* text) { return i.with_text(text); }

// `i ; <what the note says about n>`.
inline Instr noted(const Instr& i, NoteKind kind, tree::NodeId n) { return i.with_note(kind, n); }

}  // namespace fern
