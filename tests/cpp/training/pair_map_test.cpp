#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "tokenizer/training/pair_map.hpp"

namespace Tokfen {
namespace {

std::map<std::uint64_t, int> contents(const PairMap<int>& map) {
    std::map<std::uint64_t, int> seen;
    map.for_each([&](std::uint64_t key, int value) { EXPECT_TRUE(seen.emplace(key, value).second) << key; });
    return seen;
}

void expect_same_as_map(std::uint64_t distinct_keys);

// Random adds and erases against std::map: the erases shift runs back,
// around the end of the array too, and through growth.
TEST(PairMap, AddsFindsAndErasesAsAMapDoes) {
    // Adds come twice as often as erases: 2 x 380 keys keep the first array
    // of 1024 entries nearly three quarters full, with long runs; 2 x 3000
    // make it grow.
    for (const std::uint64_t distinct_keys : {380, 3000}) {
        expect_same_as_map(distinct_keys);
    }
}

void expect_same_as_map(std::uint64_t distinct_keys) {
    std::mt19937_64 random(20261217);
    PairMap<int> map;
    std::map<std::uint64_t, int> expected;
    for (int step = 0; step < 200000; ++step) {
        const std::uint64_t key = (random() % distinct_keys) << (random() % 2 == 0 ? 0 : 32);
        switch (random() % 4) {
            case 0:
            case 3:
                map.find_or_add(key) += 1;
                expected[key] += 1;
                break;
            case 1:
                map.erase(key);
                expected.erase(key);
                break;
            default: {
                const int* found = map.find(key);
                const auto in_expected = expected.find(key);
                ASSERT_EQ(found != nullptr, in_expected != expected.end()) << "step " << step;
                if (found != nullptr) {
                    EXPECT_EQ(*found, in_expected->second);
                }
            }
        }
        ASSERT_EQ(map.size(), expected.size()) << "step " << step;
        if (step % 20000 == 0) {
            EXPECT_EQ(contents(map), expected);
        }
    }
    EXPECT_EQ(contents(map), expected);
    for (const auto& [key, value] : expected) map.erase(key);
    EXPECT_EQ(map.size(), 0u);
    EXPECT_TRUE(contents(map).empty());
}

}  // namespace
}  // namespace Tokfen
