/*
 * Turns an encoder into saved bytes and back, keeping only the pairs of ids its rules join.
 * Loading goes from file to bytes to pairs to from_rules, which replays the pairs in order on a
 * new encoder, so their order is part of the model. A std::invalid_argument raised on the way is
 * rethrown by refuse_model with the source's name before the reason.
 */
#include <stdexcept>
#include <string>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/platform/files.hpp"
#include "tokenizer/model/model_file.hpp"
#include "tokenizer/model/model_format.hpp"

namespace Tokfen {

BytePairEncoder BytePairEncoder::from_rules(std::span<const TokenPair> rules, Cancellation& cancel) {
    BytePairEncoder encoder;
    encoder.reserve_rules(rules.size());
    for (const TokenPair& rule : rules) {
        // Reached before rules 0, 4096, 8192 and so on, so a long load can be cancelled without a
        // check at each rule.
        if (encoder.merges_.size() % 4096 == 0) cancel.checkpoint();
        // Rule k may join ids up to 255 + k: rule 2 creates 258, so it can use 257 but not 258.
        if (!encoder.vocabulary_.contains(rule.left) || !encoder.vocabulary_.contains(rule.right)) {
            throw std::invalid_argument("rule " + std::to_string(encoder.merges_.size()) +
                                        " refers to an id not defined before it");
        }
        // Must follow the check above, since lengths are looked up by ids that have to exist.
        if (!encoder.vocabulary_.can_merge(rule.left, rule.right)) {
            throw std::invalid_argument(
                "rule " + std::to_string(encoder.merges_.size()) + " makes a token of " +
                std::to_string(encoder.vocabulary_.length_of(rule.left) + encoder.vocabulary_.length_of(rule.right)) +
                " bytes, longer than the " + std::to_string(Vocabulary::max_token_length) + " a token may hold");
        }
        encoder.append_rule(rule);
    }
    return encoder;
}

ByteString BytePairEncoder::model_bytes() const {
    std::vector<TokenPair> rules;
    rules.reserve(merges_.size());
    for (const MergeRule& rule : merges_) rules.push_back({rule.left, rule.right});
    return write_model(rules);
}

namespace {

[[noreturn]] void refuse_model(const std::string& source, const std::exception& why) {
    throw ModelFormatError(source + " is not a valid Tokfen model: " + why.what());
}

}  // namespace

BytePairEncoder BytePairEncoder::from_model_bytes(std::span<const std::uint8_t> bytes, const std::string& source,
                                                  Cancellation& cancel) {
    try {
        return from_rules(read_model(bytes), cancel);
    } catch (const std::invalid_argument& error) {
        refuse_model(source, error);
    }
}

void BytePairEncoder::save(const std::string& path) const { write_file_atomically(path, model_bytes()); }

BytePairEncoder BytePairEncoder::from_file(const std::string& path, Cancellation& cancel) {
    ByteString bytes;
    try {
        bytes = read_model_file(path, cancel);
    } catch (const ModelFormatError& error) {
        refuse_model(path, error);
    }
    // Kept outside the try because from_model_bytes already names the path when it refuses;
    // catching that here would name it twice.
    return from_model_bytes(bytes, path, cancel);
}

void BytePairEncoder::load(const std::string& path, Cancellation& cancel) {
    // Built aside and moved in, so a failure leaves the rules held.
    BytePairEncoder loaded = from_file(path, cancel);
    *this = std::move(loaded);
}

}  // namespace Tokfen
