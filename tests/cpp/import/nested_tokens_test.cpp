// The tokens each token begins and ends with, found by sorting: checked
// against every prefix and suffix looked up, on random vocabularies and on
// a token far longer than the others.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tokenizer/import/nested_tokens.hpp"

namespace Tokfen {
namespace {

// The chain from `start` along `links`, as the tokens' texts.
std::vector<std::string> chain(const std::vector<std::string>& tokens, const std::vector<std::int32_t>& links,
                               std::int32_t start) {
    std::vector<std::string> found;
    for (std::int32_t at = start; at >= 0; at = links[static_cast<std::size_t>(at)]) {
        found.push_back(tokens[static_cast<std::size_t>(at)]);
    }
    return found;
}

// Every other token `token` begins (or ends) with, longest first.
std::vector<std::string> literal_chain(const std::vector<std::string>& tokens, const std::string& token, bool begins) {
    std::map<std::size_t, std::string, std::greater<>> found;
    for (const std::string& other : tokens) {
        if (other.size() >= token.size()) continue;
        const std::string part = begins ? token.substr(0, other.size()) : token.substr(token.size() - other.size());
        if (part == other) found[other.size()] = other;
    }
    std::vector<std::string> ordered;
    for (const auto& [length, text] : found) ordered.push_back(text);
    return ordered;
}

void expect_chains(const std::vector<std::string>& tokens) {
    const std::vector<std::string_view> views(tokens.begin(), tokens.end());
    const NestedTokens nested = nested_tokens(views, Cancellation::none());
    ASSERT_EQ(nested.prefix.size(), tokens.size());
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        EXPECT_EQ(chain(tokens, nested.prefix, nested.prefix[k]), literal_chain(tokens, tokens[k], true)) << tokens[k];
        EXPECT_EQ(chain(tokens, nested.suffix, nested.suffix[k]), literal_chain(tokens, tokens[k], false)) << tokens[k];
    }
}

TEST(NestedTokens, ChainsHoldEveryTokenATokenBeginsOrEndsWith) {
    expect_chains({});
    expect_chains({"a", "ab", "abc", "b", "bc", "c", "abd", "xabc", "\xff", "a\xff", "\xff" "a"});
    std::mt19937 random(11);
    for (int round = 0; round < 30; ++round) {
        std::vector<std::string> tokens;
        std::map<std::string, bool> seen;
        while (tokens.size() < 80) {
            std::string token;
            const std::size_t length = 1 + random() % 7;
            for (std::size_t k = 0; k < length; ++k) token += "ab\x80"[random() % 3];
            if (seen.emplace(token, true).second) tokens.push_back(token);
        }
        expect_chains(tokens);
    }
}

TEST(NestedTokens, ALongTokenIsReadOnceNotOncePerCut) {
    // A token of 4 MiB that a short one begins and another ends: hashing
    // each of its prefixes would read terabytes.
    std::vector<std::string> tokens{"x", "y", "xx", std::string(4 << 20, 'x') + "y", "xy"};
    const std::vector<std::string_view> views(tokens.begin(), tokens.end());
    const NestedTokens nested = nested_tokens(views, Cancellation::none());
    EXPECT_EQ(chain(tokens, nested.prefix, nested.prefix[3]), (std::vector<std::string>{"xx", "x"}));
    EXPECT_EQ(chain(tokens, nested.suffix, nested.suffix[3]), (std::vector<std::string>{"xy", "y"}));
}

TEST(NestedTokens, AStopIsAnswered) {
    std::vector<std::string> tokens;
    for (int k = 0; k < 10000; ++k) tokens.push_back(std::to_string(k));
    const std::vector<std::string_view> views(tokens.begin(), tokens.end());
    Cancellation cancel;
    cancel.request_stop();
    EXPECT_THROW(nested_tokens(views, cancel), Cancelled);
}

}  // namespace
}  // namespace Tokfen
