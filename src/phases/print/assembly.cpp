/*
 * Turns the instruction list into assembly text, one line per instruction. instr2str visits each
 * instruction variant and builds its line from a type letter (prefix), a mnemonic and a scope
 * letter (suffix). Executable instructions are indented, and in verbose mode inline comments
 * follow the padded instruction text. assembly_text joins the lines, keeps a blank line for each
 * EmptyLine, drops empty texts and moves every directive (a line starting with '.') to the end.
 * exact_float_text prints a float with the fewest digits, from 12 up, that read back to the same
 * bits.
 */
#include "phases/print/assembly.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "globals/args.h"
#include "stringify/stringify.h"
#include "types/error.h"
#include "util/annot.h"
#include "util/strings.h"

namespace fern {
namespace {

// The width given to expand for the instruction text ahead of " ; " and an inline comment.
constexpr std::size_t kCommentColumn = 26;
// Only executable instructions get this; labels and directives start the line.
const std::string kIndent = "    ";

// Merges the lambdas below into one visitor for std::visit; the deduction guide lets the brace
// list deduce F....
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The type letter before a typed mnemonic, e.g. "i" + "load" gives "iload". Void has none, so a
// void return prints as plain "return". Unknown and ArrayDims leave the switch and throw
// FatalError.
std::string prefix(const Type* t) {
  switch (t->kind) {
    case TypeKind::Void: return "";
    case TypeKind::Bool: return "b";
    case TypeKind::Int: return "i";
    case TypeKind::Float: return "f";
    case TypeKind::Array: return "a";
    case TypeKind::Unknown:
    case TypeKind::ArrayDims: break;
  }
  throw FatalError(Error::msg("invalid type"));
}

// The scope letter after load, store and isr; Current has none. Relative carries its level count,
// e.g. an int at levels 2, index 5 prints "iloadn 2 5".
std::string suffix(const Scope& s) {
  switch (s.kind) {
    case Scope::Local: return "l";
    case Scope::Global: return "g";
    case Scope::External: return "e";
    case Scope::Current: return "";
    case Scope::Relative: return "n " + std::to_string(s.levels);
  }
  return "";
}

// Mod prints as "rem"; And and Or have no mnemonic here and throw FatalError.
std::string mnemonic(Operator op) {
  switch (op) {
    case Operator::Neg: return "neg";
    case Operator::Not: return "not";
    case Operator::Add: return "add";
    case Operator::Sub: return "sub";
    case Operator::Mul: return "mul";
    case Operator::Div: return "div";
    case Operator::Mod: return "rem";
    case Operator::Eq: return "eq";
    case Operator::Ne: return "ne";
    case Operator::Lt: return "lt";
    case Operator::Le: return "le";
    case Operator::Gt: return "gt";
    case Operator::Ge: return "ge";
    case Operator::And:
    case Operator::Or: break;
  }
  throw FatalError(Error::msg("unsupported operator"));
}

// The immediate loads: booleans by letter, integers with "m" for a minus,
// floats by their integral part.
std::string immediate(const ConstValue& v) {
  switch (v.kind()) {
    case ConstKind::Bool: return v.as_bool() ? "bloadc_t" : "bloadc_f";
    case ConstKind::Int: {
      const std::int64_t n = v.as_int();
      // A negative value is written with "m" and its magnitude, e.g. -5 gives "iloadc_m5".
      return n >= 0 ? "iloadc_" + std::to_string(n) : "iloadc_m" + std::to_string(-n);
    }
    case ConstKind::Float: {
      char buf[400];
      // The value is truncated toward zero before printing, e.g. 2.7 gives "floadc_2".
      std::snprintf(buf, sizeof buf, "%.0f", std::trunc(v.as_float()));
      return std::string("floadc_") + buf;
    }
  }
  return {};
}

// The result type, then each parameter type, separated by spaces, e.g. "int float bool".
std::string types_text(const Type* result, const std::vector<const Type*>& params) {
  std::string out = type2str(result);
  for (const Type* p : params) {
    out += ' ';
    out += type2str(p);
  }
  return out;
}

std::string const_text(const ConstValue& v) {
  // Floats go through exact_float_text so that the .const keeps the exact value; other kinds use
  // const2str.
  return v.kind() == ConstKind::Float ? exact_float_text(v.as_float()) : const2str(v);
}

std::string index_text(std::int32_t i) { return std::to_string(i); }

// Source quoted in a comment is cut after this many characters: nested
// expressions quote each other, and whole texts would make the output
// grow with the square of the nesting depth.
constexpr std::size_t kMaxQuote = 1000;

std::string comment_text(const instr::InlineComment& c) {
  if (c.quote == nullptr) return c.text;
  // With a quoted node, its source text (cut at kMaxQuote) sits between the text and the suffix.
  return c.text + node2str_limited(c.quote, kMaxQuote) + c.suffix;
}

}  // namespace

std::string exact_float_text(double x) {
  std::string text = const2str(ConstValue::floating(x));
  // NaN and infinity keep const2str's text.
  if (std::isnan(x) || std::isinf(x)) return text;
  char buf[64];
  for (int digits = 12; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, x);
    const double back = std::strtod(buf, nullptr);
    // The digit count stops at the first text that reads back bitwise equal; if none does, buf
    // holds the 17-digit text.
    if (std::memcmp(&back, &x, sizeof x) == 0) break;
  }
  std::string s = buf;
  // An integral value such as 3 prints as "3"; it gets "." here and "0" next, giving "3.0", so it
  // reads as a float. An exponent form such as "1e+20" has other characters and is kept.
  if (s.find_first_not_of("0123456789-") == std::string::npos) s += '.';
  if (s.back() == '.') s += '0';
  return s;
}

std::string instr2str(const Instr& i) {
  using namespace instr;
  // Comments appear only at verbose level 1 or above; otherwise a Comment prints as empty text,
  // which assembly_text drops.
  const bool comments = args.verbose >= 1;
  return std::visit(
      Overloaded{
          [](const EmptyLine&) { return std::string(); },
          [&](const Comment& c) { return comments ? "; " + c.text : std::string(); },
          [&](const InlineComment& c) {
            // The wrapped instruction is printed on its own; without comments that text is the
            // whole line.
            std::string inner = instr2str(*c.instr);
            if (!comments) return inner;
            return expand(kCommentColumn, inner) + " ; " + comment_text(c);
          },
          [](const Label& l) { return std::string(l.name.str()) + ":"; },
          [](const ExportVar& e) { return ".exportvar \"" + std::string(e.name.str()) + "\" " + index_text(e.index); },
          [](const ExportFun& e) {
            return ".exportfun \"" + std::string(e.name.str()) + "\" " + types_text(e.result, e.params) + " " +
                   std::string(e.label.str());
          },
          [](const ImportVar& e) { return ".importvar \"" + std::string(e.name.str()) + "\" " + type2str(e.type); },
          [](const ImportFun& e) {
            return ".importfun \"" + std::string(e.name.str()) + "\" " + types_text(e.result, e.params);
          },
          [](const ConstDef& c) { return ".const " + type2str(const_type(c.value)) + " " + const_text(c.value); },
          [](const GlobalVar& g) { return ".global " + type2str(g.type); },
          [](const StoreVar& s) {
            return kIndent + prefix(s.type) + "store" + suffix(s.scope) + " " + index_text(s.index);
          },
          [](const LoadVar& l) {
            // Current-scope slots 0 to 3 use the short form, e.g. int slot 2 gives "iload_2",
            // while slot 4 gives "iload 4".
            if (l.scope.kind == Scope::Current && l.index >= 0 && l.index <= 3)
              return kIndent + prefix(l.type) + "load_" + index_text(l.index);
            return kIndent + prefix(l.type) + "load" + suffix(l.scope) + " " + index_text(l.index);
          },
          [](const LoadConst& l) { return kIndent + prefix(l.type) + "loadc " + index_text(l.index); },
          [](const LoadImm& l) { return kIndent + immediate(l.value); },
          [](const Operation& o) { return kIndent + prefix(o.type) + mnemonic(o.op); },
          [](const Convert& c) { return kIndent + prefix(c.from) + "2" + prefix(c.to); },
          [](const Inc& n) { return kIndent + "iinc " + index_text(n.local) + " " + index_text(n.constant); },
          [](const Dec& n) { return kIndent + "idec " + index_text(n.local) + " " + index_text(n.constant); },
          [](const Inc1& n) { return kIndent + "iinc_1 " + index_text(n.local); },
          [](const Dec1& n) { return kIndent + "idec_1 " + index_text(n.local); },
          [](const Isr& s) { return kIndent + "isr" + suffix(s.scope); },
          [](const Jsr& j) {
            // An external call names only its index; any other call adds the target label.
            if (j.target.external) return kIndent + "jsre " + index_text(j.target.index);
            return kIndent + "jsr " + index_text(j.target.index) + " " + std::string(j.target.label.str());
          },
          [](const Esr& e) { return kIndent + "esr " + index_text(e.locals); },
          [](const Ret& r) { return kIndent + prefix(r.type) + "return"; },
          [](const Branch& b) { return kIndent + (b.when ? "branch_t " : "branch_f ") + std::string(b.label.str()); },
          [](const Jump& j) { return kIndent + "jump " + std::string(j.label.str()); },
          [](const Pop& p) { return kIndent + prefix(p.type) + "pop"; },
          [](const NewArray& a) { return kIndent + prefix(a.element) + "newa"; },
          [](const LoadArray& a) { return kIndent + prefix(a.element) + "loada"; },
          [](const StoreArray& a) { return kIndent + prefix(a.element) + "storea"; },
      },
      static_cast<const InstrVariant&>(i));
}

std::string assembly_text(const std::vector<Instr>& instrs) {
  std::string out;
  std::vector<std::string> trailer;
  for (const Instr& i : instrs) {
    // Checked before instr2str because an EmptyLine prints as empty text, which would otherwise be
    // skipped instead of giving a blank line.
    if (std::holds_alternative<instr::EmptyLine>(i)) {
      out += '\n';
      continue;
    }
    std::string text = instr2str(i);
    if (text.empty()) continue;
    if (text[0] == '.') {
      trailer.push_back(std::move(text));
      continue;
    }
    out += text;
    out += '\n';
  }
  // Constants, then exports, globals and imports, each in order of production.
  std::stable_sort(trailer.begin(), trailer.end(),
                   [](const std::string& a, const std::string& b) { return a.compare(0, 7, b, 0, 7) < 0; });
  // The sort compares only the first 7 characters, so ".const " < ".export" < ".global" <
  // ".import". Being stable, it keeps ".exportvar" and ".exportfun" lines, which share that
  // prefix, in the order they were produced.
  for (const std::string& t : trailer) {
    out += t;
    out += '\n';
  }
  return out;
}

}  // namespace fern
