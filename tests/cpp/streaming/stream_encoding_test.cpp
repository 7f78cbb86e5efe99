#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/cpp/support/corpus_file.hpp"
#include "tokenizer/splitting/regex_pattern.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/streaming/stream_encoding.hpp"

namespace Tokfen {
namespace {

// Encodes `text` as a stream fed in reads of at most `read_size` bytes.
std::vector<TokenId> streamed(const BytePairEncoder& encoder, std::string_view text, std::size_t read_size,
                              unsigned threads, std::size_t block_size,
                              std::size_t uncut_limit = std::size_t{16} << 20) {
    std::vector<TokenId> ids;
    std::size_t at = 0;
    encode_stream(
        encoder,
        [&](std::span<char> into) {
            const std::size_t n = std::min({into.size(), read_size, text.size() - at});
            std::copy_n(text.data() + at, n, into.data());
            at += n;
            return n;
        },
        [&](std::span<const TokenId> part) { ids.insert(ids.end(), part.begin(), part.end()); }, threads,
        Cancellation::none(), block_size, uncut_limit);
    return ids;
}

bool is_cut(const BytePairEncoder& encoder, std::string_view text, std::size_t at) {
    return at == 0 || at == text.size() || encoder.last_cut(text.substr(at - 1, 2)) == 1;
}

// The length of the stretch with no place to cut that begins at `start`.
std::size_t uncut_length(const BytePairEncoder& encoder, std::string_view text, std::size_t start) {
    std::size_t end = start + 1;
    while (end < text.size() && !is_cut(encoder, text, end)) ++end;
    return std::min(end, text.size()) - start;
}

std::size_t longest_uncut_length(const BytePairEncoder& encoder, std::string_view text) {
    std::size_t longest = 0;
    for (std::size_t start = 0; start < text.size(); start += uncut_length(encoder, text, start)) {
        longest = std::max(longest, uncut_length(encoder, text, start));
    }
    return longest;
}

// Rules over an alphabet of two or three letters, so that most byte pairs
// are held by some token and texts have long stretches with no place to
// cut; later rules often build on earlier ones, making long tokens and
// chains of rules each waiting on the next.
BytePairEncoder random_rules(std::mt19937& random, unsigned letters) {
    std::vector<TokenPair> rules;
    const std::size_t count = 1 + random() % 12;
    const auto any_id = [&] {
        if (rules.empty() || random() % 3 == 0) return static_cast<TokenId>('a' + random() % letters);
        return static_cast<TokenId>(256 + random() % rules.size());
    };
    while (rules.size() < count) rules.push_back({any_id(), any_id()});
    return BytePairEncoder::from_rules(rules);
}

std::string random_text(std::mt19937& random, unsigned letters) {
    std::string text;
    const std::size_t length = random() % 400;
    while (text.size() < length) {
        const char letter = static_cast<char>('a' + random() % letters);
        // Runs of one letter as well as mixed letters.
        text.append(random() % 4 == 0 ? 1 + random() % 60 : 1, letter);
    }
    return text;
}

TEST(EncodeStream, GivesTheIdsOfTheWholeTextWhateverTheBlocks) {
    std::mt19937 random(9);
    std::string corpus;
    const char* words[] = {"the", " cat", " sat", "aaaa", "\n", ".", "\xc3\xa9t\xc3\xa9", "  ", "zz"};
    for (int k = 0; k < 4000; ++k) corpus += words[random() % 9];
    BytePairEncoder encoder;
    const CorpusFile file(corpus);
    encoder.train(file.path(), 200, false);

    const std::string runs = std::string(3000, 'a') + " " + std::string(777, 'z');  // long stretches without a cut
    for (const std::string& text : {corpus, runs, std::string(), std::string("a")}) {
        const std::vector<TokenId> whole = encoder.encode(text);
        for (std::size_t block_size : {1, 7, 64, 1 << 20}) {
            for (unsigned threads : {1u, 3u}) {
                for (std::size_t read_size : {1, 13, 1 << 20}) {
                    ASSERT_EQ(streamed(encoder, text, read_size, threads, block_size), whole)
                        << "block " << block_size << ", threads " << threads << ", reads of " << read_size;
                }
            }
        }
    }
}

TEST(EncodeStream, CutsStretchesWithNoPlaceToCutExactlyOrRefusesThem) {
    std::mt19937 random(17);
    for (int trial = 0; trial < 400; ++trial) {
        const unsigned letters = 2 + trial % 2;
        const BytePairEncoder encoder = random_rules(random, letters);
        std::size_t margin = 0;  // the sum of the left tokens' lengths
        for (const MergeRule& rule : encoder.merges()) margin += encoder.vocabulary().length_of(rule.left);
        const std::string text = random_text(random, letters);
        const std::vector<TokenId> whole = encoder.encode(text);
        const std::size_t longest = longest_uncut_length(encoder, text);
        for (std::size_t block_size : {1, 2, 5, 64}) {
            // Limits with room for windows, just enough room, and too little.
            for (std::size_t uncut_limit : {std::size_t{1} << 20, margin + std::max<std::size_t>(margin, block_size),
                                            std::size_t{3} + margin / 2, std::size_t{1}}) {
                // Threads are started for every round, which for rounds of
                // a few bytes is most of the time taken: a few trials do.
                const unsigned threads = trial % 8 == 0 ? 2 : 1;
                const std::size_t read_size = 1 + random() % 50;
                try {
                    ASSERT_EQ(streamed(encoder, text, read_size, threads, block_size, uncut_limit), whole)
                        << "trial " << trial << ", block " << block_size << ", limit " << uncut_limit;
                } catch (const UncutStretchTooLong& refused) {
                    // Only a stretch longer than the limit is refused (from
                    // where windows left it), and never where windows have
                    // room.
                    ASSERT_LT(uncut_limit, std::size_t{1} << 20) << "trial " << trial;
                    ASSERT_GT(longest, uncut_limit) << "trial " << trial;
                    ASSERT_GT(uncut_length(encoder, text, refused.start()), uncut_limit) << "trial " << trial;
                }
            }
        }
    }
}

TEST(EncodeStream, CutsALongRunOfALearnedPairInWindows) {
    BytePairEncoder encoder = BytePairEncoder::from_rules(std::vector<TokenPair>{{' ', ' '}, {256, 256}, {' ', 'x'}});
    const std::string text = std::string(300001, ' ') + "x" + std::string(77777, ' ');
    ASSERT_EQ(longest_uncut_length(encoder, text), 300002u);  // the spaces and the x
    // A limit far below the stretch: windows of a few KB carry it through.
    EXPECT_EQ(streamed(encoder, text, 1 << 20, 2, 4096, 64 << 10), encoder.encode(text));
}

TEST(EncodeStream, RefusesAStretchTooLongForAModelOfLongTokens) {
    // Rule k doubles the token of rule k - 1: the left tokens' lengths sum
    // to about the longest token's, 32 KB.
    std::vector<TokenPair> rules{{'a', 'a'}};
    for (TokenId k = 1; k < 15; ++k) rules.push_back({255 + k, 255 + k});
    const BytePairEncoder encoder = BytePairEncoder::from_rules(rules);
    const std::string prefix = "b";  // a cut after it: the stretch begins at byte 1
    const std::size_t limit = 20000;
    EXPECT_EQ(streamed(encoder, prefix + std::string(limit, 'a'), 4096, 1, 1024, limit),
              encoder.encode(prefix + std::string(limit, 'a')));
    try {
        streamed(encoder, prefix + std::string(limit + 1, 'a') + "b", 4096, 1, 1024, limit);
        FAIL() << "a stretch longer than the limit was encoded";
    } catch (const UncutStretchTooLong& refused) {
        EXPECT_EQ(refused.start(), 1u);
    }
}

TEST(EncodeStream, RefusesAWordLongerThanTheLimitOfAModelThatSplitsWords) {
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    BytePairEncoder encoder;
    encoder.use_split_rule({WordRule::pattern, R"(\p{L}+|\s)"});
    WordCounts counts;
    TextSplitter(encoder.split_rule()).count("ab ab", counts);
    encoder.train(counts, 1, false);
    const std::size_t limit = 4000;
    // A word of the limit's length is taken, whatever comes after it.
    const std::string fits = "ab " + std::string(limit, 'a') + " ab";
    EXPECT_EQ(streamed(encoder, fits, 4096, 1, 100, limit), encoder.encode(fits));
    try {
        streamed(encoder, "ab " + std::string(2 * limit, 'a') + " ab", 4096, 1, 100, limit);
        FAIL() << "a word longer than the limit was encoded";
    } catch (const UncutStretchTooLong& refused) {
        EXPECT_EQ(refused.start(), 3u);
        EXPECT_EQ(refused.detail(), "more than 4000 bytes from byte 3 on hold no end of a word of the model's split "
                                    "rule (a word is encoded whole)");
    }
}

}  // namespace
}  // namespace Tokfen
