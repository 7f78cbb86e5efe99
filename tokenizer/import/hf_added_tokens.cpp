#include "tokenizer/import/hf_added_tokens.hpp"

#include <algorithm>

#include "tokenizer/import/overlapping_texts.hpp"
#include "tokenizer/vocabulary/byte_level_alphabet.hpp"

namespace Tokfen::hf {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// tokenizers matches the added tokens marked `normalized` in a second pass,
// in what the first (of the others) left, where Tokfen matches all of them
// in one: where a token, of either kind, can start first, and the longer of
// two starting together. The two agree as long as no token of one kind can
// overlap one of the other in a text; then neither kind ever takes the place
// of a match of the other.
void check_one_pass_agrees(const JsonReader& reader, const std::vector<std::string_view>& normalized,
                           const std::vector<std::string_view>& others, Cancellation& cancel) {
    if (const auto pair = overlapping_texts(others, normalized, cancel)) {
        reader.refuse("the added tokens " + shown(others[pair->first]) + " (normalized false) and " +
                      shown(normalized[pair->second]) +
                      " (normalized true) can overlap in a text: tokenizers matches the first kind "
                      "before the second, Tokfen all of them at once");
    }
}

}  // namespace

AddedTokens read_added_tokens(const JsonReader& reader, const Json& tokenizer, const ModelVocabulary& vocabulary,
                              Cancellation& cancel) {
    AddedTokens added;
    added.vocab_entry_added.assign(vocabulary.entries.size(), false);
    const Json* list = JsonReader::member(tokenizer, "added_tokens");
    if (list == nullptr) return added;
    if (!list->is_array()) reader.refuse("added_tokens is not an array");

    const auto vocab_size = static_cast<std::int64_t>(vocabulary.entries.size());
    std::int64_t largest_given = -1;  // of the ids given so far, vocabulary's included
    ByteStringTable listed(list->size());
    std::vector<std::string_view> normalized, others;
    for (std::size_t k = 0; k < list->size(); ++k) {
        if (k % 1024 == 0) cancel.checkpoint();
        const std::string path = "added_tokens[" + std::to_string(k) + "]";
        const Json& token = reader.object((*list)[k], path);
        const std::string& content = reader.string(token, "content", path + ".content");
        if (content.empty()) reader.refuse(path + ".content is empty");
        const std::string name = "the added token " + shown(content);
        const TokenId id = reader.id(reader.required(token, "id", path + ".id"), path + ".id");
        for (const char* flag : {"lstrip", "rstrip", "single_word"}) {
            if (reader.boolean(token, flag, path + "." + flag, false)) {
                reader.refuse(name + " has " + flag + " true: Tokfen matches special tokens as they are written, "
                                     "never taking the spaces around them or only whole words");
            }
        }
        (reader.boolean(token, "normalized", path + ".normalized", false) ? normalized : others).push_back(content);
        if (listed.insert(content, static_cast<std::uint32_t>(k)) != ByteStringTable::absent) {
            reader.refuse(name + " is listed twice in added_tokens");
        }

        // The id tokenizers gives it, whatever the file says: the
        // vocabulary's for a text it has, else the next past the vocabulary's
        // size and every id given before.
        const VocabEntry* entry = vocabulary.find(content);
        std::int64_t expected = vocab_size;
        if (entry != nullptr) {
            expected = entry->id;
            added.vocab_entry_added[static_cast<std::size_t>(entry - vocabulary.entries.data())] = true;
        } else if (largest_given >= vocab_size) {
            expected = largest_given + 1;
        }
        if (id != expected) {
            reader.refuse(name + " has the id " + std::to_string(id) + " in added_tokens, but tokenizers gives it " +
                          std::to_string(expected) +
                          (entry != nullptr ? " (its id in model.vocab)"
                                            : " (the next id past model.vocab and the added tokens before it)"));
        }
        if (entry == nullptr) {
            if (const VocabEntry* holder = vocabulary.with_id(id)) {
                reader.refuse(name + " has the id " + std::to_string(id) + ", which model.vocab gives to " +
                              shown(holder->text));
            }
            // As bytes, it must not be a token it is not.
            if (const VocabEntry* same = vocabulary.find(byte_level_text(bytes_of(content)))) {
                reader.refuse(name + " has the bytes of the model.vocab entry " + shown(same->text) + " (id " +
                              std::to_string(same->id) + ") but the id " + std::to_string(id));
            }
        }
        largest_given = std::max<std::int64_t>(largest_given, expected);
        added.tokens.emplace_back(ByteString(content.begin(), content.end()), id);
    }
    check_one_pass_agrees(reader, normalized, others, cancel);
    return added;
}

}  // namespace Tokfen::hf
