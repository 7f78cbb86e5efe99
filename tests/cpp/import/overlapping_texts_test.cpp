// Finding two texts, one of each side, that can share bytes in a text (one
// holds the other, or one ends as the other begins), against the pairwise
// check, and on sides too large for it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tokenizer/import/overlapping_texts.hpp"

namespace Tokfen {
namespace {

bool literal_overlap(std::string_view a, std::string_view b) {
    if (a.find(b) != std::string_view::npos || b.find(a) != std::string_view::npos) return true;
    for (std::size_t shared = 1; shared < std::min(a.size(), b.size()); ++shared) {
        if (a.substr(a.size() - shared) == b.substr(0, shared) || b.substr(b.size() - shared) == a.substr(0, shared)) {
            return true;
        }
    }
    return false;
}

using Texts = std::vector<std::string_view>;

TEST(OverlappingTexts, FindsAPairThatOverlapsOrNone) {
    const struct {
        Texts firsts, seconds;
        bool overlap;
    } cases[] = {
        {{"<a>"}, {"<b>"}, false},
        {{"<a><b>"}, {"<b>"}, true},       // a first holds a second
        {{"<b>"}, {"x<b>y"}, true},        // a second holds a first
        {{"<a><b>"}, {"<b><c>"}, true},    // a first ends as a second begins
        {{"<b><c>"}, {"<a><b>"}, true},    // a second ends as a first begins
        {{"ab"}, {"ab"}, true},
        {{"abc", "xyz"}, {"cde"}, true},
        {{"abc", "xyz"}, {"bcx", "q"}, true},
        {{"abc", "xyz"}, {"bd", "qq"}, false},
        {{}, {"a"}, false},
    };
    for (const auto& [firsts, seconds, overlap] : cases) {
        const auto found = overlapping_texts(firsts, seconds, Cancellation::none());
        ASSERT_EQ(found.has_value(), overlap) << firsts.size() << " " << seconds.size();
        if (found) {
            EXPECT_TRUE(literal_overlap(firsts[found->first], seconds[found->second]));
        }
    }
}

TEST(OverlappingTexts, AgreesWithThePairwiseCheck) {
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> texts;
        for (int k = 0; k < 8; ++k) {
            std::string text;
            const std::size_t length = 1 + random() % 5;
            for (std::size_t j = 0; j < length; ++j) text += "abcdefg"[random() % 7];
            texts.push_back(text);
        }
        const Texts firsts(texts.begin(), texts.begin() + 4), seconds(texts.begin() + 4, texts.end());
        bool expected = false;
        for (const std::string_view a : firsts) {
            for (const std::string_view b : seconds) expected = expected || literal_overlap(a, b);
        }
        const auto found = overlapping_texts(firsts, seconds, Cancellation::none());
        ASSERT_EQ(found.has_value(), expected) << texts[0] << " " << texts[4];
        if (found) {
            EXPECT_TRUE(literal_overlap(firsts[found->first], seconds[found->second]));
        }
    }
}

TEST(OverlappingTexts, ManyTextsOnEachSide) {
    // 40,000 of each: 1.6 billion pairs for the pairwise check.
    std::vector<std::string> firsts, seconds;
    for (int k = 0; k < 40000; ++k) {
        firsts.push_back("<|first_" + std::to_string(k) + "|>");
        seconds.push_back("[second " + std::to_string(k) + "]");
    }
    Texts first_views(firsts.begin(), firsts.end()), second_views(seconds.begin(), seconds.end());
    EXPECT_EQ(overlapping_texts(first_views, second_views, Cancellation::none()), std::nullopt);
    seconds.back() = "_39999|>[";
    second_views.back() = seconds.back();
    const auto found = overlapping_texts(first_views, second_views, Cancellation::none());
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(literal_overlap(first_views[found->first], second_views[found->second]));

    Cancellation cancel;
    cancel.request_stop();
    EXPECT_THROW(overlapping_texts(first_views, second_views, cancel), Cancelled);
}

}  // namespace
}  // namespace Tokfen
