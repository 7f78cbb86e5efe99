#include "tokenizer/import/hf_pre_tokenizer.hpp"

#include "tokenizer/import/split_pattern_translation.hpp"

namespace Tokfen::hf {

namespace {

// A Sequence's steps by their types, as messages name them: "[Split, ByteLevel]".
std::string listed_types(const JsonReader& reader, const Json& steps, const std::string& path) {
    std::string list = "[";
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (k > 0) list += ", ";
        list += reader.type_of(steps[k], path + "[" + std::to_string(k) + "]");
    }
    return list + "]";
}

const Json& sequence_steps(const JsonReader& reader, const Json& sequence, const char* key, const std::string& path) {
    const Json& steps = reader.required(sequence, key, path + "." + key);
    if (!steps.is_array()) reader.refuse(path + "." + key + " is not an array");
    return steps;
}

// ByteLevel's own cutting. Its regex,
//   's|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+
// cuts every text as GPT-2's pattern in tiktoken does (the gpt2 rule),
//   '(?:[sdmt]|ll|ve|re)| ?\p{L}++| ?\p{N}++| ?[^\s\p{L}\p{N}]++|\s++$|\s+(?!\S)|\s
// - The contractions are the same seven, and no two can match at one place
//   (the letter after the apostrophe tells them apart), so their order is
//   of no account.
// - A possessive run and a greedy one end alike where nothing follows them
//   in their alternative: the greedy one is never made to give back.
// - Whitespace, from a place where no earlier alternative matches, in a run
//   of n characters ending at q: if q is the end of the text, both take the
//   whole run (\s++$ there, \s+(?!\S) here). Otherwise the character at q is
//   no space: with n >= 2 both take the run but its last character
//   (\s+(?!\S) backs off one), and with n = 1 both take the one (\s, \s+).
//   ($ could also match before a final newline, but a possessive run has
//   taken that newline already.)
// - Every other character starts a match of an earlier alternative, the
//   same in both.
// \s is the same set in both engines (Oniguruma's: \t to \r, U+0085 and the
// separators; Rust's White_Space), as are \p{L} and \p{N} up to the Unicode
// versions of their tables. The regex covers every character, so its pieces
// leave no stretch unmatched (which Split and RegexPattern would cut apart
// differently).
TextCutting byte_level_alone(const JsonReader& reader, const Json& step, const std::string& path) {
    TextCutting cutting;
    cutting.add_prefix_space = reader.boolean(step, "add_prefix_space", path + ".add_prefix_space", std::nullopt);
    // Without its regex, ByteLevel leaves each text whole.
    const bool use_regex = reader.boolean(step, "use_regex", path + ".use_regex", true);
    cutting.split_rule = SplitRule{use_regex ? WordRule::gpt2 : WordRule::delimiters, {}};
    return cutting;
}

SplitRule split_step(const JsonReader& reader, const Json& step, const std::string& path) {
    const std::string& behavior = reader.string(step, "behavior", path + ".behavior");
    if (behavior != "Isolated") {
        reader.refuse(path + ".behavior is " + shown(behavior) + ": Tokfen keeps each match as a piece of its own "
                                                                  "(Isolated) and no other way");
    }
    if (reader.boolean(step, "invert", path + ".invert", false)) {
        reader.refuse(path + ".invert is true: Tokfen cuts texts at a pattern's matches, not between them");
    }
    const Json& pattern = reader.object(reader.required(step, "pattern", path + ".pattern"), path + ".pattern");
    if (pattern.size() == 1 && pattern.contains("Regex")) {
        return SplitRule{WordRule::pattern,
                         pcre2_split_regex(reader.string(pattern, "Regex", path + ".pattern.Regex"), reader.source())};
    }
    if (pattern.size() == 1 && pattern.contains("String")) {
        return SplitRule{WordRule::pattern,
                         pcre2_split_string(reader.string(pattern, "String", path + ".pattern.String"), reader.source())};
    }
    reader.refuse(path + ".pattern is neither {\"Regex\": ...} nor {\"String\": ...}");
}

}  // namespace

void check_normalizer(const JsonReader& reader, const Json& tokenizer) {
    const Json* normalizer = JsonReader::member(tokenizer, "normalizer");
    if (normalizer == nullptr) return;
    const std::string& type = reader.type_of(*normalizer, "normalizer");
    if (type == "Sequence") {
        const Json& steps = sequence_steps(reader, *normalizer, "normalizers", "normalizer");
        if (steps.empty()) return;
        reader.refuse("the normalizer Sequence" + listed_types(reader, steps, "normalizer.normalizers") +
                      " changes texts before they are encoded, which Tokfen does not do");
    }
    reader.refuse("the normalizer " + type + " changes texts before they are encoded, which Tokfen does not do");
}

TextCutting read_pre_tokenizer(const JsonReader& reader, const Json& tokenizer) {
    const Json* pre_tokenizer = JsonReader::member(tokenizer, "pre_tokenizer");
    if (pre_tokenizer == nullptr) {
        reader.refuse("pre_tokenizer is null: without ByteLevel a vocabulary is not byte-level");
    }
    const std::string& type = reader.type_of(*pre_tokenizer, "pre_tokenizer");
    if (type == "ByteLevel") return byte_level_alone(reader, *pre_tokenizer, "pre_tokenizer");
    const std::string supported =
        ": Tokfen imports ByteLevel alone, or a Split (Isolated) then ByteLevel without its regex";
    if (type != "Sequence") reader.refuse("the pre-tokenizer " + type + " is not supported" + supported);

    const std::string path = "pre_tokenizer.pretokenizers";
    const Json& steps = sequence_steps(reader, *pre_tokenizer, "pretokenizers", "pre_tokenizer");
    const std::string listed = listed_types(reader, steps, path);
    if (steps.size() == 1 && reader.type_of(steps[0], path + "[0]") == "ByteLevel") {
        return byte_level_alone(reader, steps[0], path + "[0]");
    }
    if (steps.size() != 2 || reader.type_of(steps[0], path + "[0]") != "Split" ||
        reader.type_of(steps[1], path + "[1]") != "ByteLevel") {
        reader.refuse("the pre-tokenizer Sequence" + listed + " is not supported" + supported);
    }
    const std::string byte_level = path + "[1]";
    if (reader.boolean(steps[1], "use_regex", byte_level + ".use_regex", true)) {
        reader.refuse(byte_level + ".use_regex is true: a ByteLevel after a Split would cut the pieces again");
    }
    if (reader.boolean(steps[1], "add_prefix_space", byte_level + ".add_prefix_space", std::nullopt)) {
        reader.refuse(byte_level + ".add_prefix_space is true after a Split: each piece would get a space");
    }
    return TextCutting{split_step(reader, steps[0], path + "[0]"), false};
}

}  // namespace Tokfen::hf
