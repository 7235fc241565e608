#include "phases/parse/lexer.h"
#include "base/messages.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

namespace fern {
namespace {

// Character classes are ASCII only, whatever the locale says.
// One table of character classes, so that each test is a load and a mask.
enum CharClass : std::uint8_t { kDigit = 1, kLetter = 2, kUnderscore = 4, kSpace = 8, kTab = 16 };

constexpr std::array<std::uint8_t, 256> kCharClasses = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = kDigit;
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = kLetter;
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = kLetter;
  t['_'] = kUnderscore;
  t[' '] = kSpace;
  t['\t'] = kTab;
  return t;
}();

template <std::uint8_t kClasses>
constexpr bool in(char c) {
  return (kCharClasses[static_cast<unsigned char>(c)] & kClasses) != 0;
}

constexpr auto is_digit = [](char c) { return in<kDigit>(c); };
constexpr auto is_letter = [](char c) { return in<kLetter>(c); };
constexpr auto is_word_char = [](char c) { return in<kDigit | kLetter | kUnderscore>(c); };
constexpr auto is_space = [](char c) { return in<kSpace>(c); };
constexpr auto is_blank = [](char c) { return in<kSpace | kTab>(c); };

template <class Pred>
std::size_t skip_while(std::string_view text, std::size_t i, Pred pred) {
  while (i < text.size() && pred(text[i])) ++i;
  return i;
}

// The value of a run of decimal digits when it fits a 32-bit int. Once the
// value is past the limit it is no longer accumulated, so nothing overflows
// however long the run is.
std::optional<std::int32_t> decimal_int(std::string_view digits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (char c : digits) {
    if (value > kMax) break;
    value = value * 10 + (c - '0');
  }
  if (value > kMax) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The nearest double to a literal of the forms "1.5", "1." or ".5". A value
// beyond the range of doubles is infinity; one too small for a denormal is 0.
double decimal_double(std::string_view text) {
  double value = 0.0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (result.ec != std::errc::result_out_of_range) return value;
  bool at_least_one = text.find_first_of("123456789") < text.find('.');
  return at_least_one ? std::numeric_limits<double>::infinity() : 0.0;
}

std::optional<TokenKind> keyword(std::string_view word) {
  if (word.size() < 2 || word.size() > 6) return std::nullopt;  // shorter or longer than every keyword
  switch (word[0]) {
    case 'i':
      if (word == "if") return TokenKind::If;
      if (word == "int") return TokenKind::Int;
      break;
    case 'e':
      if (word == "else") return TokenKind::Else;
      if (word == "extern") return TokenKind::Extern;
      if (word == "export") return TokenKind::Export;
      break;
    case 'w':
      if (word == "while") return TokenKind::While;
      break;
    case 'd':
      if (word == "do") return TokenKind::Do;
      break;
    case 'f':
      if (word == "for") return TokenKind::For;
      if (word == "float") return TokenKind::Float;
      break;
    case 'r':
      if (word == "return") return TokenKind::Return;
      break;
    case 'b':
      if (word == "bool") return TokenKind::Bool;
      break;
    case 'v':
      if (word == "void") return TokenKind::Void;
      break;
    default: break;
  }
  return std::nullopt;
}

// A byte as the "unexpected char" message shows it: printable ASCII as
// itself (backslash and apostrophe escaped), backspace as \b, anything else
// as a backslash and three decimal digits.
std::string render_byte(unsigned char b) {
  if (b == '\\') return "\\\\";
  if (b == '\'') return "\\'";
  if (b >= 32 && b <= 126) return std::string(1, static_cast<char>(b));
  if (b == 8) return "\\b";
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\%03u", static_cast<unsigned>(b));
  return buf;
}

// ---------------------------------------------------------------- line markers

// A preprocessor line marker, `# 12 "name" 1 3`, matched up to and including
// its line feed.
struct LineMarker {
  std::int32_t line = 0;
  std::string_view quoted_name;  // between the quotes, escapes not undone
  std::size_t end = 0;           // just after the line feed
};

// The line number: one or more digits that fit an int. A number too large
// makes the marker malformed rather than wrap or saturate.
std::optional<std::int32_t> marker_line(std::string_view text, std::size_t& i) {
  std::size_t digits_end = skip_while(text, i, is_digit);
  if (digits_end == i) return std::nullopt;
  auto line = decimal_int(text.substr(i, digits_end - i));
  i = digits_end;
  return line;
}

// The bytes after an opening quote up to the closing one. A backslash pairs
// with the byte after it, so an escaped quote does not end the name. The
// name must not be empty.
std::optional<std::string_view> marker_name(std::string_view text, std::size_t& i) {
  const std::size_t begin = i;
  while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? std::size_t{2} : std::size_t{1};
  if (i >= text.size() || i == begin) return std::nullopt;
  std::string_view name = text.substr(begin, i - begin);
  ++i;  // the closing quote
  return name;
}

// Zero or more flags, each one or more spaces and a digit from 1 to 4, then
// the line feed with nothing before it.
bool marker_flags_then_line_feed(std::string_view text, std::size_t& i) {
  for (;;) {
    if (i < text.size() && text[i] == '\n') {
      ++i;
      return true;
    }
    std::size_t after_spaces = skip_while(text, i, is_space);
    if (after_spaces == i || after_spaces >= text.size()) return false;
    char flag = text[after_spaces];
    if (flag < '1' || flag > '4') return false;
    i = after_spaces + 1;
  }
}

// Matches a marker at `hash`, the offset of a '#'. Scans at most to the
// marker's line feed (or the end of the text when it has none).
std::optional<LineMarker> match_line_marker(std::string_view text, std::size_t hash) {
  std::size_t i = hash + 1;
  auto spaces = [&] {
    std::size_t after = skip_while(text, i, is_space);
    bool some = after > i;
    i = after;
    return some;
  };
  if (!spaces()) return std::nullopt;
  auto line = marker_line(text, i);
  if (!line || !spaces()) return std::nullopt;
  if (i >= text.size() || text[i] != '"') return std::nullopt;
  ++i;
  auto name = marker_name(text, i);
  if (!name || !marker_flags_then_line_feed(text, i)) return std::nullopt;
  return LineMarker{*line, *name, i};
}

// The file name as the preprocessor meant it: it writes a quote inside the
// name as \" and a backslash as \\; every other backslash pair is kept.
Symbol unescape_file_name(std::string_view quoted) {
  if (quoted.find('\\') == std::string_view::npos) return Symbol::intern(quoted);
  std::string name;
  name.reserve(quoted.size());
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '\\' && i + 1 < quoted.size() && (quoted[i + 1] == '"' || quoted[i + 1] == '\\')) c = quoted[++i];
    name += c;
  }
  return Symbol::intern(name);
}

}  // namespace

std::string_view token_text(TokenKind kind) {
  switch (kind) {
#define FERN_TOKEN(K, text) \
  case TokenKind::K:        \
    return text;
#include "phases/parse/tokens.def"
  }
  return "?";
}

Lexer::Lexer(std::string_view text, SourceMap& source) : text_(text), source_(source) {}

char Lexer::peek(std::size_t ahead) const {
  std::size_t i = pos_ + ahead;
  return i < text_.size() ? text_[i] : '\0';
}

void Lexer::next_line() { source_.line_break(current()); }

// One dispatch on the first byte: layout (blanks, line breaks, comments,
// line markers) is skipped in this loop, and each kind of token is finished
// by its own scanner. Blanks are skipped before the dispatch, as nearly
// every token follows some; identifiers and numbers are tested next,
// through the class table, as they are most of the tokens.
Token Lexer::next() {
  for (;;) {
    skip_blanks();
    start_ = pos_;
    if (at_end()) return finish(TokenKind::Eof);
    const char c = text_[pos_];
    if (is_letter(c)) return scan_word();
    if (is_digit(c)) return scan_number();
    switch (c) {
      case '\n':
      case '\r': skip_line_break(); continue;
      case '/':
        if (peek(1) == '/') {
          skip_line_comment();
          continue;
        }
        if (peek(1) == '*') {
          skip_block_comment();
          continue;
        }
        return take(TokenKind::Div, 1);
      case '#':
        if (try_line_marker()) continue;
        unexpected_char();
      case '.':
        if (is_digit(peek(1))) return scan_fraction(pos_);
        unexpected_char();
      case '\0': return take(TokenKind::Eof, 1);  // a NUL ends the input and is consumed
      case '(': return take(TokenKind::LParen, 1);
      case ')': return take(TokenKind::RParen, 1);
      case '[': return take(TokenKind::LBrack, 1);
      case ']': return take(TokenKind::RBrack, 1);
      case '{': return take(TokenKind::LBrace, 1);
      case '}': return take(TokenKind::RBrace, 1);
      case ';': return take(TokenKind::Semicolon, 1);
      case ',': return take(TokenKind::Comma, 1);
      case '+': return take(TokenKind::Add, 1);
      case '-': return take(TokenKind::Sub, 1);
      case '*': return take(TokenKind::Mul, 1);
      case '%': return take(TokenKind::Mod, 1);
      case '=': return take_with_eq(TokenKind::Eq, TokenKind::Assign);
      case '!': return take_with_eq(TokenKind::Ne, TokenKind::Not);
      case '<': return take_with_eq(TokenKind::Le, TokenKind::Lt);
      case '>': return take_with_eq(TokenKind::Ge, TokenKind::Gt);
      case '&':
        if (peek(1) == '&') return take(TokenKind::And, 2);
        unexpected_char();
      case '|':
        if (peek(1) == '|') return take(TokenKind::Or, 2);
        unexpected_char();
      default: unexpected_char();
    }
  }
}

// "\n", "\r" or "\r\n": one line break each.
void Lexer::skip_line_break() {
  bool crlf = peek() == '\r' && peek(1) == '\n';
  pos_ += crlf ? 2 : 1;
  next_line();
}

void Lexer::skip_blanks() { pos_ = skip_while(text_, pos_, is_blank); }

// Up to, not including, the next line feed: a carriage return does not end
// a line comment.
void Lexer::skip_line_comment() {
  std::size_t lf = text_.find('\n', pos_);
  pos_ = lf == std::string_view::npos ? text_.size() : lf;
}

// Skips to the first "*/"; comments do not nest, and line breaks inside
// still count. An open comment at the end of the text cannot be located as
// a syntax error would be, so it is a ScanFailure naming where it began.
void Lexer::skip_block_comment() {
  const Position opened = source_.position(current());
  pos_ += 2;
  for (;;) {
    if (at_end()) {
      throw ScanFailure(message(Msg::UnterminatedComment, {opened.file.str(), std::to_string(opened.line),
                                                            std::to_string(opened.offset - opened.line_start + 1)}));
    }
    char c = peek();
    if (c == '*' && peek(1) == '/') {
      pos_ += 2;
      return;
    }
    if (c == '\n' || c == '\r') {
      skip_line_break();
    } else {
      ++pos_;
    }
  }
}

// A well-formed marker sets the file name and the number of the line after
// it; its own line feed is not a line break. A malformed one is not
// consumed, and its '#' is then an unexpected character.
bool Lexer::try_line_marker() {
  auto marker = match_line_marker(text_, pos_);
  if (!marker) return false;
  pos_ = marker->end;
  source_.line_marker(current(), unescape_file_name(marker->quoted_name), marker->line);
  return true;
}

// ---------------------------------------------------------------- tokens

Token Lexer::finish(TokenKind kind) {
  Token t;
  t.kind = kind;
  t.start = static_cast<std::uint32_t>(start_);
  t.end = current();
  return t;
}

Token Lexer::take(TokenKind kind, std::size_t length) {
  pos_ += length;
  return finish(kind);
}

// An operator character alone, or followed by '=' as the operator of two.
Token Lexer::take_with_eq(TokenKind with_eq, TokenKind alone) {
  return peek(1) == '=' ? take(with_eq, 2) : take(alone, 1);
}

// Digits, optionally followed by a point and more digits (then a float).
Token Lexer::scan_number() {
  const std::size_t literal_start = pos_;
  pos_ = skip_while(text_, pos_, is_digit);
  if (peek() == '.') return scan_fraction(literal_start);
  auto value = decimal_int(text_.substr(literal_start, pos_ - literal_start));
  if (!value) throw SyntaxError(message(Msg::IntegerOutOfRange));
  Token t = finish(TokenKind::IntVal);
  t.int_value = *value;
  return t;
}

// From the point (the current byte) to the end of the digits after it.
Token Lexer::scan_fraction(std::size_t literal_start) {
  pos_ = skip_while(text_, pos_ + 1, is_digit);
  Token t = finish(TokenKind::FloatVal);
  t.float_value = decimal_double(text_.substr(literal_start, pos_ - literal_start));
  return t;
}

Token Lexer::scan_word() {
  const std::size_t word_start = pos_;
  pos_ = skip_while(text_, pos_, is_word_char);
  const std::string_view word = text_.substr(word_start, pos_ - word_start);
  if (auto kind = keyword(word)) return finish(*kind);
  if (word == "true" || word == "false") {
    Token t = finish(TokenKind::BoolVal);
    t.bool_value = word == "true";
    return t;
  }
  Token t = finish(TokenKind::Id);
  t.name = Symbol::intern(word);
  return t;
}

// Consumes the offending byte first, so that the error is reported at it.
void Lexer::unexpected_char() {
  const auto byte = static_cast<unsigned char>(peek());
  ++pos_;
  throw SyntaxError(message(Msg::UnexpectedChar, {render_byte(byte)}));
}

}  // namespace fern
