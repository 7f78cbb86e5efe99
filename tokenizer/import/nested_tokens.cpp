#include "tokenizer/import/nested_tokens.hpp"

#include <algorithm>
#include <numeric>

namespace Tokfen {

namespace {

// Comparisons (or tokens) between two checks of the cancellation.
constexpr std::size_t steps_per_checkpoint = 4096;

// The chain of each token's longest other token it begins with, over tokens
// that `Reading` gives forwards or backwards. In sorted order, a token that
// begins another comes before it, and every token between the two begins
// with it too: so the tokens still open on a stack, each beginning the next,
// are exactly the ones the next token may begin with. Each token is pushed
// and popped once, and each test of a beginning reads at most the shorter
// token, so the pass is linear in the tokens' total length.
// `token_at(k)` gives the bytes of token k of `count`.
template <typename Reading, typename TokenAt>
std::vector<std::int32_t> longest_nested(std::size_t count, const TokenAt& token_at, Cancellation& cancel,
                                         Reading reading) {
    const auto tokens = [&](std::int32_t k) -> std::string_view { return token_at(static_cast<std::size_t>(k)); };
    std::vector<std::int32_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::size_t comparisons = 0;
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        if (++comparisons % steps_per_checkpoint == 0) cancel.checkpoint();
        return reading.less(tokens(a), tokens(b));
    });
    std::vector<std::int32_t> nested(count, -1);
    std::vector<std::int32_t> open;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k % steps_per_checkpoint == 0) cancel.checkpoint();
        const std::string_view token = tokens(order[k]);
        while (!open.empty() && !reading.begins(token, tokens(open.back()))) open.pop_back();
        if (!open.empty()) nested[static_cast<std::size_t>(order[k])] = open.back();
        open.push_back(order[k]);
    }
    return nested;
}

struct Forwards {
    static bool less(std::string_view a, std::string_view b) { return a < b; }
    static bool begins(std::string_view token, std::string_view part) {
        return part.size() < token.size() && token.substr(0, part.size()) == part;
    }
};

struct Backwards {
    static bool less(std::string_view a, std::string_view b) {
        const std::size_t common = std::min(a.size(), b.size());
        for (std::size_t k = 1; k <= common; ++k) {
            const auto x = static_cast<unsigned char>(a[a.size() - k]), y = static_cast<unsigned char>(b[b.size() - k]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
    static bool begins(std::string_view token, std::string_view part) {
        return part.size() < token.size() && token.substr(token.size() - part.size()) == part;
    }
};

template <typename TokenAt>
NestedTokens nested_tokens_of(std::size_t count, const TokenAt& token_at, Cancellation& cancel) {
    NestedTokens nested;
    nested.prefix = longest_nested(count, token_at, cancel, Forwards{});
    nested.suffix = longest_nested(count, token_at, cancel, Backwards{});
    return nested;
}

}  // namespace

NestedTokens nested_tokens(std::span<const std::string_view> tokens, Cancellation& cancel) {
    return nested_tokens_of(tokens.size(), [&](std::size_t k) { return tokens[k]; }, cancel);
}

NestedTokens nested_tokens(const Vocabulary& vocabulary, Cancellation& cancel) {
    return nested_tokens_of(
        vocabulary.size(), [&](std::size_t k) { return vocabulary.flat_bytes_of(static_cast<TokenId>(k)); }, cancel);
}

}  // namespace Tokfen
