// default_superword_pattern by hand. With N = \p{N} and
// O = [^\s\p{L}\p{N}], the pattern is
//   N{1,3} |  ?O{2,}[\r\n/]* |  +(?!\S)
// and a superword model's split rule takes, at the start of each piece, the
// pattern's match there or else the run of characters up to the next place
// it matches. No alternative gives back what it took except " +(?!\S)",
// whose run of spaces gives back its last one when a character other than
// whitespace follows, so each alternative is decided in one look.
#include "tokenizer/splitting/superword_splitter.hpp"

#include <cstdint>
#include <limits>

#include "tokenizer/splitting/pattern_character_classes.hpp"

namespace Tokfen {

namespace {

constexpr std::size_t superword_undecided = std::numeric_limits<std::size_t>::max();

struct PatternCharacter {
    std::uint8_t classes;  // bits of pattern_class
    std::uint8_t length;   // in bytes; 0 where the text ends
    bool pending;          // the text ends here but more of it may follow

    bool other() const { return length != 0 && (classes & (pattern_class::number | pattern_class::letter |
                                                           pattern_class::space)) == 0; }
    bool number() const { return (classes & pattern_class::number) != 0; }
    bool space() const { return (classes & pattern_class::space) != 0; }
};

struct SuperwordText {
    std::string_view text;
    bool more_may_follow;

    // The character at byte `at` of valid UTF-8 (at <= text.size()).
    PatternCharacter at(std::size_t at) const {
        if (at >= text.size()) return {0, 0, more_may_follow};
        const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[at + k]); };
        const std::uint8_t lead = byte(0);
        if (lead < 0x80) return {ascii_pattern_classes[lead], 1, false};
        char32_t code_point;
        std::uint8_t length;
        if (lead < 0xE0) {
            code_point = lead & 0x1Fu;
            length = 2;
        } else if (lead < 0xF0) {
            code_point = lead & 0x0Fu;
            length = 3;
        } else {
            code_point = lead & 0x07u;
            length = 4;
        }
        for (std::size_t k = 1; k < length; ++k) code_point = (code_point << 6) | (byte(k) & 0x3Fu);
        return {pattern_classes_of(code_point), length, false};
    }

    bool byte_is(std::size_t at, char c) const { return at < text.size() && text[at] == c; }
};

// N{1,3} from `at`, a number.
std::size_t superword_digits_end(const SuperwordText& text, std::size_t at) {
    at += text.at(at).length;
    for (int taken = 1; taken < 3; ++taken) {
        const PatternCharacter c = text.at(at);
        if (c.pending) return superword_undecided;
        if (!c.number()) break;
        at += c.length;
    }
    return at;
}

// The end of the pattern's match at `at`; 0 when it does not match there.
std::size_t superword_match_end(const SuperwordText& text, std::size_t at) {
    const PatternCharacter first = text.at(at);
    if (first.pending) return superword_undecided;
    if (first.length == 0) return 0;
    if (first.number()) return superword_digits_end(text, at);

    const bool space = text.byte_is(at, ' ');
    //  ?O{2,}[\r\n/]*: the space taken if there is one; without it, a space
    // is no O.
    std::size_t others = space ? at + 1 : at;
    const PatternCharacter one = text.at(others);
    if (one.pending) return superword_undecided;
    if (one.other()) {
        others += one.length;
        PatternCharacter next = text.at(others);
        if (next.pending) return superword_undecided;
        if (next.other()) {
            do {
                others += next.length;
                next = text.at(others);
                if (next.pending) return superword_undecided;
            } while (next.other());
            for (;; ++others) {
                if (others == text.text.size()) {
                    if (text.more_may_follow) return superword_undecided;
                    break;
                }
                const char c = text.text[others];
                if (c != '\r' && c != '\n' && c != '/') break;
            }
            return others;
        }
    }

    //  +(?!\S)
    if (space) {
        const PatternCharacter second = text.at(at + 1);
        if (second.pending) return superword_undecided;
        if (second.length != 0 && !second.space()) return 0;
        std::size_t end = at + 1;
        while (text.byte_is(end, ' ')) ++end;
        const PatternCharacter after = text.at(end);
        if (after.pending) return superword_undecided;
        if (after.length == 0 || after.space()) return end;
        return end - 1;  // at least two spaces: the second one is whitespace
    }
    return 0;
}

std::size_t superword_piece_end(const SuperwordText& text, std::size_t start) {
    const std::size_t matched = superword_match_end(text, start);
    if (matched != 0) return matched;
    // The run of characters up to where the pattern next matches.
    std::size_t at = start + text.at(start).length;
    for (;;) {
        const PatternCharacter c = text.at(at);
        if (c.pending) return superword_undecided;
        if (c.length == 0) return at;
        // Only a number, an O or a space starts a match; the run of letters
        // and other whitespace between them is the common case.
        if (!c.number() && !c.other() && text.text[at] != ' ') {
            at += c.length;
            continue;
        }
        const std::size_t next = superword_match_end(text, at);
        if (next == superword_undecided) return superword_undecided;
        if (next != 0) return at;
        at += c.length;
    }
}

}  // namespace

std::size_t split_default_superwords(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                     std::size_t max_pieces, bool more_may_follow) {
    const SuperwordText reader{text, more_may_follow};
    std::size_t at = from;
    for (std::size_t taken = 0; taken < max_pieces && at < text.size(); ++taken) {
        const std::size_t end = superword_piece_end(reader, at);
        if (end == superword_undecided) break;
        ends.push_back(end);
        at = end;
    }
    return at;
}

}  // namespace Tokfen
