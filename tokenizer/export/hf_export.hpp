#pragma once

#include <string>

#include "tokenizer/byte_pair_encoder.hpp"

namespace Tokfen {

// The model as a tokenizer.json that Hugging Face's tokenizers
// (Tokenizer.from_file) and transformers (PreTrainedTokenizerFast) load:
// the split pattern (Split, Isolated) then the byte-level alphabet
// (ByteLevel without its own regex), a BPE model whose vocabulary maps each
// learned token's bytes, in that alphabet, to the model's id and whose
// merges are the rules in order (BPE joins by merge rank, which is rule
// order; ignore_merges off, so a piece that is a token is not taken whole),
// the ByteLevel decoder, and the special tokens as added tokens. Throws
// Error (not_exportable, "hf") when the peer cannot give the model's ids
// exactly (see check_exportable and export_pattern); Cancelled when
// `cancel` stops it.
std::string hf_tokenizer_json(const BytePairEncoder& encoder, Cancellation& cancel = Cancellation::none());

}  // namespace Tokfen
