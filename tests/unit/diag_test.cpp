/*
 * Tests how diagnostics are printed to standard error: the heading for each shape of location,
 * source excerpts with carets read back from files written to the test temporary directory,
 * printing every collected error before stopping, silencing by verbosity, and turning lexer
 * positions into locations. Three helpers support them: write_source puts text on disk, captured
 * returns whatever an action printed to stderr, and span builds a location. One test changes the
 * shared global args and sets it back at its end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "globals/args.h"
#include "tree_builders.h"
#include "diag/diagnostics.h"
#include "base/strings.h"

namespace fern {
namespace {

using namespace fern::testing;

// Writes a source file into a fresh directory for excerpts to read.
std::string write_source(const std::string& name, const std::string& text) {
  std::string path = ::testing::TempDir() + name;
  // Binary mode keeps "\r\n" and lone "\r" exactly as given, which the line-break excerpt test
  // depends on.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The tests that expect a throw catch it with EXPECT_THROW inside the action, so the capture is
// always read back.
std::string captured(auto&& action) {
  ::testing::internal::CaptureStderr();
  action();
  return ::testing::internal::GetCapturedStderr();
}

Loc span(const std::string& file, int l1, int l2, int c1, int c2) { return Loc{Symbol::intern(file), l1, l2, c1, c2}; }

TEST(Diagnostics, HeadingForms) {
  // The file cannot be opened, so only the heading is printed and no excerpt follows it.
  std::string gone = "/nonexistent/dir/f.fern";
  EXPECT_EQ(captured([&] { prerr_loc_msg(span(gone, 4, 4, 9, 9), "Error: x"); }),
            "File \"/nonexistent/dir/f.fern\", line 4, character 9:\nError: x\n");
  EXPECT_EQ(captured([&] { prerr_loc_msg(span(gone, 4, 6, 9, 2), "Error: x"); }),
            "File \"/nonexistent/dir/f.fern\", lines 4-6, characters 9-2:\nError: x\n");
  EXPECT_EQ(captured([&] { prerr_loc_msg(span(gone, 4, 4, 2, 5), "Error: x"); }),
            "File \"/nonexistent/dir/f.fern\", line 4, characters 2-5:\nError: x\n");
  EXPECT_EQ(captured([&] { prerr_loc_msg(noloc, "Error: y"); }), "Error: y\n");
}

TEST(Diagnostics, ExcerptExpandsTabsAndCountsThemInTheCaretIndent) {
  std::string path = write_source("tabs.fern", "a\n\t\tx = ;\n");
  // Two tabs come before column 3, adding 2 * 3 = 6 blanks to the column offset of 2, so the caret
  // is indented by 8.
  EXPECT_EQ(captured([&] { prerr_loc(span(path, 2, 2, 3, 3)); }),
            "        x = ;\n"
            "        ^\n");  // 3 per tab before the end column, then 2 blanks
}

TEST(Diagnostics, MultiLineExcerpt) {
  std::string path = write_source("multi.fern", "int f() {\n  return\n\n  1;\n}\n");
  EXPECT_EQ(captured([&] { prerr_loc(span(path, 1, 4, 9, 3)); }),
            "int f() {\n"
            "        ^\n"
            "  return\n"
            "^^^^^^^^\n"
            "  1;\n"
            "^^^\n");
}

TEST(Diagnostics, ExcerptStopsAtTheEndOfTheFile) {
  std::string path = write_source("short.fern", "int x;\n");
  EXPECT_EQ(captured([&] { prerr_loc(span(path, 2, 2, 0, 0)); }), "");
  // A span that runs past the last line prints what exists and stops there.
  EXPECT_EQ(captured([&] { prerr_loc(span(path, 1, 3, 1, 1)); }), "int x;\n^^^^^^\n");
}

TEST(Diagnostics, ExcerptLinesEndAtEveryLineBreakForm) {
  std::string path = write_source("breaks.fern", "a\r\nbb\rccc\n");
  // The three lines are "a", "bb" and "ccc", and no carriage return is echoed.
  EXPECT_EQ(captured([&] { prerr_loc(span(path, 3, 3, 2, 3)); }), "ccc\n ^^\n");
  EXPECT_EQ(captured([&] { prerr_loc(span(path, 1, 1, 1, 1)); }), "a\n^\n");
}

TEST(Diagnostics, QuitOnErrorPrintsAllThenStops) {
  std::string path = write_source("two.fern", "int x;\nint y;\n");
  Symbol file = Symbol::intern(path);
  std::string out = captured([&] {
    EXPECT_THROW(quit_on_error({Error::loc_msg(Loc{file, 1, 1, 5, 5}, "first"), Error::loc_msg(Loc{file, 2, 2, 5, 5}, "second")}),
                 FatalError);
  });
  EXPECT_EQ(out, "File \"" + path + "\", line 1, character 5:\nError: first\nint x;\n    ^\n" + "File \"" + path +
                     "\", line 2, character 5:\nError: second\nint y;\n    ^\n");
  EXPECT_NO_THROW(quit_on_error({}));
}

TEST(Diagnostics, NodeWithoutLocationShowsTheNode) {
  EXPECT_EQ(captured([&] { print_error(node_msg(the_tree(), num(3), "bad")); }), "Error: bad\nnode: 3\n");
}

TEST(Diagnostics, VerbosityZeroSilencesLocatedMessagesOnly) {
  // Only EXPECTs come before the reset, so the flag is restored even if a check fails.
  args.verbose = 0;
  EXPECT_EQ(captured([&] { print_error(Error::loc_msg(span("x", 1, 1, 1, 1), "hidden")); }), "");
  EXPECT_EQ(captured([&] { print_error(Error::msg("shown")); }), "Error: shown\n");
  args.verbose = 1;
}

TEST(Diagnostics, LocFromLexpos) {
  Symbol f = Symbol::intern("f");
  // Column = offset - line start + 1, so 14 - 10 + 1 = 5; the end offset is exclusive, so the last
  // column is 17 - 10 = 7.
  Position start{f, 3, 10, 14};
  Position end{f, 3, 10, 17};
  EXPECT_EQ(loc_from_lexpos(start, end), (Loc{f, 3, 3, 5, 7}));
  EXPECT_EQ(loc_from_lexpos(start, start), (Loc{f, 3, 3, 5, 5}));  // an empty span names its column
}

// expand pads but never cuts, count_tabs looks only at the first n characters, retab widens a tab
// to four blanks, and indent(n) gives 3n blanks.
TEST(Strings, Helpers) {
  EXPECT_EQ(repeat("ab", 3), "ababab");
  EXPECT_EQ(repeat("ab", -1), "");
  EXPECT_EQ(expand(5, "ab"), "ab   ");
  EXPECT_EQ(expand(1, "abc"), "abc");
  EXPECT_EQ(count_tabs("\ta\tb", 99), 2u);
  EXPECT_EQ(count_tabs("\ta\tb", 2), 1u);
  EXPECT_EQ(retab("\tx"), "    x");
  EXPECT_EQ(indent(2), "      ");
}

}  // namespace
}  // namespace fern
