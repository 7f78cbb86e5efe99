#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tokenizer/words/cut_bytes.hpp"
#include "tokenizer/words/word_counts.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen {

// The bytes that always form one-byte words of their own.
inline constexpr std::array<std::uint8_t, 30> word_delimiters{
    '\n', '!', '"', '#', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/',
    ':',  ';', '<', '=', '>', '?', '[',  '\\', ']', '^', '_', '`', '{', '}', '~'};

inline constexpr std::array<bool, 256> word_delimiter_table = [] {
    std::array<bool, 256> table{};
    for (std::uint8_t byte : word_delimiters) table[byte] = true;
    return table;
}();

inline bool is_word_delimiter(std::uint8_t byte) { return word_delimiter_table[byte]; }

// The length a UTF-8 sequence starting with `byte` announces, judged from
// that byte alone: 2, 3 or 4 for lead bytes, 1 for everything else.
constexpr int utf8_sequence_length(std::uint8_t byte) {
    if (byte >= 0xC0 && byte <= 0xDF) return 2;
    if (byte >= 0xE0 && byte <= 0xEF) return 3;
    if (byte >= 0xF0 && byte <= 0xF7) return 4;
    return 1;
}

// Whether the space at `text[at]` can split the text into parts counted on
// their own: no multi-byte lead byte among the three bytes before it can
// claim it. Whatever state the splitter is in there, the space then starts
// the next word, and the word before it is counted.
bool is_safe_cut(std::string_view text, std::size_t at);

// Counts the words of one whole text into `counts`, after the words already
// there: the text is cut as a file holding it alone would be.
void count_text(std::string_view text, WordCounts& counts, WordRule rule = WordRule::delimiters);

// Cuts a byte stream into words and counts them:
//  - a space or NUL byte ends the word before it and starts the next one;
//  - each delimiter byte is a word of its own, and the byte right after a run
//    of delimiters starts a new word whatever it is;
//  - a multi-byte UTF-8 lead byte takes the bytes it announces as one word
//    (a sequence cut off by the end of the stream keeps what there is).
// The stream may arrive in blocks of any size; the words are the same as for
// the whole text at once.
class WordSplitter {
public:
    explicit WordSplitter(WordCounts& counts) : counts_(counts) {}

    void feed(std::string_view block);

    // Counts the word still pending at the end of the stream.
    void finish();

    // For counting a text in parts: the part before a space that is a safe
    // cut (see is_safe_cut) ends with `finish_before_space`, and the part
    // from that space on starts with `start_after_space` and the bytes after
    // it. Together they count exactly the words of the whole text.
    void finish_before_space();
    void start_after_space();

private:
    enum class Mode { in_word, after_delimiter, in_multibyte };

    // Counts the pending word: the carried bytes plus block[begin, end).
    void count_pending(std::string_view block, std::size_t begin, std::size_t end) {
        if (carried_.empty()) {
            counts_.add(block.substr(begin, end - begin));
        } else {
            count_carried(block, begin, end);
        }
    }
    void count_carried(std::string_view block, std::size_t begin, std::size_t end);
    // Each walks the 64 bytes (or fewer, at the end) from `begin` that
    // `marks` describes, and returns where the pending word now starts.
    // The byte by byte walk takes any bytes; the other only plain ASCII
    // outside a multi-byte character, where a word is simply what lies
    // between two cuts or after a delimiter.
    std::size_t walk_bytes(std::string_view block, std::size_t begin, std::size_t end, std::uint64_t cuts,
                           std::size_t word_begin);
    std::size_t walk_ascii(std::string_view block, std::size_t begin, std::size_t end, const ByteMarks& marks,
                           std::size_t word_begin);

    WordCounts& counts_;
    Mode mode_ = Mode::in_word;
    int multibyte_left_ = 0;
    // Bytes of the pending word that arrived in earlier blocks.
    std::string carried_;
};

}  // namespace Tokfen
