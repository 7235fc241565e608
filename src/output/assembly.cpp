/*
 * Turns instruction lists into assembly text. put_line builds one line from an instruction, adding
 * an aligned comment when the verbosity is at least 1. AssemblyPrinter gathers code lines in a
 * buffer that goes to the writer once it reaches kAssemblyPiece bytes. It keeps the
 * pseudo-instructions in trailer buffers that finish appends after the code. AssemblyPrinterThread
 * collects lists into batches and prints them on a second thread through a bounded queue,
 * optionally rewriting each list first with a prepare step; a failure there is rethrown on the
 * caller's thread at the next hand-over or at finish.
 */
#include "output/assembly.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/messages.h"
#include "globals/args.h"
#include "output/source_printer.h"
#include "tree/annot.h"
#include "base/errors.h"

namespace fern {
namespace {

namespace t = tree;

// The column where an instruction's comment starts: shorter instructions are padded to it, and
// longer ones are followed directly by " ; ".
constexpr std::size_t kCommentColumn = 26;
constexpr std::string_view kIndent = "    ";

// Source quoted in a comment is cut after this many characters: nested
// expressions quote each other, and whole texts would make the output
// grow with the square of the nesting depth.
constexpr std::size_t kMaxQuote = 1000;

// Asks the buffer for room for the longest int64 text, then ends the buffer where to_chars
// stopped, so no temporary string is built.
void put_number(TextBuffer& out, std::int64_t n) {
  constexpr std::size_t kLongest = 20;  // "-9223372036854775808"
  char* at = out.room(kLongest);
  out.end_at(std::to_chars(at, at + kLongest, n).ptr);
}

// The type letter that starts typed mnemonics, as in "i" + "add" giving "iadd". All array types
// share "a", and Invalid throws.
std::string_view prefix(InstrType t) {
  switch (t) {
    case InstrType::Void: return "";
    case InstrType::Bool: return "b";
    case InstrType::Int: return "i";
    case InstrType::Float: return "f";
    case InstrType::BoolArray:
    case InstrType::IntArray:
    case InstrType::FloatArray: return "a";
    case InstrType::Invalid: break;
  }
  throw FatalError(Error::msg(message(Msg::InvalidType)));
}

// Full type names for the .importvar and .global directives; Invalid throws as in prefix.
std::string_view type_name(InstrType t) {
  switch (t) {
    case InstrType::Void: return "void";
    case InstrType::Bool: return "bool";
    case InstrType::Int: return "int";
    case InstrType::Float: return "float";
    case InstrType::BoolArray: return "bool[]";
    case InstrType::IntArray: return "int[]";
    case InstrType::FloatArray: return "float[]";
    case InstrType::Invalid: break;
  }
  throw FatalError(Error::msg(message(Msg::InvalidType)));
}

// Current adds nothing, so "iload 2" addresses the current frame. Relative writes "n" and the
// level count, giving "iloadn 1 2" for one level out at index 2.
void put_scope(TextBuffer& out, const Scope& s) {
  switch (s.kind) {
    case Scope::Local: out += 'l'; return;
    case Scope::Global: out += 'g'; return;
    case Scope::External: out += 'e'; return;
    case Scope::Current: return;
    case Scope::Relative:
      out += "n ";
      put_number(out, s.levels);
      return;
  }
}

// Mod prints as "rem". And and Or have no instruction of their own here and throw.
std::string_view mnemonic(Operator op) {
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
  throw FatalError(Error::msg(message(Msg::UnsupportedOperator)));
}

// The immediate loads: booleans by letter, integers with "m" for a minus,
// floats by their integral part.
void put_immediate(TextBuffer& out, const ConstValue& v) {
  switch (v.kind()) {
    case ConstKind::Bool: out += v.as_bool() ? "bloadc_t" : "bloadc_f"; return;
    case ConstKind::Int: {
      const std::int64_t n = v.as_int();
      // The minus goes into the mnemonic: -5 prints as "iloadc_m5".
      out += n >= 0 ? "iloadc_" : "iloadc_m";
      put_number(out, n >= 0 ? n : -n);
      return;
    }
    case ConstKind::Float: {
      out += "floadc_";
      // Only the integral part is printed: 2.7 becomes "floadc_2", and -0.4 truncates to -0.0 and
      // becomes "floadc_-0".
      const double x = std::trunc(v.as_float());
      if (x == 0.0 || x == 1.0) {  // the float immediates, and -0.0 signed as "%.0f" prints it
        out += std::signbit(x) ? "-0" : (x == 0.0 ? "0" : "1");
        return;
      }
      // 400 bytes hold any double printed with "%.0f"; the largest has 309 digits.
      char buf[400];
      std::snprintf(buf, sizeof buf, "%.0f", x);
      out += buf;
      return;
    }
  }
}

// The result type, then each parameter's type, space separated: "int bool float" for an int
// function of a bool and a float.
void put_signature(TextBuffer& out, const t::Tree& tree, t::TypeId result, t::ListId params) {
  out += type2str(tree, result);
  for (t::NodeId p : tree.items(params)) {
    out += ' ';
    out += type2str(tree, t::type_of(tree, p));
  }
}

t::TypeId const_type(const ConstValue& c) {
  switch (c.kind()) {
    case ConstKind::Bool: return t::kBoolType;
    case ConstKind::Int: return t::kIntType;
    case ConstKind::Float: return t::kFloatType;
  }
  __builtin_unreachable();
}

// Unwraps an optional annotation. When it is absent, prints the node to standard error and throws
// InvalidNode naming what was missing.
template <class T> T required(std::optional<T> v, const char* what, const t::Tree& tree, t::NodeId n) {
  if (v) return *v;
  const std::string line = std::string("cannot get ") + what + " for: " + node2str(tree, n) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  throw InvalidNode(std::string("missing ") + what);
}
int indexof(const t::Tree& tree, t::NodeId n) { return required(tree.index(n), "index", tree, n); }
Symbol labelof(const t::Tree& tree, t::NodeId n) { return required(tree.label(n), "label", tree, n); }

// Floats use exact_float_text so the .const value reads back as the same double; other kinds use
// const2str.
std::string const_text(const ConstValue& v) {
  return v.kind() == ConstKind::Float ? exact_float_text(v.as_float()) : const2str(v);
}

void put_quoted_name(TextBuffer& out, Symbol name) {
  out += '"';
  out += name.str();
  out += '"';
}

// "local var "x" at index 2", and the like for the other declarations.
void put_declaration(TextBuffer& out, const t::Tree& tree, t::NodeId n) {
  // Only these declaration kinds have a comment; any other node throws InvalidNode with its kind's
  // name.
  switch (tree.kind(n)) {
    case t::NodeKind::Param: out += "parameter "; break;
    case t::NodeKind::VarDec: out += "local var "; break;
    case t::NodeKind::GlobalDec: out += "imported var "; break;
    case t::NodeKind::GlobalDef: out += tree.get<t::GlobalDef>(n).exported ? "exported var " : "global var "; break;
    case t::NodeKind::FunDec: out += "imported fun "; break;
    default: throw InvalidNode("no declaration comment for " + std::string(t::kind_name(tree.kind(n))));
  }
  put_quoted_name(out, t::nameof(tree, n));
  out += " at index ";
  put_number(out, indexof(tree, n));
}

// The source text of n, cut to kMaxQuote characters, between two texts.
void put_quote(TextBuffer& out, const t::Tree& tree, std::string_view before, t::NodeId n, std::string_view after) {
  out += before;
  out += node2str_limited(tree, n, kMaxQuote);
  out += after;
}

// Builds the comment text by note kind. The Quote kinds wrap the cut source in the matching
// syntax, so a while condition reads "while (i < n) {".
void put_note(TextBuffer& out, const t::Tree& tree, const Instr& i) {
  switch (i.note) {
    case NoteKind::None: return;
    case NoteKind::Text: out += i.text; return;
    case NoteKind::Name: out += t::nameof(tree, i.node).str(); return;
    case NoteKind::Operator: out += op2str(i.oper()); return;
    case NoteKind::Quote: put_quote(out, tree, "", i.node, ""); return;
    case NoteKind::QuoteIf: put_quote(out, tree, "if (", i.node, ") {"); return;
    case NoteKind::QuoteWhile: put_quote(out, tree, "while (", i.node, ") {"); return;
    case NoteKind::QuoteDoWhile: put_quote(out, tree, "} while (", i.node, ");"); return;
    case NoteKind::Declaration: put_declaration(out, tree, i.node); return;
    // Reads like "function "main" with 2 parameters and 5 local vars"; the local count is the
    // function node's index annotation.
    case NoteKind::Function: {
      const auto& f = tree.get<t::FunDef>(i.node);
      out += "function ";
      put_quoted_name(out, labelof(tree, i.node));
      out += " with ";
      put_number(out, static_cast<std::int64_t>(tree.size(f.params)));
      out += " parameters and ";
      put_number(out, indexof(tree, i.node));
      out += " local vars";
      return;
    }
    case NoteKind::ConstIndex:
      out += "index ";
      put_number(out, i.index);
      return;
  }
}

// A function's label, or a numbered one: "12_end".
void put_label(TextBuffer& out, const Instr& i) {
  // A zero number marks a label printed as its name alone.
  if (i.number != 0) {
    put_number(out, i.number);
    out += '_';
  }
  out += i.label.str();
}

// The line without its comment.
void put_instruction(TextBuffer& out, const t::Tree& tree, const Instr& i) {
  // Labels and pseudo-instructions start at the line's beginning and return here. EmptyLine and
  // Comment add nothing. Every other op falls through to the indented switch below.
  switch (i.op) {
    case Op::EmptyLine:
    case Op::Comment: return;
    case Op::Label:
      put_label(out, i);
      out += ':';
      return;
    case Op::ExportVar:
      out += ".exportvar ";
      put_quoted_name(out, i.label);
      out += ' ';
      put_number(out, i.index);
      return;
    case Op::ExportFun: {
      const auto& f = tree.get<t::FunDef>(i.node);
      out += ".exportfun ";
      put_quoted_name(out, f.name);
      out += ' ';
      put_signature(out, tree, f.type, f.params);
      out += ' ';
      out += labelof(tree, i.node).str();
      return;
    }
    case Op::ImportVar:
      out += ".importvar ";
      put_quoted_name(out, i.label);
      out += ' ';
      out += type_name(i.type);
      return;
    case Op::ImportFun: {
      const auto& f = tree.get<t::FunDec>(i.node);
      out += ".importfun ";
      put_quoted_name(out, f.name);
      out += ' ';
      put_signature(out, tree, f.type, f.params);
      return;
    }
    case Op::ConstDef: {
      const ConstValue v = i.value();
      out += ".const ";
      out += type2str(tree, const_type(v));
      out += ' ';
      out += const_text(v);
      return;
    }
    case Op::GlobalVar:
      out += ".global ";
      out += type_name(i.type);
      return;
    default: break;
  }
  out += kIndent;
  switch (i.op) {
    case Op::StoreVar:
      out += prefix(i.type);
      out += "store";
      put_scope(out, i.scope());
      out += ' ';
      put_number(out, i.index);
      return;
    case Op::LoadVar:
      out += prefix(i.type);
      // Current-scope loads of indices 0 to 3 use the short form without an operand, such as
      // "iload_2".
      if (i.scope().kind == Scope::Current && i.index >= 0 && i.index <= 3) {
        out += "load_";
        put_number(out, i.index);
        return;
      }
      out += "load";
      put_scope(out, i.scope());
      out += ' ';
      put_number(out, i.index);
      return;
    case Op::LoadConst:
      out += prefix(i.type);
      out += "loadc ";
      put_number(out, i.index);
      return;
    case Op::LoadImm: put_immediate(out, i.value()); return;
    case Op::Operation:
      out += prefix(i.type);
      out += mnemonic(i.oper());
      return;
    case Op::Convert:
      out += prefix(i.type);
      out += '2';
      out += prefix(i.target());
      return;
    case Op::Inc:
    case Op::Dec:
      // Prints the index, then number, as in "iinc 3 5".
      out += i.op == Op::Inc ? "iinc " : "idec ";
      put_number(out, i.index);
      out += ' ';
      put_number(out, i.number);
      return;
    case Op::Inc1:
    case Op::Dec1:
      out += i.op == Op::Inc1 ? "iinc_1 " : "idec_1 ";
      put_number(out, i.index);
      return;
    case Op::Isr:
      out += "isr";
      put_scope(out, i.scope());
      return;
    case Op::Jsr:
      // External calls print only the index, as in "jsre 4"; other calls add the callee's label.
      if (i.external()) {
        out += "jsre ";
        put_number(out, i.index);
        return;
      }
      out += "jsr ";
      put_number(out, i.index);
      out += ' ';
      out += i.label.str();
      return;
    case Op::Esr:
      out += "esr ";
      put_number(out, i.index);
      return;
    case Op::Ret:
      out += prefix(i.type);
      out += "return";
      return;
    case Op::Branch:
      out += i.when() ? "branch_t " : "branch_f ";
      put_label(out, i);
      return;
    case Op::Jump:
      out += "jump ";
      put_label(out, i);
      return;
    case Op::Pop:
      out += prefix(i.type);
      out += "pop";
      return;
    case Op::NewArray:
      out += prefix(i.type);
      out += "newa";
      return;
    case Op::LoadArray:
      out += prefix(i.type);
      out += "loada";
      return;
    case Op::StoreArray:
      out += prefix(i.type);
      out += "storea";
      return;
    default: return;
  }
}

// The whole line, without a line end. Comments depend on the verbosity.
void put_line(TextBuffer& out, const t::Tree& tree, const Instr& i) {
  // A comment needs verbosity 1 or more and a note. At -v 0 a comment-only line prints as nothing,
  // and AssemblyPrinter::print then drops it.
  const bool comments = args.verbose >= 1 && i.note != NoteKind::None;
  if (i.op == Op::Comment) {
    if (!comments) return;
    out += "; ";
    put_note(out, tree, i);
    return;
  }
  const std::size_t start = out.size();
  put_instruction(out, tree, i);
  if (!comments) return;
  const std::size_t width = out.size() - start;
  // "    iadd" is 8 characters wide, so 18 spaces follow before " ; ".
  if (width < kCommentColumn) out.append(kCommentColumn - width, ' ');
  out += " ; ";
  put_note(out, tree, i);
}

// Where a line goes in the text: the pseudo-instructions are gathered at
// the end, constants first, then exports, globals and imports.
enum class Section { Code, Constants, Exports, Globals, Imports };

// Anything that is not a pseudo-instruction stays in the code, in the order it was printed.
Section section_of(Op op) {
  switch (op) {
    case Op::ConstDef: return Section::Constants;
    case Op::ExportVar:
    case Op::ExportFun: return Section::Exports;
    case Op::GlobalVar: return Section::Globals;
    case Op::ImportVar:
    case Op::ImportFun: return Section::Imports;
    default: return Section::Code;
  }
}

}  // namespace

// Finds the shortest text of 12 to 17 significant digits that reads back to the same bits. NaN and
// infinities go to const2str. Integer-looking texts get ".0": 3 becomes "3." and then "3.0", while
// "1e+20" contains 'e' and is left as it is.
std::string exact_float_text(double x) {
  if (std::isnan(x) || std::isinf(x)) return const2str(ConstValue::floating(x));
  // to_chars with a precision writes what printf's "%.*g" writes, and
  // from_chars reads as strtod does, both without the locale.
  char buf[64];
  char* end = buf;
  // Starting at 12 digits gives short values short texts: 0.1 prints as "0.1", not its 17-digit
  // expansion.
  for (int digits = 12; digits <= 17; ++digits) {
    end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, digits).ptr;
    double back = 0.0;
    std::from_chars(buf, end, back);
    // Compares bits, not values, so -0.0 is accepted only as a text that keeps its sign.
    if (std::memcmp(&back, &x, sizeof x) == 0) break;
  }
  std::string s(buf, end);
  if (s.find_first_not_of("0123456789-") == std::string::npos) s += '.';
  if (s.back() == '.') s += '0';
  return s;
}

// One line as put_line makes it, with no line end and no sorting into sections.
std::string instr2str(const Instr& i, const tree::Tree& tree) {
  TextBuffer out;
  put_line(out, tree, i);
  return std::string(out.view());
}

AssemblyPrinter::AssemblyPrinter(const tree::Tree& tree, AssemblyWriter write) : tree_(tree), write_(std::move(write)) {
  // Lines with comments run to some 40 bytes, lines without to 12. Room
  // that is never written costs only address space; growing the text
  // would copy it into fresh memory again and again.
  out_.reserve(kAssemblyPiece + 256);
}

// Empties the list after printing, so the caller can reuse its room for the next declaration.
void AssemblyPrinter::take(InstrList& instrs) {
  print(instrs);
  instrs.clear();
}

void AssemblyPrinter::print(std::span<const Instr> instrs) {
  for (const Instr& i : instrs) {
    const Section section = section_of(i.op);
    if (section != Section::Code) {
      // trailer_ is indexed by section minus one, because Code is 0 and never stored there. These
      // lines reach the output only in finish, in enum order.
      TextBuffer& to = trailer_[static_cast<int>(section) - 1];
      put_line(to, tree_, i);
      to += '\n';
      continue;
    }
    const std::size_t start = out_.size();
    put_line(out_, tree_, i);
    // a line that prints as nothing is left out, unless it is a blank line
    if (out_.size() != start || (i.op == Op::EmptyLine && i.note == NoteKind::None)) out_ += '\n';
    // Once the text reaches kAssemblyPiece bytes it is written and cleared, keeping its reserved
    // room for the next piece.
    if (out_.size() >= kAssemblyPiece) {
      write_(out_.view());
      out_.clear();
    }
  }
}

// The trailer follows every code line printed before this call, in the order constants, exports,
// globals, imports. Its buffers are freed rather than kept.
void AssemblyPrinter::finish() {
  for (TextBuffer& t : trailer_) {
    out_ += t.view();
    t = TextBuffer();
  }
  write_(out_.view());
  out_.clear();
}

// When no thread can be started, thread_ stays unjoinable and hand_over prints each batch on the
// calling thread.
AssemblyPrinterThread::AssemblyPrinterThread(const tree::Tree& tree, AssemblyWriter write, Prepare prepare)
    : printer_(tree, std::move(write)), prepare_(prepare) {
  try {
    thread_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    // no thread to be had: batches are printed in line
  }
}

AssemblyPrinterThread::~AssemblyPrinterThread() { stop(); }

// Records where each list ends, so print_batch can give prepare_ every list as a stretch of its
// own. A batch of kBatch lines or more is handed over.
void AssemblyPrinterThread::print(std::span<const Instr> instrs) {
  batch_.lines.append(instrs.data(), instrs.size());
  batch_.ends.push_back(batch_.lines.size());
  if (batch_.lines.size() >= kBatch) hand_over();
}

// A list of kBatch lines or more is swapped into the batch, not copied. The pending batch is
// handed over first so order is kept, and instrs is left with the emptied room of the batch it
// swapped with.
void AssemblyPrinterThread::take(InstrList& instrs) {
  if (instrs.size() < kBatch) {
    print(instrs);
    instrs.clear();
    return;
  }
  if (!batch_.lines.empty()) hand_over();
  batch_.lines.swap(instrs);
  batch_.ends.push_back(batch_.lines.size());
  instrs.clear();
  hand_over();
}

// Without prepare_ the batch prints whole. With it, each stretch is rewritten in place and only
// its first prepare_(stretch) instructions are printed.
void AssemblyPrinterThread::print_batch(Batch& batch) {
  if (prepare_ == nullptr) return printer_.print(batch.lines);
  std::size_t begin = 0;
  for (std::size_t end : batch.ends) {
    const std::span<Instr> stretch(batch.lines.data() + begin, end - begin);
    printer_.print(stretch.first(prepare_(stretch)));
    begin = end;
  }
}

// Waits while kMaxWaiting batches are queued, which bounds the memory held ahead of the printer. A
// failure the worker recorded is rethrown here instead of queueing more. The next batch takes a
// spare's room when one has come back.
void AssemblyPrinterThread::hand_over() {
  if (!thread_.joinable()) {
    print_batch(batch_);
    batch_.clear();
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiting_.size() < kMaxWaiting || failure_; });
  if (failure_) {
    lock.unlock();
    rethrow_failure();
  }
  waiting_.push_back(std::move(batch_));
  if (spare_.empty()) {
    batch_ = Batch();
  } else {
    batch_ = std::move(spare_.back());
    spare_.pop_back();
  }
  changed_.notify_all();
}

void AssemblyPrinterThread::work() {
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(mutex_);
      // Wakes for a batch or for closing. When closing with batches still queued, it prints them
      // first and returns only once the queue is empty.
      changed_.wait(lock, [&] { return !waiting_.empty() || closing_; });
      if (waiting_.empty()) return;
      batch = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // Printing runs outside the lock so the producer can keep queueing. An exception is kept so it
    // can be rethrown on the producer's thread.
    std::exception_ptr failed;
    try {
      print_batch(batch);
    } catch (...) {
      failed = std::current_exception();
    }
    // A batch's room is kept for a later batch; the room of a long stretch
    // (a large declaration's code) goes back, as no batch needs that much.
    if (batch.lines.capacity() > 2 * kBatch) batch = Batch();
    batch.clear();
    std::lock_guard lock(mutex_);
    // On failure the queue is dropped and closing is set, so the worker ends at its next wait and
    // hand_over stops waiting.
    if (failed) {
      failure_ = failed;
      waiting_.clear();
      closing_ = true;
    }
    spare_.push_back(std::move(batch));
    changed_.notify_all();
  }
}

// The worker prints whatever is still queued before it ends. noexcept, because the destructor
// calls it.
void AssemblyPrinterThread::stop() noexcept {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// Joining first means failure_ is read only after the worker can no longer write it.
void AssemblyPrinterThread::rethrow_failure() {
  stop();
  if (failure_) std::rethrow_exception(failure_);
}

// Drains the queue on the worker, or rethrows its failure, before the last partial batch prints on
// this thread. That batch therefore follows every earlier one, and the printer's trailer comes
// after it.
void AssemblyPrinterThread::finish() {
  rethrow_failure();
  print_batch(batch_);
  batch_.clear();
  printer_.finish();
}

void write_assembly(const InstrList& instrs, const tree::Tree& tree, const AssemblyWriter& write) {
  AssemblyPrinter printer(tree, write);
  printer.print(instrs);
  printer.finish();
}

// Reserves 64 bytes per instruction up front so the text seldom grows while the pieces are
// appended.
LargeString assembly_text(const InstrList& instrs, const tree::Tree& tree) {
  LargeString text;
  text.reserve(instrs.size() * 64);
  write_assembly(instrs, tree, [&text](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace fern
