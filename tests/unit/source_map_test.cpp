// Spans are byte offsets; the source map turns them into the file, lines
// and columns that diagnostics print. These cases sit at the corners of
// that mapping: every form of line break, a span that ends on a later
// line, the end of the text, and line markers.
#include "tree/source_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "phases/parse/lexer.h"

namespace fern {
namespace {

// The map of a text as the lexer builds it, and the offsets of its tokens.
struct Scanned {
  SourceMap map;
  std::vector<Token> tokens;
};

Scanned scan(std::string_view text) {
  Scanned out{SourceMap(Symbol::intern("t.fern")), {}};
  Lexer lexer(text, out.map);
  do {
    out.tokens.push_back(lexer.next());
  } while (out.tokens.back().kind != TokenKind::Eof);
  return out;
}

Loc loc_of(const Scanned& s, std::size_t first, std::size_t last) {
  return s.map.loc({s.tokens[first].start, s.tokens[last].end});
}

Loc at(const char* file, int l1, int l2, int c1, int c2) { return {Symbol::intern(file), l1, l2, c1, c2}; }

TEST(SourceMap, SpansOverEveryFormOfLineBreak) {
  // Tokens: a(0) b(1) c(2) d(3) e(4) EOF(5); lines 1, 2 (after \r\n), 3
  // (after \r), 5 (after \n\r, two breaks).
  const Scanned s = scan("a\r\n\tb c\rd\n\re");
  EXPECT_EQ(loc_of(s, 0, 0), at("t.fern", 1, 1, 1, 1));
  EXPECT_EQ(loc_of(s, 1, 2), at("t.fern", 2, 2, 2, 4));  // a tab is one byte
  EXPECT_EQ(loc_of(s, 0, 3), at("t.fern", 1, 3, 1, 1));
  EXPECT_EQ(loc_of(s, 4, 4), at("t.fern", 5, 5, 1, 1));
}

TEST(SourceMap, EndOfTextAfterALineBreakIsOnTheNextLine) {
  const Scanned s = scan("x\n");
  EXPECT_EQ(loc_of(s, 1, 1), at("t.fern", 2, 2, 1, 1));  // an empty span is one column wide
  EXPECT_EQ(s.map.loc({}), noloc);
}

TEST(SourceMap, LineMarkersRenameAndRenumber) {
  const Scanned s = scan("a\n# 40 \"lib.h\" 1\nb\n\nc\n# 7 \"t.fern\" 2\nd");
  EXPECT_EQ(loc_of(s, 0, 0), at("t.fern", 1, 1, 1, 1));
  EXPECT_EQ(loc_of(s, 1, 1), at("lib.h", 40, 40, 1, 1));
  EXPECT_EQ(loc_of(s, 2, 2), at("lib.h", 42, 42, 1, 1));
  EXPECT_EQ(loc_of(s, 1, 2), at("lib.h", 40, 42, 1, 1));
  EXPECT_EQ(loc_of(s, 3, 3), at("t.fern", 7, 7, 1, 1));
}

}  // namespace
}  // namespace fern
