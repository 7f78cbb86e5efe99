/*
 * Saves an encoder as the pairs its rules join, and restores it by replaying them in order on a
 * new one. Loading passes the whole file's bytes to from_model_bytes, which decodes the pairs for
 * from_rules.
 */
#include <stdexcept>
#include <string>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/files.hpp"
#include "tokenizer/model_format.hpp"

namespace Tokfen {

BytePairEncoder BytePairEncoder::from_rules(std::span<const TokenPair> rules) {
    BytePairEncoder encoder;
    for (const TokenPair& rule : rules) {
        // Tested against the ids made so far, so a rule cannot use its own id or a later one: rule
        // 0 may join 97 and 98 but not 256.
        if (!encoder.vocabulary_.contains(rule.left) || !encoder.vocabulary_.contains(rule.right)) {
            throw std::invalid_argument("rule " + std::to_string(encoder.merges_.size()) +
                                        " refers to an id not defined before it");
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

BytePairEncoder BytePairEncoder::from_model_bytes(std::span<const std::uint8_t> bytes, const std::string& source) {
    try {
        // A rule refused by from_rules leaves here as a ModelFormatError that names the source.
        return from_rules(read_model(bytes));
    } catch (const std::invalid_argument& error) {
        throw ModelFormatError(source + " is not a valid Tokfen model: " + error.what());
    }
}

void BytePairEncoder::save(const std::string& path) const { write_file_atomically(path, model_bytes()); }

BytePairEncoder BytePairEncoder::from_file(const std::string& path) {
    return from_model_bytes(read_whole_file(path), path);
}

void BytePairEncoder::load(const std::string& path) {
    // Built aside and moved in, so a failure leaves the rules held.
    BytePairEncoder loaded = from_file(path);
    *this = std::move(loaded);
}

}  // namespace Tokfen
