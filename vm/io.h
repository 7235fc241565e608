// The program's standard input and output: output is buffered and written
// in large pieces; input is read in words separated by white space.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fernvm {

// A failure to read or write a standard stream.
struct IoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Io {
 public:
  void print_int(std::int32_t i);
  void print_float(double d);
  void print_bool(bool b) { put(b ? "true" : "false"); }
  void print_char(std::int32_t c) {
    const char byte = static_cast<char>(static_cast<std::uint8_t>(c));
    put(std::string_view(&byte, 1));
  }
  void print_space() { put(" "); }
  void print_newline() { put("\n"); }

  // Both throw std::runtime_error with the message of a runtime error at
  // the end of input or on a malformed number. A word fails at its first
  // byte that cannot belong to a number, and at once when it grows longer
  // than kMaxNumber bytes; the message quotes at most kQuoted of its bytes.
  std::int32_t read_int();
  double read_float();

  static constexpr std::size_t kMaxNumber = 1024;
  static constexpr std::size_t kQuoted = 40;

  void flush();  // throws IoError

 private:
  void put(std::string_view s) {
    out_ += s;
    if (out_.size() >= kFlushSize || (kFlushLines && !s.empty() && s.back() == '\n')) flush();
  }
  struct Word {
    std::string text;
    bool malformed = false;
  };
  std::optional<Word> next_word(bool (*may_belong)(char));
  std::string quoted(Word& word);
  bool fill();

  static constexpr std::size_t kFlushSize = 1 << 16;
#ifdef FERN_VM_FLUSH_LINES
  // The playground's build: each line goes out as it is written, so that
  // the page shows the output of a program while it runs.
  static constexpr bool kFlushLines = true;
#else
  static constexpr bool kFlushLines = false;
#endif
  std::string out_;
  std::string in_;
  std::size_t in_pos_ = 0;
  bool in_eof_ = false;
};

// "%.12g", with ".0" after a number that would otherwise read as an integer.
std::string float_text(double d);

}  // namespace fernvm
