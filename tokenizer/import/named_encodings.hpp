#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tokenizer/types.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen {

struct NamedSpecialToken {
    std::string_view text;
    TokenId id;
};

// A vocabulary OpenAI publishes as a tiktoken rank file, with the public
// facts that the file does not hold: how texts are cut, its special tokens,
// where tiktoken's cache keeps the file, and the checksum every copy must
// have.
struct NamedEncoding {
    std::string_view name;
    // The published file's name, as packages and folders hold it.
    std::string_view rank_file;
    // The name tiktoken's cache gives the file: the SHA-1 of its URL.
    std::string_view cache_name;
    // The SHA-256 of the file's contents.
    std::string_view sha256;
    WordRule word_rule;
    std::span<const NamedSpecialToken> special_tokens;
    // Ids from reserved_from to reserved_to (inclusive) not among
    // special_tokens are "<|reserved_ID|>" special tokens; none when 0.
    TokenId reserved_from = 0;
    TokenId reserved_to = 0;
};

// Every named encoding, in the order messages list them.
std::span<const NamedEncoding> named_encodings();

// The encoding called `name`, or nullptr.
const NamedEncoding* named_encoding(std::string_view name);

// The names, as messages list them: "'gpt2', 'r50k_base', ... or 'o200k_harmony'".
std::string named_encoding_names();

// The encoding's special tokens and their ids, in id order.
std::vector<std::pair<ByteString, TokenId>> special_tokens_of(const NamedEncoding& encoding);

}  // namespace Tokfen
