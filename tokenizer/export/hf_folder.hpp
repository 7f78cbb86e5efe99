#pragma once

#include <optional>
#include <string>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"

namespace Tokfen {

// Which special tokens of a model transformers is told play which part:
// each the text of one of the model's special tokens, or none.
struct HfTokenRoles {
    std::optional<std::string> eos;
    std::optional<std::string> bos;
    std::optional<std::string> pad;
    std::optional<std::string> unk;
};

// The roles a folder gets unless the caller says otherwise: the end of text
// is "<|endoftext|>" when the model has that special token.
HfTokenRoles default_token_roles(const BytePairEncoder& encoder);

// The three files of a transformers folder, as their JSON texts.
struct HfFolderFiles {
    std::string tokenizer;           // tokenizer.json (see hf_tokenizer_json)
    std::string tokenizer_config;    // tokenizer_config.json
    std::string special_tokens_map;  // special_tokens_map.json
};

// The files that make `encoder` loadable by transformers'
// AutoTokenizer.from_pretrained(folder) and PreTrainedTokenizerFast, offline,
// giving the model's ids: tokenizer.json, a tokenizer_config.json naming
// PreTrainedTokenizerFast and listing the special tokens (added_tokens_decoder)
// and their roles, and the same roles in special_tokens_map.json. Throws
// Error: not_exportable as hf_tokenizer_json does; invalid_argument when a
// role names a token that is no special token of the model.
HfFolderFiles hf_folder_files(const BytePairEncoder& encoder, const HfTokenRoles& roles,
                              Cancellation& cancel = Cancellation::none());

// The same written into the folder `folder`, which is created if missing
// (its parent must exist); each file replaced only once whole, and none
// written when the model or a role is refused. Throws Error as
// hf_folder_files does, or of kind file.
void save_hf_folder(const BytePairEncoder& encoder, const std::string& folder, const HfTokenRoles& roles,
                    Cancellation& cancel = Cancellation::none());

}  // namespace Tokfen
