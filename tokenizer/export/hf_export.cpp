#include "tokenizer/export/hf_export.hpp"

#include <nlohmann/json.hpp>

#include "tokenizer/export/export_checks.hpp"
#include "tokenizer/export/export_pattern.hpp"
#include "tokenizer/vocabulary/byte_level_alphabet.hpp"

namespace Tokfen {

namespace {

using Json = nlohmann::ordered_json;

Json byte_level_step() {
    return Json{{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", false}, {"use_regex", false}};
}

}  // namespace

std::string hf_tokenizer_json(const BytePairEncoder& encoder, Cancellation& cancel) {
    check_exportable(encoder, ExportFormat::hf);
    const std::string pattern = export_pattern(encoder, ExportFormat::hf);
    const Vocabulary& vocabulary = encoder.vocabulary();

    std::vector<std::string> texts(vocabulary.size());
    Json vocab = Json::object();
    for (std::size_t token = 0; token < vocabulary.size(); ++token) {
        cancel.checkpoint();
        texts[token] = byte_level_text(vocabulary.bytes_of(static_cast<TokenId>(token)));
        vocab[texts[token]] = encoder.id_of_token(static_cast<TokenId>(token));
    }
    // "left right": the alphabet has no space, so every version of the
    // library splits these alike.
    Json merges = Json::array();
    for (const MergeRule& rule : encoder.merges()) {
        cancel.checkpoint();
        const std::string& left = texts[static_cast<std::size_t>(rule.left)];
        merges.push_back(left + " " + texts[static_cast<std::size_t>(rule.right)]);
    }
    // Each special token is in the vocabulary too, under its text: Hugging
    // Face gives an added token the id the model has for its text, and
    // otherwise the next id past all others, which a token added between
    // rules does not have. BPE never makes it: its pieces are written in the
    // byte-level alphabet, which the checks keep out of special tokens.
    for (const SpecialToken& special : encoder.special_tokens()) {
        vocab[std::string(special.bytes.begin(), special.bytes.end())] = special.id;
    }
    Json added_tokens = Json::array();
    for (const SpecialToken& special : encoder.special_tokens()) {
        added_tokens.push_back(Json{{"id", special.id},
                                    {"content", std::string(special.bytes.begin(), special.bytes.end())},
                                    {"single_word", false},
                                    {"lstrip", false},
                                    {"rstrip", false},
                                    {"normalized", false},
                                    {"special", true}});
    }
    const Json split = {{"type", "Split"},
                        {"pattern", {{"Regex", pattern}}},
                        {"behavior", "Isolated"},
                        {"invert", false}};
    const Json tokenizer = {
        {"version", "1.0"},
        {"truncation", nullptr},
        {"padding", nullptr},
        {"added_tokens", added_tokens},
        {"normalizer", nullptr},
        {"pre_tokenizer", {{"type", "Sequence"}, {"pretokenizers", Json::array({split, byte_level_step()})}}},
        {"post_processor", nullptr},
        {"decoder", byte_level_step()},
        {"model",
         {{"type", "BPE"},
          {"dropout", nullptr},
          {"unk_token", nullptr},
          {"continuing_subword_prefix", nullptr},
          {"end_of_word_suffix", nullptr},
          {"fuse_unk", false},
          {"byte_fallback", false},
          {"ignore_merges", false},
          {"vocab", vocab},
          {"merges", merges}}},
    };
    return tokenizer.dump(2) + "\n";
}

}  // namespace Tokfen
