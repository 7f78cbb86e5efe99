// A superword model encodes a piece in two steps: its first-stage rules
// alone over the parts no first-stage token joins across, then every rule
// over the tokens left. Each check compares that with the literal replay of
// every rule, in order, over each piece of the second stage's pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cpp/support/random_bytes.hpp"
#include "tests/oracle/literal_bpe.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/encoding/cache_shelf.hpp"
#include "tokenizer/model/model_format.hpp"
#include "tokenizer/splitting/regex_pattern.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/words/superword_pieces.hpp"

namespace Tokfen {
namespace {

// Every rule replayed in order over each piece the model's splitter cuts,
// then numbered with the model's ids.
std::vector<TokenId> replayed(const BytePairEncoder& encoder, std::string_view text) {
    std::vector<TokenId> ids;
    auto replay = [&](std::string_view piece) {
        std::vector<TokenId> tokens;
        for (const char byte : piece) tokens.push_back(static_cast<unsigned char>(byte));
        for (const MergeRule& rule : encoder.merges()) literal::apply_merge(tokens, {rule.left, rule.right}, rule.new_id);
        for (const TokenId token : tokens) ids.push_back(encoder.id_of_token(token));
    };
    encoder.splitter()->for_each_piece(text, replay);
    return ids;
}

ByteString bytes_of(std::string_view text) { return ByteString(text.begin(), text.end()); }

// Prose with numbers, runs of punctuation, several spaces and characters of
// two and three bytes: the second stage's pattern cuts at each of them.
std::string sample_prose() {
    const std::vector<std::string> sentences = {
        "The cat sat on the mat, and the dog sat on the log.",
        " In 1984 there were 12345 of them -- or so they said!!",
        "  It is one of the things that is    in the way of the rest.\n",
        " Caf\xc3\xa9 au lait, s'il vous pla\xc3\xaet; \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e (in the end).\n\n",
        " for (int k = 0; k < 10; ++k) { total += k; }  // sum of the first ten\n",
    };
    std::string text;
    for (int round = 0; round < 6; ++round) {
        for (const std::string& sentence : sentences) text += sentence;
    }
    return text;
}

WordCounts counted_pieces(std::string_view text, const TextSplitter& splitter) {
    WordCounts counts;
    auto count = [&](std::string_view piece) { counts.add(piece); };
    splitter.for_each_piece(text, count);
    return counts;
}

// Texts that reach the places where two-step encoding could go wrong:
// fragments of the corpus shuffled (pieces the caches have not met, first-
// stage tokens next to the second stage's cuts), bytes that are no UTF-8,
// and pieces far longer than any cache keeps or a short join handles.
std::vector<std::string> probe_texts(const std::string& corpus) {
    std::mt19937 random(7);
    std::vector<std::string> texts = {"", "a", " ", "the", " of the", "123456789", "!!!!", "  \n\n  x",
                                      corpus.substr(0, 300)};
    for (int k = 0; k < 20; ++k) {
        std::string text;
        for (int part = 0; part < 12; ++part) {
            const std::size_t at = random() % corpus.size();
            text += corpus.substr(at, 1 + random() % 40);
            if (random() % 4 == 0) text += random_bytes(1 + random() % 3, random);
        }
        texts.push_back(text);
    }
    texts.push_back(random_bytes(2000, random));
    std::string long_phrase;
    while (long_phrase.size() < 6000) long_phrase += " and the cat sat on the mat";
    texts.push_back(long_phrase);
    texts.push_back(std::string(5000, 'a') + std::string(300, ' ') + "the");
    return texts;
}

void expect_replayed(const BytePairEncoder& encoder, const std::string& corpus) {
    ASSERT_TRUE(encoder.superwords());
    ASSERT_LT(encoder.superwords()->after, encoder.merges().size());
    for (const std::string& text : probe_texts(corpus)) {
        const std::vector<TokenId> expected = replayed(encoder, text);
        // Afresh, then again with the caches the first call filled.
        CacheLease::empty_shelf();
        EXPECT_EQ(encoder.encode(text), expected) << "text: " << text;
        EXPECT_EQ(encoder.encode(text), expected) << "again, text: " << text;
    }
    // Many texts through one encoder, and a copy that builds its tables anew.
    const std::vector<std::string> texts = probe_texts(corpus);
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const EncodedTexts batch = encoder.encode_texts(views);
    std::vector<TokenId> joined;
    for (const std::string& text : texts) {
        const std::vector<TokenId> ids = replayed(encoder, text);
        joined.insert(joined.end(), ids.begin(), ids.end());
    }
    EXPECT_EQ(batch.ids, joined);
    const BytePairEncoder loaded = BytePairEncoder::from_model_bytes(encoder.model_bytes(), "saved");
    EXPECT_EQ(loaded.encode(corpus), replayed(encoder, corpus));
}

class SuperwordEncoding : public ::testing::Test {
protected:
    void SetUp() override {
        if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
        corpus_ = sample_prose();
        first_words_ = counted_pieces(corpus_, TextSplitter(SplitRule{WordRule::o200k, {}}));
    }
    // The corpus's second-stage pieces, cut at the model's special tokens.
    std::function<WordCounts(Cancellation&)> second_words(const BytePairEncoder& encoder,
                                                          const SuperwordStage& plan) {
        return [this, &encoder, plan](Cancellation& stop) {
            WordCounts whole;
            whole.add(corpus_);
            return superword_pieces_of(whole, TextSplitter(plan.split_rule()), *encoder.special_token_set(stop), stop);
        };
    }
    std::string corpus_;
    WordCounts first_words_;
};

TEST_F(SuperwordEncoding, TrainedInTwoStagesAndContinued) {
    BytePairEncoder encoder;
    encoder.use_split_rule({WordRule::o200k, {}});
    const SuperwordStage plan{default_superword_pattern, 120};
    encoder.train_superwords(&first_words_, second_words(encoder, plan), 180, false, plan);
    ASSERT_EQ(encoder.merges().size(), 180u);
    // Second-stage tokens built of first-stage ones, across words.
    bool bridges_words = false;
    for (std::size_t k = plan.after; k < encoder.merges().size(); ++k) {
        const ByteString bytes = encoder.decode({encoder.merges()[k].new_id});
        bridges_words = bridges_words || std::find(bytes.begin() + 1, bytes.end(), ' ') != bytes.end();
    }
    EXPECT_TRUE(bridges_words);
    expect_replayed(encoder, corpus_);

    // Trained further, it stays in its second stage.
    WordCounts more;
    more.add(corpus_ + " the cat and the dog and the mat and the log");
    encoder.train(more, 40, false);
    EXPECT_GT(encoder.merges().size(), 180u);
    expect_replayed(encoder, corpus_);
}

TEST_F(SuperwordEncoding, SpecialTokensAddedBeforeTheSecondStage) {
    BytePairEncoder encoder;
    encoder.use_split_rule({WordRule::o200k, {}});
    encoder.train(first_words_, 100, false);
    const std::vector<ByteString> specials = {bytes_of("<|end|>"), bytes_of("<|pad|>")};
    encoder.add_special_tokens(specials);
    const SuperwordStage plan{default_superword_pattern, 100};
    encoder.train_superwords(nullptr, second_words(encoder, plan), 60, false, plan);
    ASSERT_EQ(encoder.merges().size(), 160u);
    // The second stage's tokens take the ids after the special tokens.
    EXPECT_EQ(encoder.id_of_token(encoder.merges()[100].new_id), 256 + 100 + 2);
    expect_replayed(encoder, corpus_);
}

// Rules written by hand: first-stage tokens that hold a place the second
// stage's pattern cuts at (" 1", "3,", "e!"), a second-stage rule of two
// bytes that a first-stage rule takes first ("e " after "he"), and
// second-stage tokens of first-stage ones.
TEST_F(SuperwordEncoding, FirstStageTokensAcrossTheSecondStagesCuts) {
    const auto rules = std::vector<TokenPair>{
        {'h', 'e'},  // 256
        {'t', 256},  // 257 "the"
        {' ', '1'},  // 258 " 1"
        {'3', ','},  // 259 "3,"
        {'e', '!'},  // 260 "e!"
        {' ', 257},  // 261 " the"
        {'a', 'a'},  // 262
        // The second stage, from rule 7 on.
        {261, ' '},  // 263 " the "
        {'e', ' '},  // 264 "e "
        {263, 't'},  // 265 " the t"
        {262, 262},  // 266 "aaaa"
        {'1', '2'},  // 267 "12"
        {',', ' '},  // 268 ", "
        {266, 266},  // 269 "aaaaaaaa"
    };
    ModelContents model;
    model.rules = rules;
    model.split_rule = SplitRule{WordRule::o200k, {}};
    model.superwords = SuperwordStage{default_superword_pattern, 7};
    const BytePairEncoder encoder = BytePairEncoder::from_model_bytes(write_model(model), "crafted");
    const std::string corpus =
        " the the the t 123, 1234 the!e! he the aaaaaaaaaaa e e  ,, 3, 3,, the\xff the \xe2\x82 12 12";
    expect_replayed(encoder, corpus);
}

}  // namespace
}  // namespace Tokfen
