#include "io.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fernvm {

std::string float_text(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", d);
  std::string s = buf;
  if (s.find_first_not_of("0123456789-") == std::string::npos) s += ".0";
  return s;
}

void Io::print_int(std::int32_t i) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, i);
  put(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

void Io::print_float(double d) { put(float_text(d)); }

void Io::flush() {
  std::size_t done = 0;
  while (done < out_.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, out_.data() + done, out_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out_.clear();
      throw IoError(std::string("cannot write standard output: ") + std::strerror(n < 0 ? errno : EIO));
    }
    done += static_cast<std::size_t>(n);
  }
  out_.clear();
}

bool Io::fill() {
  if (in_eof_) return false;
  in_.erase(0, in_pos_);
  in_pos_ = 0;
  char buf[1 << 14];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError(std::string("cannot read standard input: ") + std::strerror(errno));
    if (n == 0) {
      in_eof_ = true;
      return false;
    }
    in_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
}

std::optional<std::string> Io::next_word() {
  // What was printed so far is shown before the program waits for input.
  flush();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  for (;;) {
    while (in_pos_ < in_.size() && blank(in_[in_pos_])) ++in_pos_;
    if (in_pos_ < in_.size()) break;
    if (!fill()) return std::nullopt;
  }
  std::size_t end = in_pos_;
  for (;;) {
    while (end < in_.size() && !blank(in_[end])) ++end;
    if (end < in_.size()) break;
    const std::size_t offset = end - in_pos_;
    if (!fill()) break;
    end = in_pos_ + offset;
  }
  std::string word = in_.substr(in_pos_, end - in_pos_);
  in_pos_ = end;
  return word;
}

std::int32_t Io::read_int() {
  std::optional<std::string> word = next_word();
  if (!word) throw std::runtime_error("read_int: end of input");
  std::int32_t value = 0;
  const char* first = word->data();
  const char* last = first + word->size();
  if (*first == '+' && word->size() > 1 && word->at(1) != '-') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  if (first == last || ec != std::errc() || end != last)
    throw std::runtime_error("read_int: malformed integer \"" + *word + "\"");
  return value;
}

double Io::read_float() {
  std::optional<std::string> word = next_word();
  if (!word) throw std::runtime_error("read_float: end of input");
  // Decimal numbers, inf and nan only: no hexadecimal forms, no NaN payloads.
  const bool plain = word->find_first_of("xX(") == std::string::npos;
  char* end = nullptr;
  const double value = std::strtod(word->c_str(), &end);
  if (!plain || end != word->c_str() + word->size()) throw std::runtime_error("read_float: malformed number \"" + *word + "\"");
  return value;
}

}  // namespace fernvm
