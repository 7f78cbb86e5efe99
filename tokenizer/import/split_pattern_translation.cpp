#include "tokenizer/import/split_pattern_translation.hpp"

#include <optional>

#include <fmt/format.h>

#include "tokenizer/error.hpp"

namespace Tokfen {

namespace {

bool is_ascii_alphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a single character folds into these two letters and more (ß into
// ss, U+FB06 into st, U+FB03 into ffi, ...): the pairs of ASCII letters that
// Unicode's full case folding makes.
bool folds_from_one_character(char first, char second) {
    return (first == 's' && (second == 's' || second == 't')) ||
           (first == 'f' && (second == 'f' || second == 'i' || second == 'l'));
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of the UTF-8 sequence a byte starts (1 for a byte that starts
// none: it is copied as it is, and PCRE2 refuses the pattern).
std::size_t sequence_length(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if (byte >= 0xF0) return 4;
    if (byte >= 0xE0) return 3;
    if (byte >= 0xC0) return 2;
    return 1;
}

// Oniguruma's \w (letters, marks, numbers and connector punctuation) and
// \s (\t to \r, U+0085 and the separators), as PCRE2 classes: PCRE2's own
// \w leaves out marks and every connector but '_', and its \s takes U+180E
// in.
constexpr std::string_view word_characters = "\\p{L}\\p{M}\\p{N}\\p{Pc}";
constexpr std::string_view space_characters = "\\t-\\r\\x{85}\\p{Z}";

// Pieces as Split(Isolated) makes them: each match of `pattern` (written for
// PCRE2), and each stretch between matches as one piece, up to where the
// pattern next matches. The stretch takes its first character whatever the
// pattern does there: after an empty match, RegexPattern looks for a
// non-empty one at the same place, and Split, like Oniguruma's search, has
// the stretch begin at the empty match. The pattern is group 1, called again
// to look ahead for its next match: no back-reference or call refers to its
// own groups, whose numbers this moves.
std::string isolating(const std::string& pattern) {
    return "(" + pattern + ")|[\\s\\S](?:(?!(?1))[\\s\\S])*";
}

// Rewrites an Oniguruma pattern in PCRE2's terms, or refuses it; see the header.
class Translation {
public:
    Translation(std::string_view pattern, const std::string& source) : pattern_(pattern), source_(source) {}

    std::string run() {
        while (at_ < pattern_.size()) {
            const char c = pattern_[at_];
            const char previous_letter = previous_letter_;
            previous_letter_ = '\0';
            switch (c) {
                case '\\':
                    escape(false);
                    break;
                case '[':
                    character_class();
                    break;
                case '(':
                    group();
                    break;
                case '{':
                    interval();
                    break;
                case '^':
                    // Oniguruma's anchors are a line's; PCRE2's are the text's.
                    out_ += "(?m:^)";
                    ++at_;
                    break;
                case '$':
                    out_ += "(?m:$)";
                    ++at_;
                    break;
                default:
                    if (is_ascii_letter(c)) {
                        previous_letter_ = lower(c);
                        if (previous_letter != '\0' && folds_from_one_character(previous_letter, previous_letter_) &&
                            !fold_sequence_at_) {
                            fold_sequence_at_ = at_ - 1;
                        }
                    }
                    copy_character();
                    break;
            }
        }
        // Caseless, Oniguruma matches "ss" with a "ß" (and the like), and a
        // character past ASCII with what its case folding gives, which may
        // be several; PCRE2 folds one character into one. Whether an option
        // reaches the text is not followed: any (?i) counts.
        if (caseless_ && fold_sequence_at_) {
            refuse(*fold_sequence_at_, "letters that one character folds into (ss, st, ff, fi or fl) with (?i)");
        }
        if (caseless_ && beyond_ascii_at_) refuse(*beyond_ascii_at_, "a character past ASCII with (?i)");
        return out_;
    }

private:
    [[noreturn]] void refuse(std::size_t offset, const std::string& what) const {
        throw Error(ErrorKind::invalid_vocabulary,
                    fmt::format("the Split pattern '{}' uses {} (at offset {}), which Tokfen cannot run as "
                                "Oniguruma (tokenizers' engine) does",
                                pattern_, what, offset),
                    source_);
    }

    bool at_end() const { return at_ >= pattern_.size(); }
    char next(std::size_t ahead = 0) const { return at_ + ahead < pattern_.size() ? pattern_[at_ + ahead] : '\0'; }

    void copy_character() {
        if (static_cast<unsigned char>(pattern_[at_]) >= 0x80 && !beyond_ascii_at_) beyond_ascii_at_ = at_;
        const std::size_t length = std::min(sequence_length(pattern_[at_]), pattern_.size() - at_);
        out_.append(pattern_.substr(at_, length));
        at_ += length;
    }

    // A backslash and what follows it.
    void escape(bool in_class) {
        const std::size_t start = at_;
        ++at_;
        if (at_end()) refuse(start, "a backslash at its end");
        const char c = next();
        if (!is_ascii_alphanumeric(c)) {
            // An escaped punctuation mark or other character: itself, in both.
            out_ += '\\';
            copy_character();
            return;
        }
        ++at_;
        switch (c) {
            case 'd': case 'D':  // decimal digits (Nd) in both
            case 'r': case 'n': case 't': case 'f': case 'a': case 'e':
                out_ += '\\';
                out_ += c;
                return;
            case 's':
                if (in_class) {
                    out_ += space_characters;
                } else {
                    out_ += "[" + std::string(space_characters) + "]";
                }
                return;
            case 'S':
            case 'w':  // in a class, Oniguruma's \w leaves out numbers it takes outside one
            case 'W':
                if (in_class) break;
                out_ += std::string(c == 'w' ? "[" : "[^") +
                        std::string(c == 's' || c == 'S' ? space_characters : word_characters) + "]";
                return;
            case 'b': case 'B': {
                if (in_class) {
                    if (c == 'b') {  // a backspace in a class, in both
                        out_ += "\\b";
                        return;
                    }
                    break;
                }
                // A boundary between Oniguruma's word characters and others.
                const std::string word = "[" + std::string(word_characters) + "]";
                const std::string before_word = "(?<=" + word + ")", before_other = "(?<!" + word + ")";
                const std::string word_after = "(?=" + word + ")", other_after = "(?!" + word + ")";
                out_ += c == 'b' ? "(?:" + before_word + other_after + "|" + before_other + word_after + ")"
                                 : "(?:" + before_word + word_after + "|" + before_other + other_after + ")";
                return;
            }
            case 'G':
                // Where the engine's search began: tokenizers searches again
                // from the end of each match, Tokfen also from the end of
                // each stretch that no match covers.
                if (in_class) break;
                refuse(start, "\\G");
            case 'A': case 'z': case 'Z':
                if (in_class) break;
                out_ += '\\';
                out_ += c;
                return;
            case 'v':  // PCRE2's \v is any vertical space
                out_ += "\\x{0B}";
                return;
            case 'h':  // PCRE2's \h is any horizontal space
                out_ += in_class ? "0-9a-fA-F" : "[0-9a-fA-F]";
                return;
            case 'H':
                if (in_class) break;
                out_ += "[^0-9a-fA-F]";
                return;
            case 'p': case 'P':
                property(start, c);
                return;
            case 'x':
                hex_escape(start);
                return;
            case 'u': {
                for (std::size_t k = 0; k < 4; ++k) {
                    if (!is_hex_digit(next(k))) refuse(start, "\\u without four hex digits");
                }
                out_ += "\\x{" + std::string(pattern_.substr(at_, 4)) + "}";
                at_ += 4;
                return;
            }
            default:
                break;
        }
        if (c >= '0' && c <= '9') refuse(start, "a back-reference or octal escape (\\" + std::string(1, c) + ")");
        if (c == 'k' || c == 'g') refuse(start, "a back-reference or subroutine call (\\" + std::string(1, c) + ")");
        refuse(start, std::string("the escape \\") + c + (in_class ? " in a character class" : ""));
    }

    // \p{Name}, \p{^Name} or \pL, read alike by both.
    void property(std::size_t start, char letter) {
        out_ += '\\';
        out_ += letter;
        if (next() != '{') {
            if (!is_ascii_alphanumeric(next())) refuse(start, "a property without a name");
            out_ += next();
            ++at_;
            return;
        }
        const std::size_t close = pattern_.find('}', at_);
        if (close == std::string_view::npos) refuse(start, "a property without its closing brace");
        out_.append(pattern_.substr(at_, close + 1 - at_));
        at_ = close + 1;
    }

    // \xHH (up to two digits) or \x{H...}, read alike by both.
    void hex_escape(std::size_t start) {
        out_ += "\\x";
        if (next() == '{') {
            const std::size_t close = pattern_.find('}', at_);
            if (close == std::string_view::npos) refuse(start, "\\x{ without its closing brace");
            out_.append(pattern_.substr(at_, close + 1 - at_));
            at_ = close + 1;
            return;
        }
        for (int k = 0; k < 2 && is_hex_digit(next()); ++k) out_ += pattern_[at_++];
    }

    void character_class() {
        const std::size_t start = at_;
        out_ += '[';
        ++at_;
        if (next() == '^') {
            out_ += '^';
            ++at_;
        }
        // A ']' first is one of the class's characters, in both.
        if (next() == ']') {
            out_ += "\\]";
            ++at_;
        }
        while (!at_end()) {
            const char c = next();
            if (c == ']') {
                out_ += ']';
                ++at_;
                return;
            }
            if (c == '\\') {
                escape(true);
            } else if (c == '[') {
                refuse(at_, "a class or POSIX bracket inside a character class");
            } else if (c == '&' && next(1) == '&') {
                refuse(at_, "a class intersection (&&)");
            } else {
                copy_character();
            }
        }
        refuse(start, "a character class without its closing bracket");
    }

    void group() {
        const std::size_t start = at_;
        ++at_;
        if (next() != '?') {
            out_ += '(';
            return;
        }
        ++at_;
        const char kind = next();
        if (kind == ':' || kind == '=' || kind == '!' || kind == '>') {
            out_ += "(?";
            out_ += kind;
            ++at_;
            return;
        }
        if (kind == '<' && (next(1) == '=' || next(1) == '!')) {
            out_ += "(?<";
            out_ += next(1);
            at_ += 2;
            return;
        }
        if (kind == '<' || kind == '\'') {
            // A named group: with no back-reference to it, a group like any other.
            const std::size_t close = pattern_.find(kind == '<' ? '>' : '\'', at_ + 1);
            if (close == std::string_view::npos) refuse(start, "a group name without its end");
            out_ += "(?:";
            at_ = close + 1;
            return;
        }
        if (kind == '#') {
            // Oniguruma reads a backslash in a comment as escaping the next
            // character: (?#\)...) ends at the second parenthesis.
            for (++at_; !at_end() && next() != ')'; ++at_) {
                if (next() == '\\') ++at_;
            }
            if (at_end()) refuse(start, "a comment without its closing parenthesis");
            ++at_;
            return;
        }
        // Options, as (?i-m) or (?i-m:...).
        std::string options;
        while (!at_end() && next() != ')' && next() != ':') {
            const char option = next();
            if (option == 'i' || option == '-') {
                caseless_ = caseless_ || (option == 'i' && options.find('-') == std::string::npos);
                options += option;
            } else if (option == 'm') {
                options += 's';  // Oniguruma's m: '.' matches a newline too
            } else {
                refuse(start, "the group (?" + std::string(1, option) + "");
            }
            ++at_;
        }
        if (at_end()) refuse(start, "a group without its closing parenthesis");
        out_ += "(?" + options + next();
        ++at_;
    }

    // {n}, {n,}, {n,m} or {,m}; a brace that starts none is itself.
    void interval() {
        const std::size_t start = at_;
        std::size_t end = at_ + 1;
        while (end < pattern_.size() && pattern_[end] >= '0' && pattern_[end] <= '9') ++end;
        const bool has_minimum = end > at_ + 1;
        bool has_maximum = false;
        if (end < pattern_.size() && pattern_[end] == ',') {
            const std::size_t digits = ++end;
            while (end < pattern_.size() && pattern_[end] >= '0' && pattern_[end] <= '9') ++end;
            has_maximum = end > digits;
        }
        if (end >= pattern_.size() || pattern_[end] != '}' || (!has_minimum && !has_maximum)) {
            out_ += "\\{";
            ++at_;
            return;
        }
        // {,m} is {0,m} to Oniguruma and no interval to PCRE2 10.42.
        out_ += has_minimum ? std::string(pattern_.substr(at_, end + 1 - at_))
                            : "{0" + std::string(pattern_.substr(at_ + 1, end - at_));
        at_ = end + 1;
        if (next() == '+') refuse(start, "an interval followed by + (a repeat of a repeat to Oniguruma, possessive to PCRE2)");
    }

    std::string_view pattern_;
    const std::string& source_;
    std::string out_;
    std::size_t at_ = 0;
    char previous_letter_ = '\0';  // the letter just copied (in lower case), if it was one
    bool caseless_ = false;         // whether a group turns (?i) on
    std::optional<std::size_t> fold_sequence_at_;
    std::optional<std::size_t> beyond_ascii_at_;
};

}  // namespace

std::string pcre2_split_regex(std::string_view pattern, const std::string& source) {
    if (pattern.empty()) throw Error(ErrorKind::invalid_vocabulary, "the Split pattern is empty", source);
    return isolating(Translation(pattern, source).run());
}

std::string pcre2_split_string(std::string_view text, const std::string& source) {
    if (text.empty()) throw Error(ErrorKind::invalid_vocabulary, "the Split pattern is empty", source);
    std::string literal;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            literal += fmt::format("\\x{{{:02X}}}", byte);
        } else if (byte < 0x80 && !is_ascii_alphanumeric(c)) {
            literal += '\\';
            literal += c;
        } else {
            literal += c;
        }
    }
    return isolating(literal);
}

}  // namespace Tokfen
