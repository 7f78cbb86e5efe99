#include "tokenizer/word_splitter.hpp"

#include "tokenizer/unicode_word_splitter.hpp"

namespace Tokfen {

namespace {

constexpr std::array<bool, 256> make_delimiter_table() {
    std::array<bool, 256> table{};
    for (std::uint8_t byte : word_delimiters) {
        table[byte] = true;
    }
    return table;
}

constexpr std::array<bool, 256> delimiter_table = make_delimiter_table();

}  // namespace

bool is_word_delimiter(std::uint8_t byte) { return delimiter_table[byte]; }

int utf8_sequence_length(std::uint8_t byte) {
    if (byte >= 0xC0 && byte <= 0xDF) return 2;
    if (byte >= 0xE0 && byte <= 0xEF) return 3;
    if (byte >= 0xF0 && byte <= 0xF7) return 4;
    return 1;
}

void WordSplitter::count_pending(std::string_view block, std::size_t begin, std::size_t end) {
    if (carried_.empty()) {
        counts_.add(block.substr(begin, end - begin));
        return;
    }
    carried_.append(block.data() + begin, end - begin);
    counts_.add(carried_);
    carried_.clear();
}

void WordSplitter::feed(std::string_view block) {
    const std::size_t n = block.size();
    std::size_t word_begin = 0;  // where the pending word's bytes in this block start
    for (std::size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<std::uint8_t>(block[i]);
        switch (mode_) {
            case Mode::in_multibyte:
                if (--multibyte_left_ == 0) {
                    count_pending(block, word_begin, i + 1);
                    word_begin = i + 1;
                    mode_ = Mode::in_word;
                }
                break;
            case Mode::after_delimiter:
                if (is_word_delimiter(byte)) {
                    counts_.add(block.substr(i, 1));
                } else {
                    // The first byte after a delimiter run opens a word without
                    // being cut itself, even a space or a lead byte.
                    word_begin = i;
                    mode_ = Mode::in_word;
                }
                break;
            case Mode::in_word: {
                const int length = utf8_sequence_length(byte);
                // At a cut the pending word is counted even when empty: at the
                // start of the text, or right after a multi-byte character.
                if (length >= 2) {
                    count_pending(block, word_begin, i);
                    word_begin = i;
                    multibyte_left_ = length - 1;
                    mode_ = Mode::in_multibyte;
                } else if (byte == ' ' || byte == 0) {
                    count_pending(block, word_begin, i);
                    word_begin = i;
                } else if (is_word_delimiter(byte)) {
                    count_pending(block, word_begin, i);
                    counts_.add(block.substr(i, 1));
                    mode_ = Mode::after_delimiter;
                }
                break;
            }
        }
    }
    if (mode_ != Mode::after_delimiter) {
        carried_.append(block.data() + word_begin, n - word_begin);
    }
}

void count_text(std::string_view text, WordCounts& counts, WordRule rule) {
    if (rule == WordRule::unicode) {
        UnicodeWordSplitter splitter(counts);
        splitter.feed(text);
        splitter.finish();
        return;
    }
    WordSplitter splitter(counts);
    splitter.feed(text);
    splitter.finish();
}

std::optional<WordRule> word_rule_named(std::string_view name) {
    if (name == "delimiters") return WordRule::delimiters;
    if (name == "unicode") return WordRule::unicode;
    return std::nullopt;
}

bool is_safe_cut(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != ' ') return false;
    for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
        const int claimed = utf8_sequence_length(static_cast<std::uint8_t>(text[at - back]));
        if (claimed > static_cast<int>(back)) return false;
    }
    return true;
}

void WordSplitter::finish_before_space() {
    // Here the space would cut: the pending word is counted even when empty
    // (right after a multi-byte character), while after a delimiter run the
    // space just opens the next word.
    if (mode_ == Mode::in_word) counts_.add(carried_);
    carried_.clear();
    mode_ = Mode::in_word;
    multibyte_left_ = 0;
}

void WordSplitter::start_after_space() {
    carried_.assign(1, ' ');
    mode_ = Mode::in_word;
    multibyte_left_ = 0;
}

void WordSplitter::finish() {
    // The end of the text cuts like a NUL byte, except that nothing follows
    // it: an empty pending word is not counted there, and a delimiter run
    // leaves no word open.
    if (mode_ == Mode::in_multibyte || (mode_ == Mode::in_word && !carried_.empty())) {
        counts_.add(carried_);
    }
    carried_.clear();
    mode_ = Mode::in_word;
    multibyte_left_ = 0;
}

}  // namespace Tokfen
