#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/symbol.h"
#include "base/names.h"

namespace fern {
namespace {

TEST(FreshId, UnwrapsGeneratedNamesAndCountsForTheWholeRun) {
  reset_fresh_counter();
  EXPECT_EQ(fresh_id("i"), "_i_1");
  EXPECT_EQ(fresh_id("_i_1"), "_i_2");
  EXPECT_EQ(fresh_id("x"), "_x_3");
  EXPECT_EQ(fresh_const("stop"), "_stop_4_");
  EXPECT_EQ(fresh_id("_stop_4_"), "_stop_5");
  EXPECT_EQ(fresh_id("__a_0"), "__a_6");  // the group is greedy
  EXPECT_EQ(fresh_id("_a_1_2"), "_a_1_7");
}

TEST(FreshId, LeavesNamesThatDoNotMatchTheGeneratedForm) {
  for (const char* s : {"_", "_1", "_1_", "__1", "_a_", "_a_b", "a_1", "_a1"}) EXPECT_EQ(fresh_base(s), s) << s;
}

TEST(GeneratedNames, Forms) {
  EXPECT_EQ(generate_id("i", 3), "_i_3");
  EXPECT_EQ(generate_const("stop", 3), "_stop_3_");
  EXPECT_EQ(generate_array_dim("a", 1), "__a_1");
  EXPECT_TRUE(is_generated_id("__a_1"));
  EXPECT_FALSE(is_const_id("__a_1"));
  EXPECT_TRUE(is_const_id("_stop_3_"));
  EXPECT_FALSE(is_const_id("_"));
  EXPECT_FALSE(is_generated_id(""));
}

}  // namespace
}  // namespace fern

namespace fern {
namespace {

TEST(Symbols, InterningGivesOneNumberPerText) {
  std::vector<Symbol> first;
  for (int i = 0; i < 20000; ++i) first.push_back(Symbol::intern("name_" + std::to_string(i)));
  for (int i = 0; i < 20000; ++i) {
    Symbol again = Symbol::intern("name_" + std::to_string(i));
    ASSERT_EQ(again, first[static_cast<std::size_t>(i)]);
    ASSERT_EQ(again.str(), "name_" + std::to_string(i));
  }
  EXPECT_TRUE(Symbol::intern("").empty());
  EXPECT_NE(Symbol::intern("a"), Symbol::intern("b"));
}

// Texts are hashed and compared a word at a time, with overlapping reads
// for the lengths that are not whole words: a byte changed at any place,
// of a text of any length, makes another name.
TEST(Symbols, EveryByteOfEveryLengthTells) {
  for (std::size_t length = 1; length <= 24; ++length) {
    const std::string base(length, 'a');
    const Symbol base_symbol = Symbol::intern(base);
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = base;
      other[at] = 'b';
      const Symbol s = Symbol::intern(other);
      ASSERT_NE(s, base_symbol) << length << " " << at;
      ASSERT_EQ(s.str(), other);
      ASSERT_EQ(Symbol::intern(other), s);
    }
    ASSERT_NE(Symbol::intern(base + "a"), base_symbol);
  }
}

}  // namespace
}  // namespace fern
