// Models a stranger may hand over: rules that make tokens as long as they
// can, and more rules than a caller cares to wait for. Each is refused, or
// answered, in bounded memory and time. (Files that are not models at all
// are refused by the model file's reader, tested with it.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cpp/support/doubling_rules.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/model/model_format.hpp"
#include "tests/cpp/support/error_kind.hpp"

namespace Tokfen {
namespace {

std::string refusal_of(const ByteString& model) {
    try {
        BytePairEncoder::from_model_bytes(model, "crafted");
    } catch (const Error& error) {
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
    EXPECT_EQ(error_kind_of([] { BytePairEncoder::from_rules(doubling_rules(64)); }), ErrorKind::invalid_model);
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

}  // namespace
}  // namespace Tokfen
