#pragma once

#include "tokenizer/import/hf_json.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen::hf {

// How a tokenizer.json cuts texts before its model sees them.
struct TextCutting {
    SplitRule split_rule;
    bool add_prefix_space = false;
};

// The normalizer must do nothing: null, or a Sequence of none. Any other is
// refused, naming its type.
void check_normalizer(const JsonReader& reader, const Json& tokenizer);

// The pre-tokenizer: ByteLevel alone, or Sequence[Split(pattern, Isolated),
// ByteLevel(use_regex false)]; anything else is refused, naming it.
TextCutting read_pre_tokenizer(const JsonReader& reader, const Json& tokenizer);

}  // namespace Tokfen::hf
