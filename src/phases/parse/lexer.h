// The scanner: turns the source text into tokens, each with the offsets
// of its first byte and of the byte after it. Blanks, line breaks, comments
// and the preprocessor's line markers never reach the parser; line breaks
// and line markers are recorded in the source map, which turns offsets into
// files, lines and columns.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tree/source_map.h"
#include "base/symbol.h"

namespace fern {

enum class TokenKind : std::uint8_t {
#define FERN_TOKEN(K, text) K,
#include "phases/parse/tokens.def"
};

// How the kind is written in the source ("if", "<=", ...), or a bracketed
// description for literals, identifiers and the end of input.
std::string_view token_text(TokenKind kind);

// 24 bytes: the parser copies one for every token. Only the value of the
// token's kind is set.
struct Token {
  TokenKind kind = TokenKind::Eof;
  std::uint32_t start = 0;  // offset of the token's first byte
  std::uint32_t end = 0;    // just after its last byte
  Symbol name;              // Id; empty for every other kind
  union {
    double float_value = 0.0;  // FloatVal
    std::int32_t int_value;    // IntVal
    bool bool_value;           // BoolVal
  };
};

// Malformed input that the user can fix: an unexpected character, an integer
// literal out of range, and (thrown by the parser) a token that cannot
// continue the program. The scanner's current position is then just after
// the offending lexeme, which is where the error is reported.
class SyntaxError : public std::runtime_error {
 public:
  explicit SyntaxError(const std::string& message) : std::runtime_error(message) {}
};

// The scanner cannot go on (a block comment that never ends). Not a located
// diagnostic: the run ends with status 2 and this one-line message.
class ScanFailure : public std::runtime_error {
 public:
  explicit ScanFailure(const std::string& message) : std::runtime_error(message) {}
};

class Lexer {
 public:
  // `text` must outlive the lexer; it is never copied, and it is shorter
  // than 4 GiB. Line breaks and markers go to `source`.
  Lexer(std::string_view text, SourceMap& source);

  // The next token. Throws SyntaxError on malformed input and ScanFailure on
  // a block comment that is still open at the end of the text. After the end
  // of input (the end of the text or a NUL byte) it is not to be called again.
  Token next();

  // Just after the last byte consumed: after the last token returned, or
  // after the offending lexeme when next() has thrown.
  std::uint32_t current() const { return static_cast<std::uint32_t>(pos_); }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const;
  void next_line();

  void skip_line_break();
  void skip_blanks();
  void skip_line_comment();
  void skip_block_comment();
  bool try_line_marker();

  Token scan_number();
  Token scan_fraction(std::size_t literal_start);
  Token scan_word();
  Token finish(TokenKind kind);
  Token take(TokenKind kind, std::size_t length);
  Token take_with_eq(TokenKind with_eq, TokenKind alone);
  [[noreturn]] void unexpected_char();

  std::string_view text_;
  SourceMap& source_;
  std::size_t pos_ = 0;    // just after the last byte consumed
  std::size_t start_ = 0;  // where the token being scanned begins
};

}  // namespace fern
