#pragma once

#include <utility>
#include <vector>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/import/hf_json.hpp"
#include "tokenizer/import/hf_model.hpp"

namespace Tokfen::hf {

struct AddedTokens {
    // Each added token's bytes (its content in UTF-8) and id.
    std::vector<std::pair<ByteString, TokenId>> tokens;
    // For each entry of the model's vocabulary, whether an added token has its text.
    std::vector<bool> vocab_entry_added;
};

// The added_tokens, special or not: tokenizers matches all of them in a
// text before its pre-tokenizer cuts it, as Tokfen matches special tokens.
// Each must have the id tokenizers gives it (the vocabulary's for a text it
// has, the next free one past it for another) and none may strip spaces
// around it or match only whole words, which Tokfen does not do.
AddedTokens read_added_tokens(const JsonReader& reader, const Json& tokenizer, const ModelVocabulary& vocabulary,
                              Cancellation& cancel);

}  // namespace Tokfen::hf
