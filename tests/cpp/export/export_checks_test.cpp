#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/cpp/support/available_rules.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/error.hpp"
#include "tokenizer/export/export_checks.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen {
namespace {

// tiktoken's encoding of one piece: a piece that is a token is that token;
// otherwise the adjacent parts whose joined bytes have the lowest rank are
// joined, leftmost among equals, until no joined pair is a token.
std::vector<TokenId> tiktoken_piece(const std::string& piece, const std::map<std::string, TokenId>& ranks) {
    if (const auto whole = ranks.find(piece); whole != ranks.end()) return {whole->second};
    std::vector<std::string> parts;
    for (const char byte : piece) parts.emplace_back(1, byte);
    while (parts.size() > 1) {
        std::size_t best = parts.size();
        TokenId best_rank = 0;
        for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
            const auto joined = ranks.find(parts[k] + parts[k + 1]);
            if (joined != ranks.end() && (best == parts.size() || joined->second < best_rank)) {
                best = k;
                best_rank = joined->second;
            }
        }
        if (best == parts.size()) break;
        parts[best] += parts[best + 1];
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    std::vector<TokenId> ids;
    for (const std::string& part : parts) ids.push_back(ranks.at(part));
    return ids;
}

std::map<std::string, TokenId> ranks_of(const BytePairEncoder& encoder) {
    std::map<std::string, TokenId> ranks;
    for (std::size_t token = 0; token < encoder.vocabulary().size(); ++token) {
        const ByteString bytes = encoder.vocabulary().bytes_of(static_cast<TokenId>(token));
        ranks.emplace(std::string(bytes.begin(), bytes.end()), encoder.id_of_token(static_cast<TokenId>(token)));
    }
    return ranks;
}

// The message check_exportable refuses with, or "" when it accepts.
std::string refusal(const BytePairEncoder& encoder, ExportFormat format) {
    try {
        check_exportable(encoder, format);
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::not_exportable);
        return error.message();
    }
    return {};
}

TokenId id(char byte) { return static_cast<unsigned char>(byte); }

// The two conditions of export_checks.cpp are exactly what makes rule
// order and tiktoken's rank order agree: on small random rule lists over a
// few letters, every model accepted encodes every short text alike, and
// every model refused for a token not its own encoding disagrees on that
// token's bytes.
TEST(ExportChecks, RuleOrderAndRankOrderAgreeExactlyWhenTheChecksPass) {
    std::mt19937 random(20261216);
    const std::string letters = "abcd";
    int accepted = 0;
    int refused_for_order = 0;
    for (int model = 0; model < 3000; ++model) {
        std::vector<TokenPair> rules;
        const int count = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < count; ++k) {
            const auto pick = [&] {
                const std::size_t choices = letters.size() + rules.size();
                const std::size_t at = random() % choices;
                return at < letters.size() ? id(letters[at]) : static_cast<TokenId>(256 + at - letters.size());
            };
            const TokenId left = pick();
            rules.push_back({left, pick()});
        }
        const BytePairEncoder encoder = BytePairEncoder::from_rules(rules);
        const std::string why = refusal(encoder, ExportFormat::tiktoken);
        const std::map<std::string, TokenId> ranks = ranks_of(encoder);
        if (why.empty()) {
            ++accepted;
            for (int text = 0; text < 60; ++text) {
                std::string piece(random() % 13, 'a');
                for (char& c : piece) c = letters[random() % letters.size()];
                ASSERT_EQ(encoder.encode_piece(piece), tiktoken_piece(piece, ranks)) << piece;
            }
        } else if (why.find("not what its own bytes encode to") != std::string::npos) {
            ++refused_for_order;
            bool disagrees = false;
            for (const auto& [bytes, rank] : ranks) {
                disagrees = disagrees || encoder.encode_piece(bytes) != tiktoken_piece(bytes, ranks);
            }
            EXPECT_TRUE(disagrees) << why;
        } else {
            EXPECT_NE(why.find("both stand for the bytes"), std::string::npos) << why;
        }
    }
    // Both kinds were met often enough to mean something.
    EXPECT_GT(accepted, 300);
    EXPECT_GT(refused_for_order, 100);
}

TEST(ExportChecks, RefusedModelsNameTheFirstOffendingToken) {
    struct Case {
        std::vector<TokenPair> rules;
        ExportFormat format;
        std::string message;  // "" when accepted
    };
    const Case cases[] = {
        // (b,c), (a,b), (ab,c): the rules make "abc" a, bc; tiktoken abc.
        {{{id('b'), id('c')}, {id('a'), id('b')}, {257, id('c')}},
         ExportFormat::tiktoken,
         "cannot export to tiktoken: the token 258 (b'abc') is not what its own bytes encode to: the rules in order "
         "make them [97, 256], while tiktoken, joining by rank, takes a piece that is a token whole"},
        // Hugging Face joins by merge rank, the rules' own order.
        {{{id('b'), id('c')}, {id('a'), id('b')}, {257, id('c')}}, ExportFormat::hf, ""},
        // "abc" twice: (ab, c) and (a, bc).
        {{{id('a'), id('b')}, {256, id('c')}, {id('b'), id('c')}, {id('a'), 258}},
         ExportFormat::hf,
         "cannot export to hf: ids 257 and 259 both stand for the bytes b'abc'"},
        {{{id('a'), id('a')}, {256, 256}, {id('a'), id('a')}},
         ExportFormat::tiktoken,
         "cannot export to tiktoken: ids 256 and 258 both stand for the bytes b'aa'"},
        {{{id('\n'), id('\'')}, {256, id('\xff')}}, ExportFormat::tiktoken, ""},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(refusal(BytePairEncoder::from_rules(test.rules), test.format), test.message);
    }
}

TEST(ExportChecks, SpecialTokensMustBeTextAndNotInsideOneAnother) {
    BytePairEncoder encoder = BytePairEncoder::from_rules(std::vector<TokenPair>{{id('a'), id('b')}});
    const std::vector<ByteString> nested{ByteString{'<', 'e', '>'}, ByteString{'<', 'e', '>', '!'}};
    encoder.add_special_tokens(nested);
    EXPECT_EQ(refusal(encoder, ExportFormat::tiktoken),
              "cannot export to tiktoken: the special token 257 (b'<e>') lies inside the special token 258 "
              "(b'<e>!'); tiktoken matches special tokens by an alternation in no fixed order, not the longest "
              "first");
    // Hugging Face finds added tokens leftmost longest, as Tokfen does.
    EXPECT_EQ(refusal(encoder, ExportFormat::hf), "");

    // Inside at the start, at the end, in the middle; tokens that only
    // overlap are not inside one another.
    struct Nesting {
        std::vector<std::string> tokens;
        std::string inner;  // empty: none lies inside another
    };
    const std::vector<Nesting> nestings = {
        {{"<x|y>", "<x|"}, "<x|"},
        {{"|y>", "<x|y>"}, "|y>"},
        {{"<x|y>", "x|y"}, "x|y"},
        {{"<x|", "|y>", "x|y"}, ""},
        {{"ab", "ba", "aba"}, "ab"},
    };
    for (const Nesting& nesting : nestings) {
        BytePairEncoder model;
        std::vector<ByteString> tokens;
        for (const std::string& token : nesting.tokens) tokens.emplace_back(token.begin(), token.end());
        model.add_special_tokens(tokens);
        const std::string message = refusal(model, ExportFormat::tiktoken);
        if (nesting.inner.empty()) {
            EXPECT_EQ(message, "") << nesting.tokens.front();
        } else {
            EXPECT_NE(message.find("(b'" + nesting.inner + "') lies inside"), std::string::npos) << message;
        }
    }
    // Many tokens sharing long prefixes, none inside another: one pass each.
    BytePairEncoder many;
    std::vector<ByteString> distinct;
    for (int k = 0; k < 20000; ++k) {
        const std::string token = "<|" + std::string(64, 'p') + std::to_string(100000 + k) + "|>";
        distinct.emplace_back(token.begin(), token.end());
    }
    many.add_special_tokens(distinct);
    EXPECT_EQ(refusal(many, ExportFormat::tiktoken), "");

    // U+00E9 is the byte 0xE9 to Hugging Face's byte-level decoder.
    BytePairEncoder latin;
    const std::vector<ByteString> latin_special{ByteString{'<', 0xC3, 0xA9, '>'}};
    latin.add_special_tokens(latin_special);
    EXPECT_EQ(refusal(latin, ExportFormat::hf),
              "cannot export to hf: the special token 256 (b'<\\xc3\\xa9>') holds the character U+00E9, which "
              "Hugging Face's byte-level decoder would turn into a byte of its own");
    EXPECT_EQ(refusal(latin, ExportFormat::tiktoken), "");

    const std::vector<ByteString> not_text{ByteString{'<', 0xff, '>'}};
    encoder.add_special_tokens(not_text);
    for (const ExportFormat format : {ExportFormat::tiktoken, ExportFormat::hf}) {
        const std::string why = refusal(encoder, format);
        EXPECT_NE(why.find("the special token 259 (b'<\\xff>') is not valid UTF-8"), std::string::npos) << why;
    }
}

TEST(ExportChecks, ValidUtf8) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"", true},
        {"plain", true},
        {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", true},
        {"\xc3", false},                  // cut short
        {"\xc0\xaf", false},              // overlong
        {"\xe0\x80\xaf", false},          // overlong
        {"\xed\xa0\x80", false},          // a surrogate
        {"\xf4\x90\x80\x80", false},      // past U+10FFFF
        {"\x80", false},                  // a continuation alone
        {"\xe6\x97\x41", false},          // no continuation
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(is_valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), valid)
            << text;
    }
}

// What training makes passes the checks of both formats under every word
// rule: a rule joins a pair the words held after the rules before it.
TEST(ExportChecks, TrainedModelsAreExportable) {
    std::string text;
    std::mt19937 random(7);
    const std::vector<std::string> words{"the",  "then", "there", "cat",    "cats", " ",     "  ",  "\n",   "aaa",
                                         "aaaa", "12",   "123",   "caf\xc3\xa9", ",",   "'s",    "it's", "\t"};
    for (int k = 0; k < 4000; ++k) text += words[random() % words.size()];
    for (const WordRule rule :
         {WordRule::delimiters, WordRule::unicode, WordRule::gpt2, WordRule::cl100k, WordRule::o200k}) {
        if (!rule_available(rule)) continue;
        const SplitRule split{rule, {}};
        BytePairEncoder encoder;
        WordCounts counts;
        if (rule == WordRule::delimiters) {
            count_text(text, counts);
        } else {
            encoder.use_split_rule(split);
            TextSplitter(split).count(text, counts);
        }
        encoder.train(counts, 300, false);
        ASSERT_GT(encoder.merges().size(), 50u) << describe(split);
        EXPECT_EQ(refusal(encoder, ExportFormat::tiktoken), "") << describe(split);
        EXPECT_EQ(refusal(encoder, ExportFormat::hf), "") << describe(split);
    }
}

}  // namespace
}  // namespace Tokfen
