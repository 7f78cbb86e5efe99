#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tokenizer/types.hpp"

namespace Tokfen {

// A byte-level BPE tokenizer: 256 base tokens plus the merge rules learned by
// `train`, replayed by `encode` and undone by `decode`.
class BytePairEncoder {
public:
    // Builds the base vocabulary: id i holds the one byte i, and no rules.
    BytePairEncoder();

    // Learns up to `cycles` rules from the file `filename`. Throws
    // std::runtime_error when the file cannot be opened; the instance is then
    // unchanged. A second call continues from the rules already held.
    void train(const std::string& filename, std::int32_t cycles, bool verbose);

    // The ids of `data`'s bytes with every learned rule applied, in order.
    std::vector<TokenId> encode(const std::string& data) const;

    // The bytes the ids stand for. Ids the vocabulary does not know add
    // nothing (and are entered with empty bytes).
    ByteString decode(const std::vector<TokenId>& tokens);

    // Lookup-or-insert: an unknown id is entered with an empty byte string.
    const ByteString& vocab_entry(TokenId id);

    const std::unordered_map<TokenId, ByteString>& vocab() const { return vocab_; }
    const std::unordered_map<std::uint8_t, TokenId>& byte_to_token() const { return byte_to_token_; }
    const std::vector<MergeRule>& merges() const { return merges_; }

private:
    // Appends learned rules and stores their tokens' bytes, all or nothing.
    void commit(const std::vector<MergeRule>& rules, std::vector<ByteString>& bytes);

    std::unordered_map<TokenId, ByteString> vocab_;
    std::unordered_map<std::uint8_t, TokenId> byte_to_token_;
    std::vector<MergeRule> merges_;
};

}  // namespace Tokfen
