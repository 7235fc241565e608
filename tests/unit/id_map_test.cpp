#include "base/id_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <unordered_map>

namespace fern {
namespace {

// Random additions, overwrites and removals, checked against
// std::unordered_map after every step: removals shift the entries of
// crowded runs back, and ids from a narrow range crowd them.
TEST(IdMap, AgreesWithAStandardMapThroughAdditionsAndRemovals) {
  for (const std::uint32_t range : {40u, 5000u, 4000000000u}) {
    std::mt19937 random(range);
    IdMap<std::int32_t> map;
    std::unordered_map<std::uint32_t, std::int32_t> expected;
    auto random_id = [&] { return static_cast<std::uint32_t>(1 + random() % range); };
    for (int step = 0; step < 20000; ++step) {
      const std::uint32_t id = random_id();
      if (random() % 3 == 0) {
        map.erase(id);
        expected.erase(id);
      } else {
        map[id] = step;
        expected[id] = step;
      }
      ASSERT_EQ(map.size(), expected.size());
      const std::uint32_t probe = random_id();
      const auto e = expected.find(probe);
      const std::int32_t* v = map.find(probe);
      ASSERT_EQ(v != nullptr, e != expected.end()) << "id " << probe << " at step " << step;
      if (v != nullptr) {
        ASSERT_EQ(*v, e->second);
      }
    }
    for (const auto& [id, value] : expected) EXPECT_EQ(map.at(id), value);
  }
}

TEST(IdMap, AbsentIdsAndIdZero) {
  IdMap<std::uint32_t> map;
  EXPECT_EQ(map.find(7), nullptr);
  EXPECT_THROW(map.at(7), std::out_of_range);
  map.erase(7);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map[7], 0u);  // added, value-initialised
  EXPECT_EQ(map.size(), 1u);
  EXPECT_THROW(map[0], std::invalid_argument);
}

}  // namespace
}  // namespace fern
