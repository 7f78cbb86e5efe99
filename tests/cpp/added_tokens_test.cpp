/*
 * Checks how an encoder holds special tokens beside its learned rules: which ids they take, when
 * text encodes to them, and when a call is refused. Most tests train a small encoder through
 * trained_on, add tokens, and compare ids worked out by hand from the corpus. Ids are handed out
 * in order of arrival, after the 256 bytes, so the order of training and adding decides the
 * expected numbers. Refused or cancelled calls are followed by a look at the encoder's state,
 * which must be as it was before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/cpp/support/corpus_file.hpp"
#include "tests/cpp/support/error_kind.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen {
namespace {

ByteString bytes(std::string_view text) { return ByteString(text.begin(), text.end()); }

// The encoder is taken by value, so a caller's own instance stays as it was unless the result is
// assigned back to it. Passing a trained encoder trains it further, with new rules after the ones
// it has; leaving it out starts from the bare bytes.
BytePairEncoder trained_on(std::string_view text, std::int32_t cycles, BytePairEncoder encoder = {}) {
    WordCounts counts;
    count_text(text, counts);
    encoder.train(counts, cycles, false);
    return encoder;
}

// Two cycles learn 256 and 257, so the first two tokens get 258 and 259. In the second call the
// known token keeps 259 and uses up no id, which leaves 260 for the new one: 256 + 2 + 3 = 261 in
// all.
TEST(SpecialTokens, TakeTheNextIdsAndKeepThemWhenAddedAgain) {
    BytePairEncoder encoder = trained_on("aaa bbb aaa bbb", 2);
    const std::vector<ByteString> first = {bytes("<|end|>"), bytes("<|pad|>")};
    encoder.add_special_tokens(first);
    const std::vector<ByteString> again = {bytes("<|pad|>"), bytes("<|x|>")};
    encoder.add_special_tokens(again);
    ASSERT_EQ(encoder.special_tokens().size(), 3u);
    EXPECT_EQ(encoder.special_tokens()[0].id, 258);
    EXPECT_EQ(encoder.special_tokens()[1].id, 259);
    EXPECT_EQ(encoder.special_tokens()[2].id, 260);
    EXPECT_EQ(encoder.vocab_size(), 261u);
    EXPECT_EQ(encoder.token_to_id(bytes("<|pad|>")), 259);
    EXPECT_EQ(encoder.id_to_token(260), bytes("<|x|>"));
    // 261 is one past the last id, so there is no token to give.
    EXPECT_EQ(encoder.id_to_token(261), std::nullopt);
}

TEST(SpecialTokens, RefuseEmptyTokensAndLearnedBytesAddingNone) {
    BytePairEncoder encoder = trained_on("aaa aaa", 1);  // learns "aa"
    // The first two lists begin with a token that would be accepted alone. Finding no special
    // token afterwards shows that one bad entry refuses its whole list, wherever it stands.
    const std::vector<std::vector<ByteString>> refused = {
        {bytes("<|ok|>"), bytes("")},
        {bytes("<|ok|>"), bytes("aa")},
        {bytes("a")},  // a byte is a learned token too
    };
    for (const auto& tokens : refused) {
        EXPECT_EQ(error_kind_of([&] { encoder.add_special_tokens(tokens); }), ErrorKind::invalid_argument);
        EXPECT_TRUE(encoder.special_tokens().empty());
    }
}

TEST(SpecialTokens, LaterRulesTakeTheIdsAfterThemAndEveryIdKeepsItsMeaning) {
    BytePairEncoder encoder = trained_on("ab ab ab cd cd", 1);  // a b -> 256
    const std::vector<ByteString> special = {bytes("<|s|>")};
    encoder.add_special_tokens(special);  // 257
    // Taken before the second training, when "cd" has no rule yet and still encodes as two bytes;
    // the comparison below needs this older result.
    const std::vector<TokenId> before = encoder.encode("ab cd");
    // The new rule takes 258 because 257 already belongs to the special token. Rule number and id
    // therefore part here: the second rule has the third id after the bytes.
    encoder = trained_on("cd cd cd", 1, encoder);  // c d -> 258
    EXPECT_EQ(encoder.vocab_size(), 259u);
    EXPECT_EQ(encoder.token_to_id(bytes("cd")), 258);
    EXPECT_EQ(encoder.token_to_id(bytes("ab")), 256);
    EXPECT_EQ(encoder.id_to_token(258), bytes("cd"));
    EXPECT_EQ(before, (std::vector<TokenId>{256, ' ', 'c', 'd'}));
    EXPECT_EQ(encoder.encode("ab cd"), (std::vector<TokenId>{256, ' ', 258}));
    EXPECT_EQ(encoder.decode(std::vector<TokenId>{258, 257, 256}), bytes("cd<|s|>ab"));
    EXPECT_EQ(encoder.length_of_id(258), 2u);
    // A special token reports length 0 here, although decode writes its five bytes. Code that
    // sizes a buffer from length_of_id must count special tokens separately.
    EXPECT_EQ(encoder.length_of_id(257), 0u);

    // Saved and read back, with the same ids.
    const BytePairEncoder loaded = BytePairEncoder::from_model_bytes(encoder.model_bytes(), "saved");
    // Equal bytes after a reload show that the file keeps the place of the special token between
    // the two rules, not only the rules and tokens themselves.
    EXPECT_EQ(loaded.model_bytes(), encoder.model_bytes());
    EXPECT_EQ(loaded.encode("ab cd"), encoder.encode("ab cd"));
    EXPECT_EQ(loaded.token_to_id(bytes("<|s|>")), 257);
}

TEST(SpecialTokens, EncodeAsTheirIdsOnlyWhereAllowed) {
    BytePairEncoder encoder = trained_on("ab ab ab", 1);
    // The tokens overlap on purpose: the first is a prefix of the second, and the third is the end
    // of the first. In the text below, 258 matches at byte 2 and 257 at byte 8; 259 never appears,
    // because each place it could match lies inside a token that began earlier.
    const std::vector<ByteString> special = {bytes("<|a|>"), bytes("<|a|>b"), bytes("|>")};
    encoder.add_special_tokens(special);  // 257, 258, 259
    const std::string text = "ab<|a|>b<|a|>";
    SpecialTokenPolicy all;
    all.allow_all = true;
    // The longest of two tokens starting at one place wins; then the next.
    EXPECT_EQ(encoder.encode(text, all), (std::vector<TokenId>{256, 258, 257}));
    SpecialTokenPolicy only_short;
    // With the longer token not allowed, the shorter one matches at byte 2 and the 'b' after it is
    // left as an ordinary byte.
    only_short.allowed = {bytes("<|a|>")};
    EXPECT_EQ(encoder.encode(text, only_short), (std::vector<TokenId>{256, 257, 'b', 257}));
    // Special text is ordinary text unless allowed.
    EXPECT_EQ(encoder.encode(text, SpecialTokenPolicy{}), encoder.encode(text));

    SpecialTokenPolicy refuse_all;
    refuse_all.disallow_all = true;
    try {
        encoder.encode(text, refuse_all);
        FAIL() << "a disallowed special token was encoded";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::invalid_argument);
        // The message names the longest token at the first place where one occurs, with its offset
        // in bytes from the start of the text.
        EXPECT_NE(error.message().find("'<|a|>b' at byte 2"), std::string::npos) << error.message();
    }
    // Allowing the short token does not shield the longer one that starts at the same byte: the
    // text still holds a token outside the allowed set, so the call is refused.
    SpecialTokenPolicy allow_one_refuse_rest = only_short;
    allow_one_refuse_rest.disallow_all = true;
    EXPECT_EQ(error_kind_of([&] { encoder.encode(text, allow_one_refuse_rest); }), ErrorKind::invalid_argument);
}

// A stop at any checkpoint of an addition adds none; the same call left to
// run adds them all.
TEST(SpecialTokens, AnAdditionStoppedAtAnyCheckpointAddsNone) {
    BytePairEncoder encoder = trained_on("ab ab ab", 1);
    const std::vector<ByteString> held = {bytes("<|held|>")};
    encoder.add_special_tokens(held);
    std::vector<ByteString> tokens;
    for (int k = 0; k < 10000; ++k) tokens.push_back(bytes("<|" + std::to_string(k) + "|>"));
    // The saved model is the yardstick for each stopped call. It already holds one rule and one
    // special token, so the test also shows that a rollback leaves older tokens in place.
    const ByteString saved = encoder.model_bytes();
    int stops = 0;
    // Each round lets the call get one checkpoint further than the last, until it runs to its end
    // and the loop breaks. All rounds use the same encoder, so anything a stopped call left behind
    // would show in the comparison or in the next attempt.
    for (int stop_at = 1;; ++stop_at) {
        int polls = 0;
        // The zero interval makes every checkpoint poll, which turns the poll count into a
        // checkpoint number. With a longer interval, stops would depend on timing.
        Cancellation cancel([&] { return ++polls >= stop_at; }, std::chrono::nanoseconds(0));
        try {
            encoder.add_special_tokens(tokens, cancel);
        } catch (const Cancelled&) {
            ++stops;
            ASSERT_EQ(encoder.model_bytes(), saved) << "stopped at checkpoint " << stop_at;
            EXPECT_EQ(encoder.token_to_id(bytes("<|0|>")), std::nullopt);
            EXPECT_EQ(encoder.vocab_size(), 258u);
            continue;
        }
        break;
    }
    // Guards the loop itself: were there no checkpoints, the first call would succeed and the
    // checks in the catch block would never run.
    EXPECT_GE(stops, 3);
    EXPECT_EQ(encoder.vocab_size(), 258u + 10000u);
    // The held token has 257, so the new ones run from 258 to 258 + 9999 = 10257.
    EXPECT_EQ(encoder.token_to_id(bytes("<|9999|>")), 257 + 10000);
    EXPECT_EQ(encoder.token_to_id(bytes("<|held|>")), 257);
}

// Tokens that share a prefix as long as the text: found, allowed or refused,
// in one pass.
TEST(SpecialTokens, ManyTokensSharingALongPrefixEncodeAndAreRefusedWhereTheyOccur) {
    BytePairEncoder encoder;
    std::vector<ByteString> tokens;
    // Token k is k times 'a' and then 'c', with id 256 + k - 1. Every position in the run of 'a'
    // begins like all 2000 tokens, and only the closing 'c' settles which of them match.
    for (std::size_t k = 1; k <= 2000; ++k) tokens.push_back(bytes(std::string(k, 'a') + "c"));
    encoder.add_special_tokens(tokens);
    const std::string text = std::string(40000, 'a') + "c";
    SpecialTokenPolicy all;
    all.allow_all = true;
    // The longest token has 2000 letters before its 'c', so the earliest match starts at 40000 -
    // 2000 = 38000. The bytes before it stay single ids, as this encoder has no rules.
    std::vector<TokenId> expected(38000, 'a');
    expected.push_back(256 + 1999);
    EXPECT_EQ(encoder.encode(text, all), expected);
    SpecialTokenPolicy one;
    one.allowed = {bytes("ac")};
    one.disallow_all = true;
    try {
        encoder.encode(text, one);
        FAIL() << "a disallowed special token was encoded";
    } catch (const Error& error) {
        EXPECT_NE(error.message().find("at byte 38000"), std::string::npos) << error.message();
    }
    one.disallow_all = false;
    // Only "ac" may match now, and it needs just the last 'a': 39999 single bytes, then id 256.
    expected.assign(39999, 'a');
    expected.push_back(256);
    EXPECT_EQ(encoder.encode(text, one), expected);
}

// Words counted elsewhere, and files, are cut at the model's special tokens
// as texts given with them are: no rule learns from a token's bytes or
// across one.
TEST(SpecialTokens, TrainingCutsTheModelsTokensOutOfCountedWordsAndFiles) {
    struct Case {
        std::vector<std::string> tokens;
        std::vector<std::pair<std::string, std::int64_t>> counted;
        std::vector<std::pair<std::string, std::int64_t>> cut;  // what they train as
    };
    const std::vector<Case> cases = {
        {{"ab"}, {{"ab", 10}}, {}},
        {{"ab"}, {{"xaby", 10}, {"zz", 1}}, {{"x", 10}, {"y", 10}, {"zz", 1}}},
        // A stretch met again adds to its first place; the longest token wins.
        {{"<s>", "<s>!"}, {{"qq<s>!rr", 3}, {"rr", 5}, {"rr<s>qq", 4}},
         {{"qq", 7}, {"rr", 12}}},
        {{"<s>"}, {{"plain", 2}, {"words", 2}}, {{"plain", 2}, {"words", 2}}},
    };
    for (const Case& c : cases) {
        std::vector<ByteString> special;
        for (const std::string& token : c.tokens) special.push_back(bytes(token));
        BytePairEncoder given;
        given.add_special_tokens(special);
        // Copied after the tokens are added and before any training, so both encoders start with
        // the same ids and differ only in the counts they are given.
        BytePairEncoder expected = given;
        WordCounts counted, cut;
        for (const auto& [word, count] : c.counted) counted.add(word, count);
        for (const auto& [word, count] : c.cut) cut.add(word, count);
        // Ten cycles are more than any case can use: the last has the most pairs, and its two
        // five-letter words allow at most 4 + 4 = 8 merges. Training thus goes as far as the words
        // let it.
        given.train(counted, 10, false);
        expected.train(cut, 10, false);
        EXPECT_EQ(given.merges(), expected.merges()) << c.counted.front().first;
        for (const SpecialToken& token : given.special_tokens()) {
            for (std::size_t id = 256; id < given.vocabulary().size(); ++id) {
                const ByteString learned = given.vocabulary().bytes_of(static_cast<TokenId>(id));
                // std::search returns the end of the learned bytes when the token stands nowhere
                // in them. The bytes are first put in a named variable so that all the iterators
                // belong to one object.
                EXPECT_EQ(std::search(learned.begin(), learned.end(), token.bytes.begin(), token.bytes.end()),
                          learned.end());
            }
        }
    }

    // A file: its text cut first, each stretch counted as a text of its own.
    const std::string text = "xaby xaby ab zz abab zz xab";
    const std::vector<ByteString> special = {bytes("ab")};
    BytePairEncoder from_file;
    from_file.add_special_tokens(special);
    BytePairEncoder from_stretches = from_file;
    const CorpusFile corpus(text);
    from_file.train(corpus.path(), 10, false);
    WordCounts stretches;
    // Six tokens cut the text into seven stretches. The empty ones come from the two tokens side
    // by side in "abab" and from the token that ends the text.
    for (const std::string_view stretch : {"x", "y x", "y ", " zz ", "", " zz x", ""}) {
        count_text(stretch, stretches);
    }
    from_stretches.train(stretches, 10, false);
    EXPECT_EQ(from_file.merges(), from_stretches.merges());
    EXPECT_EQ(from_file.token_to_id(bytes("ab")), 256);
    // Without this, two encoders that had both learned nothing would pass the comparison above.
    EXPECT_FALSE(from_file.merges().empty());
}

TEST(SpecialTokens, DisallowedTextIsRefusedWhateverItIsAsTiktokenRefusesIt) {
    BytePairEncoder encoder = trained_on("ab ab ab", 1);
    const std::vector<ByteString> special = {bytes("<|a|>")};
    encoder.add_special_tokens(special);  // 257
    // Gives the message of a refusal, or "encoded" when the call goes through, so that both
    // outcomes can be compared as strings.
    const auto refusal = [&](std::string_view text, const SpecialTokenPolicy& policy) -> std::string {
        try {
            encoder.encode(text, policy);
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::invalid_argument);
            return error.message();
        }
        return "encoded";
    };
    SpecialTokenPolicy not_special;
    not_special.disallowed = {bytes("ell")};
    // Position 0 means the message begins with these words. The disallowed text is no token of the
    // model, yet it is looked for and refused all the same.
    EXPECT_EQ(refusal("hello", not_special).find("the text holds the disallowed text 'ell' at byte 1;"), 0u);
    EXPECT_EQ(refusal("help", not_special), "encoded");
    SpecialTokenPolicy both;
    both.allowed = {bytes("<|a|>")};
    both.disallowed = {bytes("<|a|>")};
    EXPECT_NE(refusal("ab<|a|>", both).find("'<|a|>' at byte 2, which is disallowed, and a disallowed token is refused "
                                            "even when allowed"),
              std::string::npos);
    // Naming a token as disallowed matters only for texts that hold it; this one encodes as usual.
    EXPECT_EQ(encoder.encode("ab", both), (std::vector<TokenId>{256}));
    // An empty disallowed entry is refused as such, even with an empty text to encode.
    SpecialTokenPolicy empty;
    empty.disallowed = {ByteString{}};
    EXPECT_NE(refusal("", empty).find("empty string"), std::string::npos);
}

TEST(SplitRules, CanOnlyChangeOnAModelWithoutRulesOrSpecialTokens) {
    BytePairEncoder encoder;
    // Before any training the rule may be replaced freely, so the second call simply overrides the
    // first.
    encoder.use_split_rule({WordRule::gpt2, {}});
    encoder.use_split_rule({WordRule::delimiters, {}});
    encoder = trained_on("aa aa", 1, encoder);
    encoder.use_split_rule({WordRule::delimiters, {}});  // its own: accepted
    // After a refusal the encoder keeps the rule it was trained with, as the next line checks.
    EXPECT_EQ(error_kind_of([&] { encoder.use_split_rule({WordRule::gpt2, {}}); }), ErrorKind::invalid_argument);
    EXPECT_EQ(encoder.split_rule(), (SplitRule{WordRule::delimiters, {}}));
}

}  // namespace
}  // namespace Tokfen
