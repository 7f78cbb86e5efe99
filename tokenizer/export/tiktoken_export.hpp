#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tokenizer/byte_pair_encoder.hpp"

namespace Tokfen {

// What a tiktoken.Encoding is built from: the split pattern (pat_str), the
// mergeable ranks (each learned token's bytes, ranked by the model's id,
// in id order) and the special tokens.
struct TiktokenEncoding {
    std::string pattern;
    std::vector<std::pair<ByteString, TokenId>> mergeable_ranks;
    std::vector<SpecialToken> special_tokens;
};

// Throws Error (not_exportable, "tiktoken") when tiktoken cannot give the
// model's ids exactly (see check_exportable and export_pattern); Cancelled
// when `cancel` stops it, as are the rank file's writers.
TiktokenEncoding tiktoken_encoding(const BytePairEncoder& encoder, Cancellation& cancel = Cancellation::none());

// The ranks as tiktoken.load.load_tiktoken_bpe reads them: a line per
// learned token in id order, the base64 of its bytes, a space and its id.
// The special tokens and the pattern are not part of that file. Throws as
// tiktoken_encoding.
std::string tiktoken_rank_file(const BytePairEncoder& encoder);
std::string tiktoken_rank_file(const TiktokenEncoding& encoding, Cancellation& cancel = Cancellation::none());

// What the rank file leaves out, as JSON: {"pat_str": ..., "special_tokens":
// {text: id, ...}}, the other arguments of tiktoken.Encoding.
std::string tiktoken_settings_json(const TiktokenEncoding& encoding);

// Standard base64 with padding.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace Tokfen
