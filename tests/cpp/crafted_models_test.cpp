// Models a stranger may hand over: rules that make tokens as long as they
// can, files that are not models at all, and headers that promise more than
// the file holds. Each is refused, or answered, in bounded memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/cpp/corpus_file.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/model/model_file.hpp"
#include "tokenizer/model/model_format.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace Tokfen {
namespace {

// Rule 0 joins "a" with itself and rule k joins token 255 + k with itself:
// token 256 + k stands for 2^(k+1) bytes.
std::vector<TokenPair> doubling_rules(int count) {
    std::vector<TokenPair> rules{{97, 97}};
    for (int k = 1; k < count; ++k) rules.push_back({255 + k, 255 + k});
    return rules;
}

std::string refusal_of(const ByteString& model) {
    try {
        BytePairEncoder::from_model_bytes(model, "crafted");
    } catch (const ModelFormatError& error) {
        return error.what();
    }
    return "accepted";
}

TEST(CraftedModels, TokensBeyondTheBoundAreRefusedAsInvalid) {
    // 31 rules reach 2^31 bytes, within the bound; rule 31 would reach 2^32.
    EXPECT_EQ(refusal_of(write_model(doubling_rules(31))), "accepted");
    for (int count : {32, 33, 40, 63, 64, 65}) {
        EXPECT_EQ(refusal_of(write_model(doubling_rules(count))),
                  "crafted is not a valid Tokfen model: rule 31 makes a token of 4294967296 bytes, longer than the "
                  "4294967294 a token may hold")
            << count << " rules";
    }
    EXPECT_THROW(BytePairEncoder::from_rules(doubling_rules(64)), std::invalid_argument);
}

TEST(CraftedModels, LongTokensAreWalkedWithoutBeingBuilt) {
    const BytePairEncoder encoder = BytePairEncoder::from_rules(doubling_rules(31));
    const Vocabulary& vocabulary = encoder.vocabulary();
    EXPECT_EQ(vocabulary.length_of(286), std::uint64_t{1} << 31);
    EXPECT_EQ(vocabulary.total_length(std::vector<TokenId>{286, 286, 97, -1, 9999}), (std::uint64_t{1} << 32) + 1);
    EXPECT_EQ(vocabulary.prefix_of(286, 5), ByteString(5, 'a'));
    EXPECT_EQ(vocabulary.prefix_of(97, 5), ByteString{'a'});
    EXPECT_EQ(vocabulary.prefix_of(9999, 5), ByteString{});
    // Stopping early stops the walk: a few runs of a 2 GiB token.
    int runs = 0;
    EXPECT_FALSE(vocabulary.for_each_run(286, [&](std::string_view) { return ++runs < 3; }));
    EXPECT_EQ(runs, 3);
}

TEST(CraftedModels, RunsOfATokenAreItsBytesInOrder) {
    // Tokens of mixed depth and length, long ones built from parts.
    std::vector<TokenPair> rules = {{104, 105}, {256, 33}};
    for (int k = 0; k < 12; ++k) rules.push_back({static_cast<TokenId>(256 + rules.size() - 1), k % 2 == 0 ? 257 : 98});
    const BytePairEncoder encoder = BytePairEncoder::from_rules(rules);
    for (TokenId id = 0; id < static_cast<TokenId>(encoder.vocabulary().size()); ++id) {
        ByteString walked;
        EXPECT_TRUE(encoder.vocabulary().for_each_run(id, [&](std::string_view run) {
            EXPECT_LE(run.size(), Vocabulary::flat_length);
            walked.insert(walked.end(), run.begin(), run.end());
            return true;
        }));
        EXPECT_EQ(walked, encoder.vocabulary().bytes_of(id)) << id;
        const ByteString start = encoder.vocabulary().prefix_of(id, 40);
        EXPECT_EQ(start, ByteString(walked.begin(), walked.begin() + std::min<std::size_t>(40, walked.size())));
    }
}

TEST(CraftedModels, LoadingAndDecodingAnswerCancellation) {
    std::vector<TokenPair> rules(20000, TokenPair{97, 98});
    int polls = 0;
    Cancellation cancel([&] { return ++polls >= 2; }, std::chrono::nanoseconds(0));
    EXPECT_THROW(BytePairEncoder::from_rules(rules, cancel), Cancelled);

    const BytePairEncoder encoder = BytePairEncoder::from_rules(doubling_rules(4));
    const std::vector<TokenId> ids(1 << 18, 259);
    Cancellation stop([] { return true; }, std::chrono::nanoseconds(0));
    EXPECT_THROW(encoder.decode(ids, stop), Cancelled);
    EXPECT_EQ(encoder.decode(ids).size(), std::size_t{16} << 18);
}

std::string file_refusal_of(const std::string& path) {
    try {
        read_model_file(path);
    } catch (const ModelFormatError& error) {
        return error.what();
    }
    return "accepted";
}

std::string as_text(const ByteString& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ModelFileReading, IsJudgedByItsHeaderBeforeItsBody) {
    const ByteString model = write_model(doubling_rules(3));
    EXPECT_EQ(read_model_file(CorpusFile(as_text(model)).path()), model);

    ByteString announcing_more = model;
    announcing_more[16] = 0xFF;  // the rules' length, now far beyond the file
    announcing_more[22] = 0x7F;
    const struct {
        std::string content;
        std::string refusal;
    } cases[] = {
        {"", "the file is empty"},
        {"just some text", "it does not start as a Tokfen model does (wrong magic)"},
        {std::string(100000, 'x'), "it does not start as a Tokfen model does (wrong magic)"},
        {as_text(model).substr(0, 20), "it is cut short: 20 bytes, fewer than any model has (28)"},
        {as_text(announcing_more),
         "it is cut short: the header announces 35747322042253567 bytes of rules, 10 are there"},
        {as_text(model) + "tail", "4 bytes follow the end the header announces"},
    };
    for (const auto& item : cases) EXPECT_EQ(file_refusal_of(CorpusFile(item.content).path()), item.refusal);
}

#ifndef _WIN32
TEST(ModelFileReading, AnEndlessFileIsRefusedAtItsStart) {
    EXPECT_EQ(file_refusal_of("/dev/zero"), "it does not start as a Tokfen model does (wrong magic)");
}
#endif

}  // namespace
}  // namespace Tokfen
