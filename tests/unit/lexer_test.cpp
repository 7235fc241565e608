/*
 * Tests the lexer: token kinds by longest match, literal values and their range checks, positions
 * across the three line-break forms, comments, a NUL that ends the input, line markers that set
 * file and line, and the wording of errors. lex_all calls next until Eof, then turns each token's
 * start and end offsets into positions through the SourceMap handed to the lexer, so file and line
 * changes made by markers show up in those positions. tokens_of renders tokens as text. lex_error
 * runs until the first SyntaxError and records where the lexer stood at that point.
 */
#include "phases/parse/lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>


namespace fern {
namespace {

using namespace std::string_literals;

// A token with its two offsets worked out into positions.
struct LocatedToken : Token {
  // Start and end are resolved from the token's offsets, and the end is exclusive.
  Position start, end;
};

std::vector<LocatedToken> lex_all(std::string_view text) {
  SourceMap source(Symbol::intern("t.fern"));
  Lexer lexer(text, source);
  std::vector<LocatedToken> tokens;
  // The Eof token is kept as the last element, which is why tests use back() or size() - 2.
  do {
    const Token t = lexer.next();
    tokens.push_back({t, source.position(t.start), source.position(t.end)});
  } while (tokens.back().kind != TokenKind::Eof);
  return tokens;
}

std::string describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::IntVal: return "int:" + std::to_string(t.int_value);
    case TokenKind::FloatVal: {
      char buf[64];
      // %g keeps six significant digits, so 5. prints as 5; exact values are checked apart from
      // this.
      std::snprintf(buf, sizeof buf, "float:%g", t.float_value);
      return buf;
    }
    case TokenKind::BoolVal: return t.bool_value ? "bool:true" : "bool:false";
    case TokenKind::Id: return "id:" + std::string(t.name.str());
    default: return std::string(token_text(t.kind));
  }
}

// The tokens before the end of input, separated by blanks.
std::string tokens_of(std::string_view text) {
  std::string out;
  for (const Token& t : lex_all(text)) {
    if (t.kind == TokenKind::Eof) break;
    if (!out.empty()) out += ' ';
    out += describe(t);
  }
  return out;
}

struct LexError {
  std::string message;
  Position at;  // the lexer's current position after the error
};

std::optional<LexError> lex_error(std::string_view text) {
  SourceMap source(Symbol::intern("t.fern"));
  Lexer lexer(text, source);
  try {
    while (lexer.next().kind != TokenKind::Eof) {}
  } catch (const SyntaxError& e) {
    // Returns nullopt when the whole input lexes cleanly.
    return LexError{e.what(), source.position(lexer.current())};
  }
  return std::nullopt;
}

// Among these cases there are no exponents or hex literals, leading zeros are read in decimal, a
// minus sign is always its own token, and a dot starts a fraction, so "1.5.3" splits into 1.5 and
// .3.
TEST(Lexer, TokensByLongestMatchWithKeywordsOverIdentifiers) {
  struct Case {
    std::string text, tokens;
  } cases[] = {
      {"if else while do for return extern export int float bool void",
       "if else while do for return extern export int float bool void"},
      {"( ) [ ] { } ; , = == != < <= > >= ! + - * / % && ||",
       "( ) [ ] { } ; , = == != < <= > >= ! + - * / % && ||"},
      {"(){}[];,=+-*/%", "( ) { } [ ] ; , = + - * / %"},
      {"===", "== ="},
      {"<<=>>=!==!", "< <= > >= != = !"},
      {"&&&&||||", "&& && || ||"},
      {"*/", "* /"},
      {"a-1", "id:a - int:1"},
      {"ifx If iff x_1 ab9 voids", "id:ifx id:If id:iff id:x_1 id:ab9 id:voids"},
      {"true false truex", "bool:true bool:false id:truex"},
      {"1e5", "int:1 id:e5"},
      {"0x10", "int:0 id:x10"},
      {"0 000 007 2147483647", "int:0 int:0 int:7 int:2147483647"},
      {"-2147483647", "- int:2147483647"},
      {"1.5.3", "float:1.5 float:0.3"},
      {".5 5. 0.25 12.", "float:0.5 float:5 float:0.25 float:12"},
      {"1.a", "float:1 id:a"},
      {"\ta\t \tb  ", "id:a id:b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

TEST(Lexer, FloatLiteralsConvertToTheNearestDouble) {
  EXPECT_EQ(lex_all("0.1")[0].float_value, 0.1);
  EXPECT_EQ(lex_all("123456789012345678901234567890.5")[0].float_value, 123456789012345678901234567890.5);
  // Overflow gives infinity and underflow gives zero instead of an error.
  EXPECT_TRUE(std::isinf(lex_all(std::string(400, '9') + ".")[0].float_value));
  EXPECT_EQ(lex_all("0." + std::string(400, '0') + "1")[0].float_value, 0.0);
}

struct TokenSpan {
  // The line field is 64-bit because marker lines can count past the range of int.
  std::int64_t line;
  std::size_t line_start, start, end;
  friend bool operator==(const TokenSpan&, const TokenSpan&) = default;
};

std::ostream& operator<<(std::ostream& os, const TokenSpan& s) {
  return os << "line " << s.line << " from " << s.line_start << ": " << s.start << "-" << s.end;
}

TokenSpan span_of(const LocatedToken& t) {
  // Every token tested lies on a single line, so the start and end lines must agree.
  EXPECT_EQ(t.start.line, t.end.line);
  EXPECT_EQ(t.start.line_start, t.end.line_start);
  return {t.start.line, t.start.line_start, t.start.offset, t.end.offset};
}

TEST(Lexer, PositionsCountTheThreeLineBreakForms) {
  // "\r\n" is one line break, "\n\r" two, a lone "\r" one.
  const std::string text = "ab <=\n  cd\r\nef\rgh\n\rij";
  const std::vector<LocatedToken> tokens = lex_all(text);
  const std::vector<TokenSpan> expected = {
      {1, 0, 0, 2},     // ab
      {1, 0, 3, 5},     // <=
      {2, 6, 8, 10},    // cd
      {3, 12, 12, 14},  // ef
      {4, 15, 15, 17},  // gh
      {6, 19, 19, 21},  // ij
      {6, 19, 21, 21},  // end of input
  };
  ASSERT_EQ(tokens.size(), expected.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(span_of(tokens[i]), expected[i]) << i;
  EXPECT_EQ(tokens[0].start.file.str(), "t.fern");
}

TEST(Lexer, EndOfInputAfterAFinalLineBreakIsOnTheNextLine) {
  EXPECT_EQ(span_of(lex_all("x\n").back()), (TokenSpan{2, 2, 2, 2}));
  EXPECT_EQ(span_of(lex_all("").back()), (TokenSpan{1, 0, 0, 0}));
}

TEST(Lexer, NulEndsTheInputAndIsConsumed) {
  // The Eof token spans offsets 1 to 2, covering the NUL, and '?' is never read, although on its
  // own it would be an error.
  const std::vector<LocatedToken> tokens = lex_all("a\0?"s);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(span_of(tokens[1]), (TokenSpan{1, 0, 1, 2}));
  EXPECT_EQ(tokens_of("/* \0 */ x"s), "id:x");  // not inside a comment
  EXPECT_EQ(tokens_of("// \0\nx"s), "id:x");
}

TEST(Lexer, Comments) {
  struct Case {
    std::string text, tokens;
  } cases[] = {
      {"a // b c\nd", "id:a id:d"},
      {"a // b\r c\r", "id:a"},  // a carriage return does not end it
      {"a //", "id:a"},
      {"a /* b\n * c */ d", "id:a id:d"},
      {"/**/x/***/y", "id:x id:y"},
      {"/* a /* b */ c */", "id:c * /"},
      {"a/b", "id:a / id:b"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

TEST(Lexer, LineBreaksInsideCommentsAreCounted) {
  const std::vector<LocatedToken> tokens = lex_all("/* \n \r\n \r */ a // \r\n b");
  EXPECT_EQ(span_of(tokens[0]), (TokenSpan{4, 9, 13, 14}));
  EXPECT_EQ(span_of(tokens[1]), (TokenSpan{5, 20, 21, 22}));
}

TEST(Lexer, UnterminatedBlockCommentIsAScanFailureNamingItsStart) {
  try {
    lex_all("x\n  /* a \n b");
    FAIL() << "no failure";
  } catch (const ScanFailure& e) {
    EXPECT_STREQ(e.what(), "unterminated block comment starting at \"t.fern\", line 2, character 3");
  }
  try {
    lex_all("# 40 \"lib.h\"\n/*/");
    FAIL() << "no failure";
  } catch (const ScanFailure& e) {
    EXPECT_STREQ(e.what(), "unterminated block comment starting at \"lib.h\", line 40, character 1");
  }
}

TEST(Lexer, LineMarkersSetFileAndLineOfTheNextLine) {
  struct Case {
    std::string text, file;
    std::int64_t line;
  } cases[] = {
      {"# 7 \"lib.h\" 1 3\nx", "lib.h", 7},
      {"#  7  \"lib.h\"\nx", "lib.h", 7},
      {"# 007 \"lib.h\" 4\nx", "lib.h", 7},
      {"# 0 \"z\"\nx", "z", 0},
      {"# 2147483647 \"big\"\nx", "big", 2147483647},
      {"# 1 \"my file.h\"\nx", "my file.h", 1},
      {"# 1 \" lead\"\nx", " lead", 1},
      {"# 1 \"a\\\"b\\\\c\\nd\"\nx", "a\"b\\c\\nd", 1},  // \" and \\ undone, \n kept
      {"# 1 \"a\\\\\"\nx", "a\\", 1},
      {"# 3 \"a\"\n# 9 \"b\"\n\nx", "b", 10},
      {"y # 5 \"mid\"\nx", "mid", 5},  // wherever a token may start
  };
  for (const auto& c : cases) {
    const std::vector<LocatedToken> tokens = lex_all(c.text);
    // This is the token just before Eof, which is x in every case.
    const LocatedToken& x = tokens[tokens.size() - 2];
    EXPECT_EQ(x.start.file.str(), c.file) << c.text;
    EXPECT_EQ(x.start.line, c.line) << c.text;
    // The marker and its line feed are consumed whole, so x starts a fresh line at its own offset.
    EXPECT_EQ(x.start.offset, c.text.size() - 1) << c.text;
    EXPECT_EQ(x.start.line_start, c.text.size() - 1) << c.text;
  }
}

TEST(Lexer, LinesAfterAMarkerCountOnPastTheRangeOfInt) {
  // The empty line after the marker pushes x to 2147483648, which is one past the largest int.
  const std::vector<LocatedToken> tokens = lex_all("# 2147483647 \"f\"\n\nx");
  EXPECT_EQ(tokens[0].start.line, 2147483648);
}

TEST(Lexer, MalformedLineMarkerIsAnUnexpectedHash) {
  const std::string malformed[] = {
      "# 1 \"f\" \n",          // blank before the line feed
      "# 1 \"f\"\r\n",         // carriage return before it
      "# 1 \"f\"",             // no line feed
      "#\t1 \"f\"\n",          // only spaces separate
      "# 1\t\"f\"\n",
      "#1 \"f\"\n",
      "# 1\"f\"\n",
      "# \"f\"\n",             // no line number
      "# x \"f\"\n",
      "# 2147483648 \"f\"\n",  // too large for an int
      "# 99999999999999999999 \"f\"\n",
      "# 1 \"\"\n",            // empty name
      "# 1 f\n",
      "# 1 \"f\n",             // no closing quote
      "# 1 \"f\\\"\n",         // the quote is escaped
      "# 1 \"f\" 5\n",         // flags are 1 to 4
      "# 1 \"f\" 0\n",
      "# 1 \"f\" 12\n",
      "# 1 \"f\"1\n",
      "# 1 \"f\" 1 \n",
      "# 1 \"f\" x\n",
      "#",
      "#define X 1\n",
  };
  for (const std::string& text : malformed) {
    auto error = lex_error(text);
    ASSERT_TRUE(error) << text;
    EXPECT_EQ(error->message, "unexpected char: #") << text;
    // Offset 1 is just past the '#': any fault rejects the whole marker, and the '#' alone is
    // reported.
    EXPECT_EQ(error->at.offset, 1u) << text;
  }
}

TEST(Lexer, UnexpectedCharactersAreRendered) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"\"", "\""},   {"'", "\\'"},      {"\\", "\\\\"},    {"`", "`"},        {"$", "$"},
      {":", ":"},     {"?", "?"},        {"^", "^"},        {"_", "_"},        {"_x", "_"},
      {"~", "~"},     {"@", "@"},        {"#", "#"},        {"&", "&"},        {"|", "|"},
      {".", "."},     {"a.b", "."},      {"\b", "\\b"},     {"\x01", "\\001"}, {"\x0b", "\\011"},
      {"\x0c", "\\012"}, {"\x1b", "\\027"}, {"\x7f", "\\127"}, {"\xc8", "\\200"}, {"\xff", "\\255"},
  };
  for (const auto& c : cases) {
    auto error = lex_error(c.text);
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(error->message, "unexpected char: " + c.shown) << c.text;
  }
}

TEST(Lexer, UnexpectedCharacterLeavesThePositionJustAfterIt) {
  auto error = lex_error("x\n  a&b");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "unexpected char: &");
  EXPECT_EQ(error->at.line, 2);
  EXPECT_EQ(error->at.line_start, 2u);
  EXPECT_EQ(error->at.offset, 6u);
}

TEST(Lexer, IntegerLiteralOutOfRangeIsReportedAfterItsLastDigit) {
  for (const std::string digits : {"2147483648", "123456789012", "99999999999999999999999999999999", "0002147483648"}) {
    auto error = lex_error("x = " + digits + ";");
    ASSERT_TRUE(error) << digits;
    EXPECT_EQ(error->message, "integer value out of range (signed 32-bit)");
    // "x = " is 4 characters, so the error points just past the last digit; leading zeros do not
    // count toward the range, as the next line shows.
    EXPECT_EQ(error->at.offset, 4 + digits.size());
  }
  EXPECT_EQ(tokens_of("0002147483647"), "int:2147483647");
}

}  // namespace
}  // namespace fern
