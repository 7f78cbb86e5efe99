#pragma once

#include <string>
#include <string_view>

#include "tokenizer/import/imported_vocabulary.hpp"

namespace Tokfen {

// The vocabulary of a Hugging Face tokenizer.json whose model is byte-level
// BPE: its vocabulary and merges, its pre-tokenizer (ByteLevel, with or
// without its regex and add_prefix_space, alone or after a Split by a regex),
// its ignore_merges flag and its added tokens (as special tokens). Throws
// Error (invalid_vocabulary, naming `source` and the part) for anything
// else: another kind of model, pre-tokenizer or normalizer, or a file that
// is not such JSON.
ImportedVocabulary read_hf_tokenizer(std::string_view json, const std::string& source);

// The same read from the file `path`. Throws Error (file) when it cannot be read.
ImportedVocabulary read_hf_tokenizer_file(const std::string& path);

}  // namespace Tokfen
