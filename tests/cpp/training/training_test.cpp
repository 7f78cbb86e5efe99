/*
 * Trains encoders on tiny corpora and checks the exact rules learned, the notices written to
 * stderr and the state left after a failure. Words come either from a temporary file or from
 * counts built by hand, and the results are read back through merges, vocabulary, encode and
 * decode. New tokens are numbered from 256 in the order they are learned, and a second training
 * call on the same encoder adds to its rules. The later tests cover limits on frequency and token
 * length, and training in two stages where the second stage takes its own word counts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>
#include <optional>

#include "tests/cpp/support/corpus_file.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/splitting/regex_pattern.hpp"
#include "tokenizer/words/corpus.hpp"
#include "tokenizer/words/word_counts.hpp"
#include "tests/cpp/support/error_kind.hpp"

namespace Tokfen {
namespace {

// Lets expected values be written as readable text and compared with the byte strings the encoder
// returns.
ByteString bytes(std::string_view text) { return ByteString(text.begin(), text.end()); }

ByteString bytes_of(const BytePairEncoder& encoder, TokenId id) {
    const auto bytes = encoder.vocabulary().bytes_of(id);
    return ByteString(bytes.begin(), bytes.end());
}

// The corpus is one word. (97 97) becomes 256, the two 256 become 257, and the single token left
// has no pair, so training ends after 2 of the 5 cycles.
TEST(Train, MergesARepeatedLetterUntilNoPairIsLeft) {
    BytePairEncoder encoder;
    CorpusFile only_aaaa("aaaa");
    // Googletest allows one stderr capture at a time, so each capture here is closed by
    // GetCapturedStderr before the next begins.
    testing::internal::CaptureStderr();
    encoder.train(only_aaaa.path(), 5, false);
    const std::string notice = testing::internal::GetCapturedStderr();

    EXPECT_EQ(encoder.merges(), (std::vector<MergeRule>{{97, 97, 256}, {256, 256, 257}}));
    EXPECT_EQ(bytes_of(encoder, 256), bytes("aa"));
    EXPECT_EQ(bytes_of(encoder, 257), bytes("aaaa"));
    // Encoding applies the rules in turn: four 97, then 256 256, then 257.
    EXPECT_EQ(encoder.encode("aaaa"), std::vector<TokenId>{257});
    // The notice appears although the verbose argument is false; that argument controls the line
    // for each rule.
    EXPECT_EQ(notice,
              "\n\n[INFO]::BYTE_PAIR_ENCODER::CYCLES: Max possible vocab size reached, {Cycles: 5} is too high "
              "for the provided dataset.\nFinishing gracefully at cycle: 2.\n");
}

TEST(Train, StopsAtOnceWhenTheCorpusHasNoPair) {
    // Each text splits into words of a single byte. Pairs are counted within words, so neighbours
    // such as a and the newline after it do not form one.
    for (std::string text : {"", "x", "a\nb\nc\n", ". , ;"}) {
        BytePairEncoder encoder;
        CorpusFile corpus(text);
        testing::internal::CaptureStderr();
        encoder.train(corpus.path(), 3, true);
        const std::string notice = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(encoder.merges().empty()) << text;
        EXPECT_NE(notice.find("{Cycles: 3}"), std::string::npos) << text;
        EXPECT_NE(notice.find("Finishing gracefully at cycle: 0.\n"), std::string::npos) << text;
    }
}

TEST(Train, NoCycleRunsForZeroOrNegativeCyclesButTheFileIsStillRead) {
    CorpusFile corpus("the the the");
    // The last value is the smallest 32-bit integer. It is written as a subtraction because
    // 2147483648 does not fit an int, and the braced list needs a single type.
    for (std::int32_t cycles : {0, -1, -2147483647 - 1}) {
        BytePairEncoder encoder;
        testing::internal::CaptureStderr();
        encoder.train(corpus.path(), cycles, true);
        // With no cycle to run there is no early stop to report, so even a verbose call stays
        // silent.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(encoder.merges().empty());
        // Zero cycles do not skip the reading: a missing file still throws.
        EXPECT_THROW(encoder.train("missing-corpus.txt", cycles, false), std::runtime_error);
    }
}

TEST(Train, LogsEveryLearnedRuleWhenVerbose) {
    CorpusFile corpus("th th");
    BytePairEncoder encoder;
    testing::internal::CaptureStderr();
    encoder.train(corpus.path(), 1, true);
    // 116 and 104 are the byte values of t and h. The merged text is padded on the right: th and
    // the 38 spaces fill 40 columns.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[INFO]::NEW_TOKEN_256   : Merged Pair { 116  ,  104  } : {       t       ,        h       } -> th" +
                  std::string(38, ' ') + "\n");
}

TEST(Train, LeavesTheInstanceUnchangedWhenTheFileCannotBeOpened) {
    CorpusFile corpus("the the the");
    BytePairEncoder encoder;
    encoder.train(corpus.path(), 2, false);
    // A copy taken after real training, so the comparison covers learned rules and not just an
    // empty encoder.
    const BytePairEncoder before = encoder;
    EXPECT_THROW(encoder.train("missing-corpus.txt", 5, true), std::runtime_error);
    EXPECT_EQ(encoder.merges(), before.merges());
    EXPECT_EQ(encoder.vocabulary().size(), before.vocabulary().size());
    // Encoding is compared too, since it would show a change that the rule list and the vocabulary
    // size do not.
    EXPECT_EQ(encoder.encode("the the"), before.encode("the the"));
}

TEST(Train, LeavesEachCorpusWordAsItsOwnEncoding) {
    const std::string text = "the cat sat on the mat; the cats sat, the rat ran. h\xc3\xa9llo h\xc3\xa9llo";
    CorpusFile corpus(text);
    BytePairEncoder encoder;
    encoder.train(corpus.path(), 12, false);
    // The corpus has enough pairs for all 12 cycles, so the ids checked next run from 256 to 267
    // without a gap.
    ASSERT_EQ(encoder.merges().size(), 12u);
    for (std::size_t k = 0; k < encoder.merges().size(); ++k) {
        EXPECT_EQ(encoder.merges()[k].new_id, static_cast<TokenId>(256 + k));
    }
    // Reads the same file again to get the words, then checks that each one survives encoding and
    // decoding. The accented word matters because its é is two bytes, which a rule may join or
    // leave apart.
    const WordCounts counts = load_corpus(corpus.path());
    for (const WordCount& entry : counts.entries()) {
        const std::vector<TokenId> ids = encoder.encode(entry.word);
        EXPECT_EQ(encoder.decode(ids), bytes(entry.word));
    }
}

TEST(Train, ASecondCallContinuesFromTheRulesHeld) {
    CorpusFile aaaa("aaaa");
    BytePairEncoder encoder;
    encoder.train(aaaa.path(), 1, false);
    ASSERT_EQ(encoder.merges(), (std::vector<MergeRule>{{97, 97, 256}}));

    testing::internal::CaptureStderr();
    // The word is encoded with the rule already held, so this run starts from 256 256 and learns
    // one rule before pairs run out. The notice counts the cycles of this call alone, hence 1 and
    // not 2.
    encoder.train(aaaa.path(), 3, false);
    const std::string notice = testing::internal::GetCapturedStderr();
    EXPECT_EQ(encoder.merges(), (std::vector<MergeRule>{{97, 97, 256}, {256, 256, 257}}));
    EXPECT_EQ(bytes_of(encoder, 257), bytes("aaaa"));
    EXPECT_NE(notice.find("{Cycles: 3}"), std::string::npos);
    EXPECT_NE(notice.find("Finishing gracefully at cycle: 1.\n"), std::string::npos);

    // None of these words contains an a, so the two earlier rules leave them alone and the new
    // rules take ids 258 and 259.
    CorpusFile other("xyxy zz zz zz");
    encoder.train(other.path(), 2, false);
    ASSERT_EQ(encoder.merges().size(), 4u);
    EXPECT_EQ(encoder.merges()[2].new_id, 258);
    EXPECT_EQ(encoder.merges()[3].new_id, 259);
    // Texts that mix old and new rules or leave a letter over, such as five a's or three z's, must
    // still decode to themselves.
    for (std::string text : {"aaaaa xyxy zz", "aaaaaaaa", "zzz"}) {
        EXPECT_EQ(encoder.decode(encoder.encode(text)), bytes(text)) << text;
    }
}

TEST(TrainFromCounts, RefusesCountsTooLargeToTotal) {
    BytePairEncoder encoder;
    WordCounts counts;
    // Each count fits in 64 bits, but 2^62 + 2^62 is 2^63, one more than the largest signed value.
    // As the words differ, both adds succeed and the overflow comes up only when training totals
    // them.
    counts.add("ab", std::int64_t{1} << 62);
    counts.add("cd", std::int64_t{1} << 62);
    EXPECT_EQ(error_kind_of([&] { encoder.train(counts, 5, false); }), ErrorKind::counts_too_large);
    EXPECT_TRUE(encoder.merges().empty());
    // The same sum within one word is refused by add itself, and the check after it shows that the
    // entry keeps its old count.
    EXPECT_EQ(error_kind_of([&] { counts.add("ab", std::int64_t{1} << 62); }), ErrorKind::counts_too_large);
    EXPECT_EQ(counts.entries().front().count, std::int64_t{1} << 62);
}

// Sets the pair totals directly, without a file or a word splitter: a two-letter word with count 5
// gives its one pair a total of 5.
WordCounts counts_of(std::initializer_list<std::pair<const char*, std::int64_t>> words) {
    WordCounts counts;
    for (const auto& [word, count] : words) counts.add(word, count);
    return counts;
}

TEST(TrainWithControls, StopsWithANoticeOnceTheBestPairIsTooRare) {
    // (a b) 5, then (c d) 3, then (e f) 2.
    const WordCounts counts = counts_of({{"ab", 5}, {"cd", 3}, {"ef", 2}});
    BytePairEncoder encoder;
    testing::internal::CaptureStderr();
    // The controls are the minimum frequency and then the optional token length limit. (c d) with
    // exactly 3 is still learned; (e f) with 2 ends the run in spite of the cycles left.
    encoder.train(counts, 10, false, Cancellation::none(), nullptr, {3, std::nullopt});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n\n[INFO]::BYTE_PAIR_ENCODER::MIN_FREQUENCY: The most frequent pair occurs {Count: 2} times, "
              "fewer than {Min frequency: 3}.\nFinishing gracefully at cycle: 2.\n");
    EXPECT_EQ(encoder.merges(), (std::vector<MergeRule>{{97, 98, 256}, {99, 100, 257}}));

    // Reaching the cycles first, or running out of pairs, is not this stop.
    BytePairEncoder enough;
    testing::internal::CaptureStderr();
    // The two cycles are used up by (a b) and (c d), so the rare pair is never reached and no
    // notice is written.
    enough.train(counts, 2, false, Cancellation::none(), nullptr, {3, std::nullopt});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    BytePairEncoder exhausted;
    testing::internal::CaptureStderr();
    // A minimum of 2 admits (e f) as well. After three rules each word is one token, so the run
    // ends for lack of pairs and gives the ordinary notice.
    exhausted.train(counts, 10, false, Cancellation::none(), nullptr, {2, std::nullopt});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CYCLES"), std::string::npos);
    EXPECT_EQ(exhausted.merges().size(), 3u);
}

TEST(TrainWithControls, NeverLearnsATokenLongerThanTheLimit) {
    const WordCounts counts = counts_of({{"aaaaaaaa", 3}, {"abcabc", 2}});
    // The longest word has 8 bytes. With a limit of 8 each word can shrink to one token, while
    // under any smaller limit a word stays in several tokens whose pairs are all refused. With 3,
    // for example, aa may form but aaaa may not.
    for (std::uint64_t limit : {1, 2, 3, 5, 8}) {
        BytePairEncoder encoder;
        testing::internal::CaptureStderr();
        encoder.train(counts, 100, false, Cancellation::none(), nullptr, {1, limit});
        const std::string notice = testing::internal::GetCapturedStderr();
        for (const MergeRule& rule : encoder.merges()) {
            // The limit counts the bytes a token stands for, not the tokens joined to make it.
            EXPECT_LE(encoder.vocabulary().length_of(rule.new_id), limit) << "limit " << limit;
        }
        // The stop has its own notice when refused pairs remain. Its cycle number equals the
        // number of rules, as each completed cycle learns one.
        if (limit < 8) {
            EXPECT_NE(notice.find("[INFO]::BYTE_PAIR_ENCODER::MAX_TOKEN_LENGTH: Every pair left makes a token longer "
                                  "than {Max token length: " + std::to_string(limit) +
                                  "} bytes, {Cycles: 100} is too high for the provided dataset.\nFinishing "
                                  "gracefully at cycle: " + std::to_string(encoder.merges().size()) + ".\n"),
                      std::string::npos)
                << notice;
        } else {
            // Nothing refused: the ordinary notice.
            EXPECT_NE(notice.find("[INFO]::BYTE_PAIR_ENCODER::CYCLES"), std::string::npos) << notice;
        }
    }
    BytePairEncoder one_byte;
    testing::internal::CaptureStderr();
    // Joining two tokens gives at least 2 bytes, so a limit of 1 refuses every pair.
    one_byte.train(counts, 100, false, Cancellation::none(), nullptr, {1, 1});
    // The text is not needed here; the call ends the capture.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(one_byte.merges().empty());
}

TEST(TrainWithControls, RefusesControlsOutOfRangeAndKeepsTheRules) {
    const WordCounts counts = counts_of({{"abab", 2}});
    BytePairEncoder encoder;
    // One rule is learned first so that a refused call has something it could damage.
    encoder.train(counts, 1, false);
    const std::vector<MergeRule> before = encoder.merges();
    // A limit of 0 is an error, while an absent limit means no limit, so the two must not be
    // treated alike.
    const std::vector<std::pair<TrainingControls, std::string>> refused = {
        {{0, std::nullopt}, "min_frequency must be at least 1, not 0"},
        {{-5, std::nullopt}, "min_frequency must be at least 1, not -5"},
        {{1, 0}, "max_token_length must be at least 1, not 0"},
    };
    for (const auto& [controls, message] : refused) {
        try {
            encoder.train(counts, 5, false, Cancellation::none(), nullptr, controls);
            // Reached only when train accepts the controls, which would otherwise pass unnoticed.
            ADD_FAILURE() << message;
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::invalid_argument);
            EXPECT_EQ(error.message(), message);
        }
        EXPECT_EQ(encoder.merges(), before);
    }
}

// The second stage worked out by hand: "ab ab" as one piece, with the first
// stage's rule (a, b) applied, gives the pair (ab, " ") twice and (" ", ab) once.
TEST(TrainSuperwords, StartsTheSecondStageFromTheFirstStagesRules) {
    // The second stage cuts text by a pattern, which needs PCRE2.
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    const WordCounts words = counts_of({{"ab", 2}, {" ", 1}});
    BytePairEncoder encoder;
    encoder.use_split_rule({WordRule::gpt2, {}});
    // The second stage cuts at "x" and begins once 1 rule is held. With 3 rules asked for in all,
    // it learns the other two.
    const SuperwordStage plan{"x", 1};
    encoder.train_superwords(
        &words, [](Cancellation&) { return counts_of({{"ab ab", 1}, {"ab ", 1}}); }, 3, false, plan);
    // After 257 stands for "ab ", the word "ab ab" is 257 256 and "ab " is 257 alone. The one pair
    // left becomes 258, which stands for "ab ab".
    const std::vector<TokenPair> expected = {{'a', 'b'}, {256, ' '}, {257, 256}};
    // ASSERT, because the loop indexes both lists by the expected length.
    ASSERT_EQ(encoder.merges().size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ((TokenPair{encoder.merges()[k].left, encoder.merges()[k].right}), expected[k]) << k;
    }
    ASSERT_TRUE(encoder.superwords());
    // The text encoded next splits into "ab ab", "x" and "ab ", and each piece is a single token:
    // 258, the byte x and 257.
    EXPECT_EQ(*encoder.superwords(), plan);
    // Encoding cuts by the second stage: "x" pieces apart, the runs between whole.
    EXPECT_EQ(encoder.encode("ab abxab "), (std::vector<TokenId>{258, 'x', 257}));
}

TEST(TrainSuperwords, AFailureInEitherStageLeavesTheModelAsItWas) {
    const WordCounts words = counts_of({{"abab", 3}, {"cdcd", 2}});
    BytePairEncoder encoder;
    encoder.use_split_rule({WordRule::o200k, {}});
    encoder.train(words, 1, false);
    // The serialized model is the snapshot, so one comparison covers everything that is saved with
    // it.
    const ByteString before = encoder.model_bytes();
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    const auto failing = [](Cancellation&) -> WordCounts { throw std::runtime_error("no words"); };
    // One rule is held and the second stage starts at 2, so the first stage still has a rule to
    // learn before the failing words are put to use.
    EXPECT_THROW(encoder.train_superwords(&words, failing, 5, false, {"x", 2}), std::runtime_error);
    EXPECT_EQ(encoder.model_bytes(), before);
    EXPECT_FALSE(encoder.superwords());
    // A model rebuilt from the snapshot must encode alike, which also covers state used for
    // encoding that the saved bytes might not show.
    EXPECT_EQ(encoder.encode("abab x"), BytePairEncoder::from_model_bytes(before, "before").encode("abab x"));
}

TEST(SuperwordPlan, RefusesStartsOutOfReachAndKeepsAModelsOwnStage) {
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    BytePairEncoder encoder;
    // The single word abab yields exactly two rules, (a b) and then that token with itself. The
    // bounds below rest on this count.
    encoder.train(counts_of({{"abab", 3}}), 2, false);
    // Gives the refusal's message, or an empty string when the plan is accepted. With 10 further
    // cycles the model can reach 2 + 10 = 12 rules, so starts from 2 to 12 are in reach.
    const auto refusal = [&](std::optional<std::string> pattern, std::optional<std::int64_t> after) {
        try {
            encoder.superword_plan(pattern, after, 10);
        } catch (const Error& error) {
            return std::string(error.message());
        }
        return std::string();
    };
    EXPECT_NE(refusal(std::nullopt, 1).find("already holds 2 rules"), std::string::npos);
    EXPECT_NE(refusal(std::nullopt, 13).find("beyond the 12 rules"), std::string::npos);
    EXPECT_NE(refusal("a", std::nullopt).find("needs superwords_after"), std::string::npos);
    // The upper bound itself is allowed: the second stage may start at the very last rule count.
    EXPECT_EQ(refusal(std::nullopt, 12), "");
    // With no further cycles the two bounds meet at 2, which is still accepted. As no pattern was
    // given, the default one is filled in.
    EXPECT_EQ(encoder.superword_plan(std::nullopt, 2, 0)->pattern, default_superword_pattern);
    // Without a pattern or a start there is no second stage, and the result is empty rather than
    // an error.
    EXPECT_FALSE(encoder.superword_plan(std::nullopt, std::nullopt, 10));
}

}  // namespace
}  // namespace Tokfen
