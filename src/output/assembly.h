// The assembly printer: instruction lists as the stack machine's text.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ir/instr.h"

namespace fern {

// The text of one instruction, without a line end. Comments depend on the
// verbosity at the time of printing.
// The tree is the one whose nodes the comments quote.
std::string instr2str(const Instr& i, const tree::Tree& tree);

// The whole text: every line in order, with the pseudo-instructions (lines
// starting with '.') gathered at the end, grouped by kind.
LargeString assembly_text(const InstrList& instrs, const tree::Tree& tree);

// The same text handed to `write` in pieces of whole lines, about
// kAssemblyPiece bytes each, so that it is never held whole.
inline constexpr std::size_t kAssemblyPiece = std::size_t{1} << 20;
using AssemblyWriter = std::function<void(std::string_view)>;
void write_assembly(const InstrList& instrs, const tree::Tree& tree, const AssemblyWriter& write);

// Text made by appending, the appends inlined: printing a program's
// assembly makes millions of short ones.
class TextBuffer {
 public:
  TextBuffer& operator+=(std::string_view text) {
    chars_.append(text.data(), text.size());
    return *this;
  }
  TextBuffer& operator+=(char c) {
    chars_.push_back(c);
    return *this;
  }
  void append(const char* first, const char* last) { chars_.append(first, static_cast<std::size_t>(last - first)); }
  void append(std::size_t count, char c) { chars_.resize(chars_.size() + count, c); }
  void reserve(std::size_t bytes) { chars_.reserve(bytes); }
  void clear() { chars_.clear(); }
  std::size_t size() const { return chars_.size(); }
  std::string_view view() const { return {chars_.data(), chars_.size()}; }

 private:
  LargeArray<char> chars_;
};

// write_assembly for code that comes in stretches: print() takes the next
// stretch of the program's lines, finish() writes what is left, the
// pseudo-instructions of every stretch gathered at the end.
class AssemblyPrinter {
 public:
  AssemblyPrinter(const tree::Tree& tree, AssemblyWriter write);
  void print(std::span<const Instr> instrs);
  void finish();

 private:
  const tree::Tree& tree_;
  AssemblyWriter write_;
  TextBuffer out_;
  TextBuffer trailer_[4];  // constants, exports, globals, imports
};

// A float as a constant definition writes it: as the source printer does
// when that reads back as the same number, else with as many digits (up to
// 17) as it takes to read back exactly.
std::string exact_float_text(double x);

}  // namespace fern
