#include "tokenizer/words/unicode_word_splitter.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <utf8proc.h>

namespace Tokfen {

namespace {

enum class CharClass : std::uint8_t { word, number, other, space, invalid };

struct Char {
    CharClass kind;
    std::size_t length;  // 0: the character is cut off by the end of the bytes at hand
};

CharClass class_of_code_point(std::int32_t code_point) {
    switch (utf8proc_category(code_point)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ME:
            return CharClass::word;
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return CharClass::number;
        case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return CharClass::space;
        default:
            // The whitespace among the control characters.
            if ((code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x85) return CharClass::space;
            return CharClass::other;
    }
}

// ASCII is most of most text: its classes are looked up once, from utf8proc.
const std::array<CharClass, 128>& ascii_classes() {
    static const std::array<CharClass, 128> classes = [] {
        std::array<CharClass, 128> table{};
        for (std::int32_t c = 0; c < 128; ++c) table[static_cast<std::size_t>(c)] = class_of_code_point(c);
        return table;
    }();
    return classes;
}

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The character at `text[at]`. With more bytes to come (`at_end` false), a
// sequence whose bytes so far could still become valid is reported cut off.
Char char_at(std::string_view text, std::size_t at, bool at_end) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (lead < 0x80) return {ascii_classes()[lead], 1};
    const std::size_t announced = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (announced == 1) return {CharClass::invalid, 1};
    const std::size_t available = std::min(announced, text.size() - at);
    if (available < announced) {
        bool could_continue = !at_end;
        for (std::size_t k = 1; k < available; ++k) {
            could_continue = could_continue && is_continuation(static_cast<std::uint8_t>(text[at + k]));
        }
        if (could_continue) return {CharClass::invalid, 0};
        return {CharClass::invalid, 1};
    }
    std::int32_t code_point = 0;
    const auto read = utf8proc_iterate(reinterpret_cast<const std::uint8_t*>(text.data() + at),
                                       static_cast<utf8proc_ssize_t>(announced), &code_point);
    if (read != static_cast<utf8proc_ssize_t>(announced)) return {CharClass::invalid, 1};
    return {class_of_code_point(code_point), announced};
}

bool can_follow_a_space(const Char& next) {
    return next.length > 0 && (next.kind == CharClass::word || next.kind == CharClass::number ||
                               next.kind == CharClass::other);
}

constexpr std::size_t more_needed = static_cast<std::size_t>(-1);

// The end of the word starting at `text[start]`, or more_needed when it may
// go on past the bytes at hand. `checked` (relative to `start`) is how far
// the word is already known to run; it is kept up to date for the next try.
std::size_t word_end(std::string_view text, std::size_t start, bool at_end, std::size_t& checked) {
    const Char first = char_at(text, start, at_end);
    if (first.length == 0) return more_needed;
    if (first.kind == CharClass::invalid) return start + 1;

    CharClass run = first.kind;
    std::size_t at = start + first.length;
    if (text[start] == ' ') {
        // A single space joins the run of words, numbers or other characters
        // right after it.
        if (at == text.size() && !at_end) return more_needed;
        if (at < text.size()) {
            const Char next = char_at(text, at, at_end);
            if (next.length == 0) return more_needed;
            if (can_follow_a_space(next)) {
                run = next.kind;
                at += next.length;
            }
        }
    }
    at = std::max(at, start + checked);
    while (at < text.size()) {
        const Char next = char_at(text, at, at_end);
        if (next.length == 0) break;
        if (next.kind != run) {
            // A whitespace run of two characters or more gives its last
            // space to the run after it. (No byte of a multi-byte character
            // is a space, so a space byte is a whole space character.)
            if (run == CharClass::space && can_follow_a_space(next) && text[at - 1] == ' ' && at - 1 > start) {
                return at - 1;
            }
            return at;
        }
        at += next.length;
    }
    if (at == text.size() && at_end) return at;
    checked = at - start;
    return more_needed;
}

}  // namespace

std::size_t UnicodeWordSplitter::count_words(std::string_view text, bool at_end) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = word_end(text, start, at_end, carried_checked_);
        if (end == more_needed) return start;
        counts_.add(text.substr(start, end - start));
        start = end;
        carried_checked_ = 0;
    }
    return start;
}

void UnicodeWordSplitter::feed(std::string_view block) {
    if (carried_.empty()) {
        const std::size_t rest = count_words(block, false);
        carried_.assign(block.substr(rest));
        return;
    }
    carried_.append(block);
    const std::size_t rest = count_words(carried_, false);
    carried_.erase(0, rest);
}

void UnicodeWordSplitter::finish() {
    count_words(carried_, true);
    carried_.clear();
    carried_checked_ = 0;
}

std::size_t split_unicode_words(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                std::size_t max_pieces, bool more_may_follow) {
    for (std::size_t found = 0; found < max_pieces && from < text.size(); ++found) {
        std::size_t checked = 0;
        const std::size_t end = word_end(text, from, !more_may_follow, checked);
        if (end == more_needed) break;
        ends.push_back(end);
        from = end;
    }
    return from;
}

bool unicode_words_available() { return true; }

}  // namespace Tokfen
