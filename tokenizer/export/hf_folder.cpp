/*
 * Turns an encoder into the three JSON texts of a transformers folder and puts them on disk.
 * Building and writing are separate steps: hf_folder_files makes all the texts in memory, and
 * save_hf_folder touches the disk only once that has succeeded. The roles pass through one shared
 * visitor, so the check, the config and the map agree on keys and order. A role is accepted only
 * if its text equals, byte for byte, a special token of the encoder.
 */
#include "tokenizer/export/hf_folder.hpp"

#include <cerrno>
#include <span>

#include <nlohmann/json.hpp>

#include "tokenizer/error.hpp"
#include "tokenizer/export/hf_export.hpp"
#include "tokenizer/platform/file.hpp"
#include "tokenizer/platform/files.hpp"

namespace Tokfen {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view end_of_text = "<|endoftext|>";

std::string text_of(const ByteString& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Compares by length and bytes, with no normalization or trimming, so a text that differs by one
// space or letter case is not found.
bool has_special_token(const BytePairEncoder& encoder, std::string_view text) {
    for (const SpecialToken& token : encoder.special_tokens()) {
        if (std::string_view(reinterpret_cast<const char*>(token.bytes.data()), token.bytes.size()) == text) return true;
    }
    return false;
}

// The roles in the order transformers lists them, with their keys.
template <typename Visit>
void for_each_role(const HfTokenRoles& roles, Visit&& visit) {
    // The JSON type keeps insertion order, so the order of these calls is also the order of the
    // keys in the written files.
    visit("bos_token", roles.bos);
    visit("eos_token", roles.eos);
    visit("unk_token", roles.unk);
    visit("pad_token", roles.pad);
}

// Adds a slash only where one is needed: "out" gives "out/tokenizer.json" and "out/" gives the
// same. An empty folder gives the bare name, not a path at the root.
std::string joined(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    return path;
}

// A view, not a copy: the string must outlive the span, so don't pass the result on from a
// temporary.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Only the end of text is ever filled in; the other roles stay empty until the caller sets them.
HfTokenRoles default_token_roles(const BytePairEncoder& encoder) {
    HfTokenRoles roles;
    if (has_special_token(encoder, end_of_text)) roles.eos = std::string(end_of_text);
    return roles;
}

HfFolderFiles hf_folder_files(const BytePairEncoder& encoder, const HfTokenRoles& roles, Cancellation& cancel) {
    // The roles are checked first: a refusal costs nothing to find.
    for_each_role(roles, [&](const char* key, const std::optional<std::string>& token) {
        if (token && !has_special_token(encoder, *token)) {
            throw Error(ErrorKind::invalid_argument,
                        std::string(key) + " '" + *token + "' is no special token of the model (add it with "
                        "add_special_tokens first)");
        }
    });
    HfFolderFiles files;
    files.tokenizer = hf_tokenizer_json(encoder, cancel);
    Json added_tokens_decoder = Json::object();
    for (const SpecialToken& token : encoder.special_tokens()) {
        // As transformers writes them: a special token matched as it is,
        // spaces around it left to the text.
        added_tokens_decoder[std::to_string(token.id)] = Json{{"content", text_of(token.bytes)},
                                                              {"lstrip", false},
                                                              {"normalized", false},
                                                              {"rstrip", false},
                                                              {"single_word", false},
                                                              {"special", true}};
    }
    // A role without a token is left out here, while the config below writes it as null.
    Json map = Json::object();
    for_each_role(roles, [&](const char* key, const std::optional<std::string>& token) {
        if (token) map[key] = *token;
    });
    Json config = Json{{"tokenizer_class", "PreTrainedTokenizerFast"},
                       {"added_tokens_decoder", std::move(added_tokens_decoder)},
                       // Byte-level BPE decodes to the text exactly: nothing
                       // to clean up around punctuation.
                       {"clean_up_tokenization_spaces", false}};
    for_each_role(roles, [&](const char* key, const std::optional<std::string>& token) {
        config[key] = token ? Json(*token) : Json(nullptr);
    });
    files.tokenizer_config = config.dump(2) + "\n";
    files.special_tokens_map = map.dump(2) + "\n";
    return files;
}

void save_hf_folder(const BytePairEncoder& encoder, const std::string& folder, const HfTokenRoles& roles,
                    Cancellation& cancel) {
    const HfFolderFiles files = hf_folder_files(encoder, roles, cancel);
    // Anything that is not a directory, a missing path included, goes to make_directory, whose
    // error number is then reported against the folder.
    if (platform::kind_of(folder) != platform::PathKind::directory) {
        const int error = platform::make_directory(folder);
        if (error != 0) fail_on_file(error, folder);
    }
    // The last point where cancelling takes effect: the three writes follow without a checkpoint,
    // so a cancellation cannot leave only some of them done.
    cancel.checkpoint();
    write_file_atomically(joined(folder, "tokenizer.json"), bytes_of(files.tokenizer));
    write_file_atomically(joined(folder, "tokenizer_config.json"), bytes_of(files.tokenizer_config));
    write_file_atomically(joined(folder, "special_tokens_map.json"), bytes_of(files.special_tokens_map));
}

}  // namespace Tokfen
