// Vocabularies made elsewhere: random ones encoded against literal models of
// tiktoken's and tokenizers' loops, saved and read back, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/error.hpp"

namespace Tokfen {
namespace {

ByteString bytes_of(std::string_view text) { return ByteString(text.begin(), text.end()); }

// A vocabulary over a few letters: the 256 bytes with shuffled ids, and
// longer tokens made of random earlier ones, some of them never reachable
// by joining pairs, numbered with gaps; or, `in_order`, every token
// numbered as the model numbers them (the bytes first, in byte order, then
// the others as they come, no id left out), which needs no table of ids.
struct RandomVocabulary {
    ImportedVocabulary given;
    std::map<std::string, TokenId> ids;  // every token's bytes
    std::vector<std::pair<std::string, std::string>> merges;  // merge_list: parts in rank order
};

RandomVocabulary random_vocabulary(std::mt19937& random, PairRanking ranking, bool in_order = false) {
    RandomVocabulary made;
    std::vector<TokenId> free_ids(2000);
    for (std::size_t k = 0; k < free_ids.size(); ++k) free_ids[k] = static_cast<TokenId>(k);
    if (!in_order) std::shuffle(free_ids.begin(), free_ids.end(), random);
    std::size_t next_id = 0;
    for (int byte = 0; byte < 256; ++byte) made.ids[std::string(1, static_cast<char>(byte))] = free_ids[next_id++];
    const std::string letters = "abcd";
    std::vector<std::string> small;
    for (char letter : letters) small.push_back(std::string(1, letter));
    std::uniform_int_distribution<int> coin(0, 9);
    while (small.size() < 60) {
        std::string token;
        if (coin(random) == 0) {
            // Not made of two tokens (unless by chance): only a whole word can be it.
            const int length = 2 + coin(random) % 4;
            for (int k = 0; k < length; ++k) token += letters[static_cast<std::size_t>(coin(random) % 4)];
        } else {
            const std::string left = small[random() % small.size()];
            const std::string right = small[random() % small.size()];
            token = left + right;
            if (ranking == PairRanking::merge_list && !made.ids.count(token) && token.size() <= 12) {
                made.merges.emplace_back(left, right);
            }
        }
        if (token.size() > 12 || made.ids.count(token)) continue;
        made.ids[token] = free_ids[next_id++];
        small.push_back(token);
    }
    // merge_list ranks follow no creation order: shuffle them.
    std::shuffle(made.merges.begin(), made.merges.end(), random);
    made.given.ranking = ranking;
    for (const auto& [token, id] : made.ids) made.given.tokens.add(token, id);
    for (const auto& [left, right] : made.merges) made.given.merges.push_back({made.ids[left], made.ids[right]});
    made.given.source = "a random vocabulary";
    return made;
}

// tiktoken's loop, literally: the adjacent pair whose joined bytes are the
// lowest-ranked token joins, leftmost first; a whole piece that is a token
// is that token. tokenizers' is the same with ranks from the merge list.
std::vector<TokenId> literal_encode(const RandomVocabulary& vocabulary, const std::string& piece, bool whole_first) {
    if (whole_first && vocabulary.ids.count(piece)) return {vocabulary.ids.at(piece)};
    std::vector<std::string> parts;
    for (char byte : piece) parts.push_back(std::string(1, byte));
    const auto rank_of = [&](const std::string& left, const std::string& right) -> std::int64_t {
        if (vocabulary.given.ranking == PairRanking::joined_token) {
            const auto found = vocabulary.ids.find(left + right);
            return found == vocabulary.ids.end() ? -1 : found->second;
        }
        for (std::size_t k = 0; k < vocabulary.merges.size(); ++k) {
            if (vocabulary.merges[k].first == left && vocabulary.merges[k].second == right) {
                return static_cast<std::int64_t>(k);
            }
        }
        return -1;
    };
    for (;;) {
        std::int64_t best_rank = -1;
        std::size_t best = 0;
        for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
            const std::int64_t rank = rank_of(parts[k], parts[k + 1]);
            if (rank >= 0 && (best_rank < 0 || rank < best_rank)) {
                best_rank = rank;
                best = k;
            }
        }
        if (best_rank < 0) break;
        parts[best] += parts[best + 1];
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    std::vector<TokenId> ids;
    for (const std::string& part : parts) ids.push_back(vocabulary.ids.at(part));
    return ids;
}

std::string random_text(std::mt19937& random, std::size_t length) {
    // Mostly the vocabulary's letters, now and then another byte, which no
    // token crosses.
    std::string text;
    for (std::size_t k = 0; k < length; ++k) {
        const auto roll = random() % 20;
        text += roll == 0 ? static_cast<char>(random() % 256) : "abcd"[roll % 4];
    }
    return text;
}

TEST(ImportedModels, EncodeAsTheirOwnTokenizersDo) {
    std::mt19937 random(20261216);
    for (const PairRanking ranking : {PairRanking::joined_token, PairRanking::merge_list}) {
        for (const bool whole_first : {true, false}) {
            for (int round = 0; round < 12; ++round) {
                RandomVocabulary vocabulary = random_vocabulary(random, ranking, round % 3 == 0);
                vocabulary.given.whole_piece_first = whole_first;
                const BytePairEncoder encoder = BytePairEncoder::from_imported(vocabulary.given);
                const BytePairEncoder reloaded =
                    BytePairEncoder::from_model_bytes(encoder.model_bytes(), "the saved vocabulary");
                for (int text_round = 0; text_round < 40; ++text_round) {
                    // Short texts, and some past the length where the encoder
                    // changes method; a whole token now and then.
                    std::string text = random_text(random, text_round % 4 == 0 ? 70 + random() % 200 : random() % 14);
                    if (text_round % 5 == 1) {
                        auto it = vocabulary.ids.begin();
                        std::advance(it, static_cast<std::ptrdiff_t>(random() % vocabulary.ids.size()));
                        text = it->first;
                    }
                    const std::vector<TokenId> expected = literal_encode(vocabulary, text, whole_first);
                    ASSERT_EQ(encoder.encode(text), expected) << "text " << text << " round " << round;
                    ASSERT_EQ(reloaded.encode(text), expected) << "text " << text;
                    ASSERT_EQ(encoder.decode(expected), bytes_of(text));
                }
            }
        }
    }
}

TEST(ImportedModels, KeepTheirIdsSpecialTokensAndRule) {
    std::mt19937 random(7);
    RandomVocabulary vocabulary = random_vocabulary(random, PairRanking::joined_token);
    vocabulary.given.special_tokens = {{bytes_of("<|end|>"), 5000}};
    vocabulary.given.split_rule = SplitRule{WordRule::gpt2, {}};
    BytePairEncoder encoder = BytePairEncoder::from_imported(vocabulary.given);
    EXPECT_EQ(encoder.vocab_size(), 5001u);
    EXPECT_TRUE(encoder.is_imported());
    EXPECT_EQ(encoder.source(), "a random vocabulary");
    for (const auto& [token, id] : vocabulary.ids) {
        ASSERT_EQ(encoder.token_to_id(bytes_of(token)), id);
        ASSERT_EQ(encoder.id_to_token(id), bytes_of(token));
    }
    EXPECT_EQ(encoder.id_to_token(4000), std::nullopt);  // a gap
    SpecialTokenPolicy policy;
    policy.allow_all = true;
    const std::vector<TokenId> ids = encoder.encode("ab<|end|>cd", policy);
    EXPECT_EQ(ids[ids.size() - 1 - literal_encode(vocabulary, "cd", true).size()], 5000);
    EXPECT_EQ(encoder.decode(ids), bytes_of("ab<|end|>cd"));

    // Saved and read back whole; a special token added later keeps its id.
    const ByteString later[] = {bytes_of("<|later|>")};
    encoder.add_special_tokens(later);
    const BytePairEncoder reloaded = BytePairEncoder::from_model_bytes(encoder.model_bytes(), "saved");
    EXPECT_EQ(reloaded.token_to_id(bytes_of("<|later|>")), 5001);
    EXPECT_EQ(reloaded.vocab_size(), 5002u);
    EXPECT_EQ(reloaded.source(), "a random vocabulary");
    EXPECT_EQ(reloaded.model_bytes(), encoder.model_bytes());
}

// Ids numbered as the model numbers its tokens are looked up without a table,
// and must answer as the table does: every token's id both ways, nothing
// for ids past the tokens, the special tokens' own, the same saved bytes.
TEST(ImportedModels, IdsThatAreTheTokensNumbersAnswerAsMappedOnesDo) {
    for (const bool in_order : {true, false}) {
        SCOPED_TRACE(in_order);
        std::mt19937 random(11);
        RandomVocabulary vocabulary = random_vocabulary(random, PairRanking::joined_token, in_order);
        const auto highest = std::max_element(vocabulary.ids.begin(), vocabulary.ids.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        const TokenId special = highest->second + 3;
        vocabulary.given.special_tokens = {{bytes_of("<|end|>"), special}};
        BytePairEncoder encoder = BytePairEncoder::from_imported(vocabulary.given);
        EXPECT_EQ(encoder.vocab_size(), static_cast<std::size_t>(special) + 1);
        for (const auto& [token, id] : vocabulary.ids) {
            ASSERT_EQ(encoder.token_to_id(bytes_of(token)), id);
            ASSERT_EQ(encoder.id_to_token(id), bytes_of(token));
            ASSERT_EQ(encoder.length_of_id(id), token.size());
        }
        for (const TokenId absent : {-1, special - 1, special + 1, TokenId{1} << 30}) {
            EXPECT_EQ(encoder.id_to_token(absent), std::nullopt) << absent;
            EXPECT_EQ(encoder.token_of_id(absent), -1) << absent;
        }
        EXPECT_EQ(encoder.id_to_token(special), bytes_of("<|end|>"));
        EXPECT_EQ(encoder.token_of_id(special), -1);
        const std::vector<TokenId> ids = {vocabulary.ids.at("a"), special - 1, special, vocabulary.ids.at("b")};
        EXPECT_EQ(encoder.decode(ids), bytes_of("a<|end|>b"));
        const std::string text = "abcdab dcba";
        const std::vector<TokenId> encoded = encoder.encode(text);
        EXPECT_EQ(encoded, literal_encode(vocabulary, text, true));
        const ByteString saved = encoder.model_bytes();
        const BytePairEncoder reloaded = BytePairEncoder::from_model_bytes(saved, "saved");
        EXPECT_EQ(reloaded.model_bytes(), saved);
        EXPECT_EQ(reloaded.encode(text), encoded);
        // Written a part at a time, the saved form is the same bytes.
        ByteString streamed;
        encoder.write_model_to(
            [&](std::span<const std::uint8_t> part) { streamed.insert(streamed.end(), part.begin(), part.end()); });
        EXPECT_EQ(streamed, saved);
    }
}

TEST(ImportedModels, RefuseTraining) {
    std::mt19937 random(3);
    BytePairEncoder encoder = BytePairEncoder::from_imported(random_vocabulary(random, PairRanking::joined_token).given);
    const ByteString before = encoder.model_bytes();
    WordCounts counts;
    counts.add("abab", 3);
    try {
        encoder.train(counts, 10, false);
        FAIL() << "trained an imported vocabulary";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::invalid_argument);
        EXPECT_NE(error.message().find("cannot be trained further"), std::string::npos) << error.message();
    }
    EXPECT_EQ(encoder.model_bytes(), before);
    EXPECT_THROW(encoder.use_split_rule(SplitRule{WordRule::gpt2, {}}), Error);
}

// A vocabulary of the 256 bytes (ids 0-255) but `missing`, and the tokens given.
ImportedVocabulary bytes_and(std::vector<std::pair<ByteString, TokenId>> more, std::vector<TokenPair> merges = {},
                             int missing = -1) {
    ImportedVocabulary vocabulary;
    for (int byte = 0; byte < 256; ++byte) {
        if (byte != missing) vocabulary.tokens.add(ByteString{static_cast<std::uint8_t>(byte)}, byte);
    }
    for (const auto& [bytes, id] : more) vocabulary.tokens.add(bytes, id);
    if (!merges.empty()) vocabulary.ranking = PairRanking::merge_list;
    vocabulary.merges = std::move(merges);
    vocabulary.source = "test.tiktoken";
    return vocabulary;
}

TEST(ImportedModels, RefuseWhatIsNotAWholeVocabulary) {
    ImportedVocabulary missing_byte = bytes_and({}, {}, 65);
    ImportedVocabulary special_clash = bytes_and({{bytes_of("ab"), 300}});
    special_clash.special_tokens = {{bytes_of("ab"), 301}};
    ImportedVocabulary special_on_token = bytes_and({{bytes_of("ab"), 300}});
    special_on_token.special_tokens = {{bytes_of("<s>"), 300}};
    const struct {
        ImportedVocabulary vocabulary;
        std::string message;
    } cases[] = {
        {missing_byte, "no token holds the single byte"},
        {bytes_and({{bytes_of("ab"), 10}}), "id 10 is given to two tokens"},
        {bytes_and({{bytes_of("ab"), 300}, {bytes_of("ab"), 301}}), "is given twice"},
        {bytes_and({{bytes_of("ab"), 300}, {bytes_of("a"), 301}}), "is given twice"},
        // Of two faults, the one met first in id order is reported, though
        // tokens given twice are looked for after the others.
        {bytes_and({{bytes_of("ab"), 300}, {bytes_of("ab"), 301}, {bytes_of("cd"), 302}, {bytes_of("ef"), 302}}),
         "token 'ab' is given twice (ids 300 and 301)"},
        {bytes_and({{bytes_of("ab"), 300}, {bytes_of("cd"), 300}, {bytes_of("ab"), 302}}),
         "id 300 is given to two tokens"},
        {bytes_and({{bytes_of("ab"), 300}, {bytes_of("ab"), 301}}, {}, 65), "no token holds the single byte 'A'"},
        {bytes_and({{ByteString{}, 300}}), "is empty"},
        {bytes_and({{bytes_of("ab"), -3}}), "negative id"},
        {bytes_and({{bytes_of("ab"), 2'000'000'000}}), "unused"},
        {bytes_and({{bytes_of("ab"), 300}}, {{'a', 'b'}, {'a', 7}}), "merge 1 joins ids 97 and 7 into bytes that are no token"},
        {bytes_and({{bytes_of("ab"), 300}}, {{'a', 'b'}, {'a', 'b'}}), "merge 1 joins ids 97 and 98 again"},
        {bytes_and({{bytes_of("ab"), 300}}, {{'a', 999}}), "merge 0 joins id 999, which is no token"},
        {special_clash, "has the bytes of the token with id 300"},
        {special_on_token, "which is the token"},
    };
    for (const auto& [vocabulary, message] : cases) {
        try {
            BytePairEncoder::from_imported(vocabulary);
            ADD_FAILURE() << "accepted; expected: " << message;
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::invalid_vocabulary);
            EXPECT_NE(error.message().find(message), std::string::npos) << error.message();
            EXPECT_EQ(error.message().rfind("cannot import test.tiktoken: ", 0), 0u) << error.message();
        }
    }
}

// Tokens past the bytes that no two tokens join into, in vocabularies where
// no pair joins at all: a word that is one is that token when whole words
// come first (tiktoken; tokenizers' ignore_merges), its bytes otherwise.
TEST(ImportedModels, TokensNoPairMakesWhenNoPairJoins) {
    const auto vocabulary = [](std::vector<std::pair<ByteString, TokenId>> more, PairRanking ranking,
                               bool whole_first, WordRule rule) {
        ImportedVocabulary made = bytes_and(std::move(more));
        made.ranking = ranking;
        made.whole_piece_first = whole_first;
        made.split_rule = SplitRule{rule, {}};
        return made;
    };
    using Ids = std::vector<TokenId>;
    const Ids bytes_of_text{'a', 'b', 'c', ' ', 'a', 'b', 'd'};
    const struct {
        ImportedVocabulary vocabulary;
        std::string text;
        Ids expected;
    } cases[] = {
        {vocabulary({{bytes_of("abc"), 256}}, PairRanking::joined_token, true, WordRule::gpt2), "abc abd",
         {256, ' ', 'a', 'b', 'd'}},
        {vocabulary({{bytes_of("abc"), 256}, {bytes_of(" abd"), 257}}, PairRanking::merge_list, true, WordRule::gpt2),
         "abc abd", {256, 257}},
        {vocabulary({{bytes_of("abc"), 256}}, PairRanking::merge_list, true, WordRule::delimiters), "abc", {256}},
        {vocabulary({{bytes_of("abc"), 256}}, PairRanking::merge_list, true, WordRule::delimiters), "abc abd",
         bytes_of_text},
        // Not whole first: the table of single-token pieces is built by
        // encoding each token, over a rank table sized for no pair.
        {vocabulary({{bytes_of("<unk>"), 256}}, PairRanking::merge_list, false, WordRule::gpt2), "abc abd",
         bytes_of_text},
        {vocabulary({{bytes_of("abc"), 256}}, PairRanking::joined_token, false, WordRule::gpt2), "abc abd",
         bytes_of_text},
    };
    for (const auto& [given, text, expected] : cases) {
        const BytePairEncoder encoder = BytePairEncoder::from_imported(given);
        EXPECT_EQ(encoder.encode(text), expected) << text;
        EXPECT_EQ(encoder.decode(expected), bytes_of(text));
        // Words cut elsewhere, each encoded whole.
        const std::string_view words[] = {"abc", "abc"};
        const bool abc_whole =
            given.whole_piece_first && std::any_of(given.tokens.begin(), given.tokens.end(), [](const TokenList::Entry& token) {
                return token.text() == "abc" && token.id == 256;
            });
        const Ids abc_twice = abc_whole ? Ids{256, 256} : Ids{'a', 'b', 'c', 'a', 'b', 'c'};
        EXPECT_EQ(encoder.encode_words(words), abc_twice) << text;
    }
}

TEST(ImportedModels, ALongTokenIsReadInTimeOfItsLength) {
    // A token of 1 MiB: looking up each of its million cuts would hash
    // terabytes.
    const std::string long_token(std::size_t{1} << 20, 'a');
    ImportedVocabulary given = bytes_and({{bytes_of("aa"), 256}, {bytes_of("aaaa"), 257}, {bytes_of(long_token), 258}});
    given.split_rule = SplitRule{WordRule::gpt2, {}};
    const BytePairEncoder encoder = BytePairEncoder::from_imported(given);
    EXPECT_EQ(encoder.encode(long_token), std::vector<TokenId>{258});
    EXPECT_EQ(encoder.encode("aaaaaaa"), (std::vector<TokenId>{257, 256, 'a'}));
}

TEST(ImportedModels, DamagedSavedVocabularyIsNotAModel) {
    ImportedVocabulary vocabulary = bytes_and({{bytes_of("ab"), 300}});
    BytePairEncoder encoder = BytePairEncoder::from_imported(vocabulary);
    ByteString saved = encoder.model_bytes();
    // Every cut is refused as not a model, never a crash.
    for (std::size_t size = 0; size < saved.size(); size += 7) {
        EXPECT_THROW(BytePairEncoder::from_model_bytes(std::span(saved.data(), size), "cut"), Error);
    }
}

}  // namespace
}  // namespace Tokfen
