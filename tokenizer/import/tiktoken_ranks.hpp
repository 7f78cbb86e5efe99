#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tokenizer/import/imported_vocabulary.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen {

// The tokens of a tiktoken rank file's contents: one line per token, its
// bytes in base64, a space and its rank, as tiktoken's load_tiktoken_bpe
// reads them. Throws Error (invalid_vocabulary, naming `source` and the line)
// for a line that is not one, a rank out of range, or bytes or a rank given
// twice.
std::vector<std::pair<ByteString, TokenId>> read_tiktoken_ranks(std::string_view contents, const std::string& source);

// A tiktoken vocabulary: `ranks` (each token's bytes and rank, which is its
// id), texts cut by `split_rule`, and `special_tokens` with their ids.
// Throws Error (invalid_vocabulary) when a special token's id or bytes are
// also a token's.
ImportedVocabulary tiktoken_vocabulary(std::vector<std::pair<ByteString, TokenId>> ranks, SplitRule split_rule,
                                       std::vector<std::pair<ByteString, TokenId>> special_tokens, std::string source);

// The same read from the rank file `path`. Throws Error (file) when it cannot
// be read.
ImportedVocabulary read_tiktoken_file(const std::string& path, SplitRule split_rule,
                                      std::vector<std::pair<ByteString, TokenId>> special_tokens);

}  // namespace Tokfen
