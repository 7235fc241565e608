/*
 * Implements Io: printed text collects in out_ and goes to standard output through repeated write
 * calls, while input is pulled from standard input into in_ and handed out as words separated by
 * white space. next_word first flushes pending output, skips blanks (refilling in_ when it runs
 * dry), then collects bytes until a blank, the end of input, a byte the caller's predicate
 * rejects, or a length over kMaxNumber. read_int and read_float parse that word with
 * std::from_chars and std::strtod, and throw with a short quoted excerpt when any of it is left
 * unparsed.
 */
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
  // "%.12g" prints 3.0 as "3", so ".0" is added to give "3.0"; "1e+20", "inf" and "nan" contain
  // other characters and are kept as they are.
  if (s.find_first_not_of("0123456789-") == std::string::npos) s += ".0";
  return s;
}

void Io::print_int(std::int32_t i) {
  char buf[16];
  // Sixteen bytes hold the longest int32, "-2147483648" (11 characters), so the conversion cannot
  // run out of room.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, i);
  put(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

void Io::print_float(double d) { put(float_text(d)); }

void Io::flush() {
  std::size_t done = 0;
  while (done < out_.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, out_.data() + done, out_.size() - done);
    // An interrupted write is retried from the same offset.
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is reported as EIO. The buffer is cleared before throwing, so a later
    // flush does not try to send the same bytes again.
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
  // Drops the bytes already consumed, so in_ keeps only unread text and does not grow without
  // bound.
  in_.erase(0, in_pos_);
  in_pos_ = 0;
  char buf[1 << 14];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError(std::string("cannot read standard input: ") + std::strerror(errno));
    // Once end of input is seen, it is remembered, so later calls return false without reading
    // again.
    if (n == 0) {
      in_eof_ = true;
      return false;
    }
    in_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool may_belong_to_int(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; }

// Decimal numbers with exponents, inf, infinity and nan in any case.
bool may_belong_to_float(char c) {
  if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return true;
  // OR-ing with 0x20 turns an ASCII capital into its lower-case letter, so 'E' and 'e' both match.
  // These letters cover exponents and the words inf, infinity and nan.
  switch (c | 0x20) {
    case 'e':
    case 'i':
    case 'n':
    case 'f':
    case 't':
    case 'y':
    case 'a': return true;
    default: return false;
  }
}

}  // namespace

std::optional<Io::Word> Io::next_word(bool (*may_belong)(char)) {
  // What was printed so far is shown before the program waits for input.
  flush();
  for (;;) {
    while (in_pos_ < in_.size() && is_blank(in_[in_pos_])) ++in_pos_;
    if (in_pos_ < in_.size()) break;
    // End of input before any non-blank byte means there is no word.
    if (!fill()) return std::nullopt;
  }
  Word word;
  for (;;) {
    // Refills in the middle of a word, so a number split across two reads is still read whole.
    if (in_pos_ == in_.size() && !fill()) break;
    const char c = in_[in_pos_];
    if (is_blank(c)) break;
    ++in_pos_;
    word.text += c;
    // The rejected byte is still kept in the text, so the message shows where the word went wrong.
    if (!may_belong(c) || word.text.size() > kMaxNumber) {
      word.malformed = true;
      break;
    }
  }
  return word;
}

// The word between quotes for a message: with the rest of it that has
// already been read, but never more than kQuoted bytes.
std::string Io::quoted(Word& word) {
  while (word.text.size() <= kQuoted && in_pos_ < in_.size() && !is_blank(in_[in_pos_])) word.text += in_[in_pos_++];
  std::string out = "\"";
  // Gathers at most kQuoted + 1 bytes, so a length above kQuoted means the word was cut. A 50-byte
  // word shows its first 40 bytes followed by "...".
  for (std::size_t i = 0; i < word.text.size() && i < kQuoted; ++i) {
    const auto byte = static_cast<unsigned char>(word.text[i]);
    if (byte < 0x20 || byte == 0x7f) {  // control bytes, shown so that the message stays one line
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += static_cast<char>(byte);
    }
  }
  if (word.text.size() > kQuoted) out += "...";
  return out + "\"";
}

std::int32_t Io::read_int() {
  std::optional<Word> word = next_word(may_belong_to_int);
  if (!word) throw std::runtime_error("read_int: end of input");
  const std::string& text = word->text;
  std::int32_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  // Strips one leading '+', which from_chars does not accept. "+-5" keeps its '+' and so fails,
  // and a lone "+" is kept so that it fails too.
  if (*first == '+' && text.size() > 1 && text[1] != '-') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  // ec reports an out-of-range value such as "3000000000". A shorter end catches trailing bytes,
  // as in "12-3".
  if (word->malformed || first == last || ec != std::errc() || end != last)
    throw std::runtime_error("read_int: malformed integer " + quoted(*word));
  return value;
}

double Io::read_float() {
  std::optional<Word> word = next_word(may_belong_to_float);
  if (!word) throw std::runtime_error("read_float: end of input");
  char* end = nullptr;
  const double value = std::strtod(word->text.c_str(), &end);
  // strtod stops early on text such as "1e", which parses only "1". The end check then marks the
  // word as malformed.
  if (word->malformed || end != word->text.c_str() + word->text.size())
    throw std::runtime_error("read_float: malformed number " + quoted(*word));
  return value;
}

}  // namespace fernvm
