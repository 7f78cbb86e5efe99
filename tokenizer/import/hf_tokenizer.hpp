#pragma once

#include <string>
#include <string_view>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/import/imported_vocabulary.hpp"

namespace Tokfen {

// The vocabulary of a Hugging Face tokenizer.json whose model is byte-level
// BPE, such that encoding gives the ids tokenizers' encode(text,
// add_special_tokens=False) gives: its vocabulary (each text read back into
// bytes through GPT-2's byte-level alphabet) and merges (merge_list
// ranking), its pre-tokenizer (ByteLevel, with or without its regex and
// add_prefix_space, alone or after one Split(pattern, Isolated), whose
// pattern is rewritten for PCRE2: see split_pattern_translation.hpp), its
// ignore_merges flag (whole_piece_first) and its added tokens, special or
// not, as special tokens. The post-processor, truncation and padding are not
// applied. Throws Error (invalid_vocabulary, naming `source` and the part by
// its path in the document) for anything else: another kind of model,
// pre-tokenizer or normalizer, an option that would change how BPE encodes
// (dropout, subword affixes), added tokens that strip spaces or ids other
// than tokenizers gives them, a vocabulary lacking a byte, merges of tokens
// it does not have or given twice, or a text that is no JSON.
ImportedVocabulary read_hf_tokenizer(std::string_view json, const std::string& source);

// The same read from the file `path`, its source "Hugging Face tokenizer
// <path>". Throws Error (file) when it cannot be read, Cancelled when
// `cancel` stops the reading.
ImportedVocabulary read_hf_tokenizer_file(const std::string& path, Cancellation& cancel = Cancellation::none());

}  // namespace Tokfen
