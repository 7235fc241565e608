// The assembly printer: instruction lists as the stack machine's text.
#pragma once

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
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
inline constexpr std::size_t kAssemblyPiece = std::size_t{64} << 10;
using AssemblyWriter = std::function<void(std::string_view)>;
void write_assembly(const InstrList& instrs, const tree::Tree& tree, const AssemblyWriter& write);

// Text made by appending, the appends inlined: printing a program's
// assembly makes millions of short ones.
class TextBuffer {
 public:
  // Most texts are a few bytes: they are copied by fixed-size moves that
  // overlap, not by a call of the library's memcpy.
  [[gnu::always_inline]] TextBuffer& operator+=(std::string_view text) {
    const std::size_t n = text.size();
    if (n > 16) {
      chars_.append(text.data(), n);
      return *this;
    }
    copy_short(chars_.append_uninitialized(n), text.data(), n);
    return *this;
  }
  TextBuffer& operator+=(char c) {
    chars_.push_back(c);
    return *this;
  }
  // Room for up to `count` bytes at the end; end_at(p) then keeps what lies
  // before p and gives back the rest.
  char* room(std::size_t count) { return chars_.append_uninitialized(count); }
  void end_at(const char* p) { chars_.resize(static_cast<std::size_t>(p - chars_.data())); }
  void append(std::size_t count, char c) { chars_.resize(chars_.size() + count, c); }
  void reserve(std::size_t bytes) { chars_.reserve(bytes); }
  void clear() { chars_.clear(); }
  std::size_t size() const { return chars_.size(); }
  std::string_view view() const { return {chars_.data(), chars_.size()}; }

 private:
  static void copy_short(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n != 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }

  LargeArray<char> chars_;
};

// write_assembly for code that comes in stretches: print() takes the next
// stretch of the program's lines, finish() writes what is left, the
// pseudo-instructions of every stretch gathered at the end.
class AssemblyPrinter {
 public:
  AssemblyPrinter(const tree::Tree& tree, AssemblyWriter write);
  void print(std::span<const Instr> instrs);
  // print(), then the lines are cleared.
  void take(InstrList& instrs);
  void finish();

 private:
  const tree::Tree& tree_;
  AssemblyWriter write_;
  TextBuffer out_;
  TextBuffer trailer_[4];  // constants, exports, globals, imports
};

// An AssemblyPrinter on a thread of its own, so that the code of the next
// declarations is made while the text of the last ones is: print() copies
// the lines and returns, and the thread takes them in batches (one
// declaration at a time would cost more in handing over than it saves);
// take() hands over a long stretch as it is, without a copy.
// `prepare`, when given, runs on each stretch that print() took, on its
// own and in place, before it is printed (the peephole optimiser, on that
// thread too): the stretch's first lines, as many as it returns, are
// printed.
// The thread reads the tree and the names, which must not change until
// finish(); and its stack is the system's usual one, too small for
// comments that quote deeply nested source: lines for it carry none.
// Where no thread can be started, the batches are printed in line.
//
// A failure on the thread is thrown by a later print() or by finish(),
// after the batches handed over before it are done: the same failure a
// printer in line would have met first.
class AssemblyPrinterThread {
 public:
  using Prepare = std::size_t (*)(std::span<Instr>);
  AssemblyPrinterThread(const tree::Tree& tree, AssemblyWriter write, Prepare prepare = nullptr);
  AssemblyPrinterThread(const AssemblyPrinterThread&) = delete;
  AssemblyPrinterThread& operator=(const AssemblyPrinterThread&) = delete;
  ~AssemblyPrinterThread();

  void print(std::span<const Instr> instrs);
  // As print(), then the lines are cleared; a stretch of a batch or more
  // that starts a batch becomes the batch, not a copy.
  void take(InstrList& instrs);
  // Prints what is left, then as AssemblyPrinter::finish.
  void finish();
  // Waits until what was handed over is done, then throws the thread's
  // failure if it met one. For a caller that fails itself: the thread's
  // failure came first.
  void rethrow_failure();

 private:
  // Lines, and where each stretch that print() took ends among them.
  struct Batch {
    InstrList lines;
    std::vector<std::size_t> ends;
    void clear() {
      lines.clear();
      ends.clear();
    }
  };

  void hand_over();
  void print_batch(Batch& batch);
  void work();
  void stop() noexcept;

  // A batch is handed over once it holds this many lines.
  static constexpr std::size_t kBatch = std::size_t{1} << 11;
  // Batches waiting beyond this many hold the maker back: memory stays
  // bounded however far the maker runs ahead.
  static constexpr std::size_t kMaxWaiting = 1;

  AssemblyPrinter printer_;
  Prepare prepare_;
  Batch batch_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> waiting_;
  std::vector<Batch> spare_;  // printed batches, emptied, for reuse
  bool closing_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

// A float as a constant definition writes it: as the source printer does
// when that reads back as the same number, else with as many digits (up to
// 17) as it takes to read back exactly.
std::string exact_float_text(double x);

}  // namespace fern
