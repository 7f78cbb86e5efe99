#pragma once

#include <string>
#include <string_view>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/export/export_format.hpp"

namespace Tokfen {

// The split pattern the peer of `format` is given for `encoder`: run by the
// peer's engine, it cuts every (valid UTF-8) text into pieces whose
// encodings, each on its own, join to the ids Tokfen's encode gives.
//  - delimiters (whole-text) models: whole_text_pattern;
//  - unicode: unicode_rule_pattern;
//  - gpt2, cl100k, o200k: tiktoken's own string for tiktoken, the same read
//    as Oniguruma must read it for hf (see oniguruma_pattern);
//  - pattern: the caller's expression, every character no match covers made
//    a piece of its own (as Tokfen's splitter makes it), once checked.
// Throws Error (not_exportable, naming the format) when no pattern the peer
// reads is known to cut as Tokfen does, saying why.
std::string export_pattern(const BytePairEncoder& encoder, ExportFormat format);

// For a model that encodes each text whole: pieces that end exactly where a
// cut is safe (no learned token holds the byte pair there, so no rule acts
// across it; see encoding.cpp), as far as a pattern over characters can
// tell. Between two ASCII characters the cut is judged by their bytes;
// around other characters by every byte they may end or start with, which
// only ever cuts less, and a text cut less still encodes the same.
std::string whole_text_pattern(const BytePairEncoder& encoder);

// The Unicode word rule (unicode_word_splitter.hpp) as a regular expression
// that PCRE2, tiktoken's engine and Oniguruma read alike.
std::string unicode_rule_pattern();

// A pattern written for PCRE2 (or tiktoken) rewritten so that Oniguruma,
// the engine of Hugging Face's tokenizers, cuts texts the same way. Throws
// Error (not_exportable, "hf") for what it cannot prove the same: a
// possessive repetition `{n,m}+` (Oniguruma's `{n,m}` repeated by `+`)
// anywhere but at the very end of its alternative, `^` or `$` (ends of lines
// to Oniguruma) except `$` right after `\s++`, a nested class, the flags s
// and m (spelled the other way round there), `\h` (a hex digit there).
std::string oniguruma_pattern(std::string_view pattern);

}  // namespace Tokfen
