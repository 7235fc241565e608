#include "base/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace fern {
namespace {

struct Record {
  std::uint32_t id;
  std::uint64_t payload;
};

// An array that grows from a few heap bytes through many large blocks
// keeps every value, whichever way its blocks grew (in place, moved by
// the system, or copied).
TEST(LargeArray, KeepsItsValuesAcrossEveryKindOfGrowth) {
  LargeArray<Record> a;
  LargeArray<std::uint8_t> neighbour;  // takes the addresses after a's block now and then
  const std::uint32_t n = 3'000'000;  // about 46 MB: many large blocks
  for (std::uint32_t i = 0; i < n; ++i) {
    a.push_back({i, std::uint64_t{i} * 7});
    if (i % 100'000 == 0) neighbour.resize(neighbour.size() + (std::size_t{1} << 21), 1);
  }
  ASSERT_EQ(a.size(), n);
  for (std::uint32_t i = 0; i < n; ++i) {
    ASSERT_EQ(a[i].id, i);
    ASSERT_EQ(a[i].payload, std::uint64_t{i} * 7);
  }
  EXPECT_EQ(neighbour[neighbour.size() - 1], 1);
}

// push_back of an element of the array itself, at the moment the array
// must grow, stores the value as it was.
TEST(LargeArray, PushingItsOwnElementWhileGrowing) {
  LargeArray<std::uint32_t> a{5, 6, 7};
  while (a.size() != a.capacity()) a.push_back(1);
  a.push_back(a[0]);
  EXPECT_EQ(a.back(), 5u);
  a.resize(a.capacity() + 1, a[1]);
  EXPECT_EQ(a.back(), 6u);
}

TEST(LargeArray, CopiesAndMovesAreIndependent) {
  LargeArray<int> a{1, 2, 3};
  LargeArray<int> b = a;
  b[0] = 9;
  LargeArray<int> c = std::move(b);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(c[0], 9);
  EXPECT_EQ(c.size(), 3u);
  a = c;
  EXPECT_EQ(a[0], 9);
}

}  // namespace
}  // namespace fern
