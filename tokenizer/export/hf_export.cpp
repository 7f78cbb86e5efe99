#include "tokenizer/export/hf_export.hpp"

#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tokenizer/error.hpp"

#include "tokenizer/export/export_checks.hpp"
#include "tokenizer/export/export_pattern.hpp"
#include "tokenizer/vocabulary/byte_level_alphabet.hpp"

namespace Tokfen {

namespace {

using Json = nlohmann::ordered_json;

Json byte_level_step() {
    return Json{{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", false}, {"use_regex", false}};
}

// The vocabulary as a JSON object in id order. ordered_json looks every key
// up by walking the ones before it, so filling it key by key is quadratic
// in the vocabulary; the entries are gathered into its underlying list
// instead, the keys checked against each other through a hash set.
class VocabularyObject {
public:
    explicit VocabularyObject(std::size_t entries) {
        entries_.reserve(entries);  // no reallocation: the set's views stay valid
        keys_.reserve(entries);
    }

    void add(std::string key, TokenId id) {
        if (entries_.size() == entries_.capacity()) throw std::logic_error("more vocabulary entries than reserved");
        entries_.emplace_back(std::move(key), id);
        if (!keys_.insert(entries_.back().first).second) {
            // The checks keep learned tokens and special tokens apart; this
            // is their failure, not the model's.
            throw Error(ErrorKind::not_exportable,
                        fmt::format("two vocabulary entries are written \"{}\"", entries_.back().first), "hf");
        }
    }

    Json take() && { return Json(std::move(entries_)); }

private:
    Json::object_t entries_;
    std::unordered_set<std::string_view> keys_;
};

}  // namespace

std::string hf_tokenizer_json(const BytePairEncoder& encoder, Cancellation& cancel) {
    check_exportable(encoder, ExportFormat::hf, cancel);
    const std::string pattern = export_pattern(encoder, ExportFormat::hf);
    const Vocabulary& vocabulary = encoder.vocabulary();

    std::vector<std::string> texts(vocabulary.size());
    VocabularyObject vocab(vocabulary.size() + encoder.special_tokens().size());
    for (std::size_t token = 0; token < vocabulary.size(); ++token) {
        cancel.checkpoint();
        texts[token] = byte_level_text(vocabulary.bytes_of(static_cast<TokenId>(token)));
        vocab.add(texts[token], encoder.id_of_token(static_cast<TokenId>(token)));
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
        vocab.add(std::string(special.bytes.begin(), special.bytes.end()), special.id);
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
        {"added_tokens", std::move(added_tokens)},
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
          {"vocab", std::move(vocab).take()},
          {"merges", std::move(merges)}}},
    };
    cancel.checkpoint();
    return tokenizer.dump(2) + "\n";
}

}  // namespace Tokfen
