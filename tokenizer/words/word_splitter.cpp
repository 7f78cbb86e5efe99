#include "tokenizer/words/word_splitter.hpp"

#include <algorithm>

#include "tokenizer/words/unicode_word_splitter.hpp"
#include "tokenizer/platform/bits.hpp"

namespace Tokfen {

namespace {

// Blocks are marked and walked in parts of this size, so the marks stay in
// the first-level cache next to the bytes they describe.
constexpr std::size_t part_size = std::size_t{1} << 14;

}  // namespace

void WordSplitter::count_carried(std::string_view block, std::size_t begin, std::size_t end) {
    carried_.append(block.data() + begin, end - begin);
    counts_.add(carried_);
    carried_.clear();
}

void WordSplitter::feed(std::string_view block) {
    std::size_t word_begin = 0;  // where the pending word's bytes in this block start
    std::array<ByteMarks, part_size / 64> marks;
    for (std::size_t part = 0; part < block.size(); part += part_size) {
        const std::size_t part_end = std::min(block.size(), part + part_size);
        mark_bytes(block.data() + part, part_end - part, marks.data());
        for (std::size_t begin = part; begin < part_end; begin += 64) {
            const std::size_t end = std::min(part_end, begin + 64);
            const ByteMarks& marked = marks[(begin - part) / 64];
            if (marked.high == 0 && mode_ != Mode::in_multibyte) {
                word_begin = walk_ascii(block, begin, end, marked, word_begin);
            } else {
                word_begin = walk_bytes(block, begin, end, marked.cuts, word_begin);
            }
        }
    }
    if (mode_ != Mode::after_delimiter) {
        carried_.append(block.data() + word_begin, block.size() - word_begin);
    }
}

std::size_t WordSplitter::walk_ascii(std::string_view block, std::size_t begin, std::size_t end,
                                     const ByteMarks& marks, std::size_t word_begin) {
    // A word ends at every cut byte and right after every delimiter.
    const std::uint64_t in_range = end - begin == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (end - begin)) - 1;
    std::uint64_t ends = (marks.cuts | (marks.delimiters << 1)) & in_range;
    // Whether the pending word was opened by a delimiter's end rather than
    // by a cut: then it is not counted while empty.
    bool opened = mode_ == Mode::after_delimiter;
    if (opened) word_begin = begin;
    while (ends != 0) {
        const std::size_t at = begin + lowest_set_bit(ends);
        ends &= ends - 1;
        if (at > word_begin) {
            count_pending(block, word_begin, at);
            opened = at > begin && ((marks.delimiters >> (at - 1 - begin)) & 1) != 0;
        } else if (!opened) {
            // At a cut the pending word is counted even when empty: at the
            // start of the text, or right after a multi-byte character.
            count_pending(block, word_begin, at);
        }
        word_begin = at;
    }
    if (((marks.delimiters >> (end - 1 - begin)) & 1) != 0) {
        // The last byte is a delimiter, whose end fell off the mask; it
        // is the pending word now.
        count_pending(block, word_begin, end);
        word_begin = end;
        opened = true;
    }
    mode_ = opened && word_begin == end ? Mode::after_delimiter : Mode::in_word;
    return word_begin;
}

std::size_t WordSplitter::walk_bytes(std::string_view block, std::size_t begin, std::size_t end,
                                     std::uint64_t cuts, std::size_t word_begin) {
    // The next cut byte at or after `at`, or `end` when there is none.
    const auto next_cut = [&](std::size_t at) {
        const std::uint64_t later = cuts & (~std::uint64_t{0} << (at - begin));
        return later == 0 ? end : begin + lowest_set_bit(later);
    };
    std::size_t at = begin;
    while (at < end) {
        switch (mode_) {
            case Mode::in_multibyte: {
                // The bytes a lead byte announces belong to it, whatever they are.
                const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(multibyte_left_), end - at);
                at += take;
                multibyte_left_ -= static_cast<int>(take);
                if (multibyte_left_ == 0) {
                    count_pending(block, word_begin, at);
                    word_begin = at;
                    mode_ = Mode::in_word;
                }
                break;
            }
            case Mode::after_delimiter: {
                const auto byte = static_cast<std::uint8_t>(block[at]);
                if (is_word_delimiter(byte)) {
                    counts_.add(block.substr(at, 1));
                } else {
                    // The first byte after a delimiter run opens a word without
                    // being cut itself, even a space or a lead byte.
                    word_begin = at;
                    mode_ = Mode::in_word;
                }
                ++at;
                break;
            }
            case Mode::in_word: {
                const std::size_t cut = next_cut(at);
                if (cut == end) {
                    at = end;
                    break;
                }
                const auto byte = static_cast<std::uint8_t>(block[cut]);
                // At a cut the pending word is counted even when empty: at the
                // start of the text, or right after a multi-byte character.
                count_pending(block, word_begin, cut);
                at = cut + 1;
                if (is_word_delimiter(byte)) {
                    counts_.add(block.substr(cut, 1));
                    mode_ = Mode::after_delimiter;
                } else {
                    word_begin = cut;  // a space or NUL opens the next word; a lead byte its character
                    if (byte != ' ' && byte != 0) {
                        multibyte_left_ = utf8_sequence_length(byte) - 1;
                        mode_ = Mode::in_multibyte;
                    }
                }
                break;
            }
        }
    }
    return word_begin;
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
