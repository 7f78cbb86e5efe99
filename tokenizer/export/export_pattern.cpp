#include "tokenizer/export/export_pattern.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <bitset>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tokenizer/error.hpp"
#include "tokenizer/splitting/named_patterns.hpp"

namespace Tokfen {

namespace {

[[noreturn]] void refuse(ExportFormat format, std::string why) {
    throw Error(ErrorKind::not_exportable, std::move(why), std::string(format_name(format)));
}

// --- the whole-text pattern -------------------------------------------------

// Characters by the byte a cut next to them meets: an ASCII character is its
// one byte; any other character starts with a lead byte (0xC2-0xF4), and
// each lead byte starts one range of code points.
struct CodePointRange {
    std::uint32_t first;
    std::uint32_t last;
};

CodePointRange characters_led_by(std::uint8_t lead) {
    if (lead <= 0xDF) {
        const std::uint32_t first = static_cast<std::uint32_t>(lead & 0x1F) << 6;
        return {first, first + 0x3F};
    }
    if (lead <= 0xEF) {
        const std::uint32_t first = static_cast<std::uint32_t>(lead & 0x0F) << 12;
        // E0 starts no overlong form; ED no surrogate.
        if (lead == 0xE0) return {0x800, 0xFFF};
        if (lead == 0xED) return {0xD000, 0xD7FF};
        return {first, first + 0xFFF};
    }
    const std::uint32_t first = static_cast<std::uint32_t>(lead & 0x07) << 18;
    if (lead == 0xF0) return {0x10000, 0x3FFFF};
    return {first, std::min<std::uint32_t>(first + 0x3FFFF, 0x10FFFF)};
}

constexpr std::uint8_t first_lead = 0xC2;
constexpr std::uint8_t last_lead = 0xF4;

// A set of characters by the byte they start with: 128 ASCII characters
// and the 51 ranges of the lead bytes.
using FirstBytes = std::bitset<256>;

// The set as a character class every engine reads alike: ASCII letters and
// digits as themselves, everything else as \x{...}, ranges joined where
// they touch.
std::string character_class(const FirstBytes& firsts) {
    std::vector<CodePointRange> ranges;
    const auto add = [&](CodePointRange range) {
        if (!ranges.empty() && ranges.back().last + 1 == range.first) {
            ranges.back().last = range.last;
        } else {
            ranges.push_back(range);
        }
    };
    for (std::uint32_t byte = 0; byte < 128; ++byte) {
        if (firsts[byte]) add({byte, byte});
    }
    for (std::uint32_t lead = first_lead; lead <= last_lead; ++lead) {
        if (firsts[lead]) add(characters_led_by(static_cast<std::uint8_t>(lead)));
    }
    // Letters and digits as themselves, for a pattern a reader can follow.
    const auto character = [](std::uint32_t code_point) {
        if (code_point < 128 && std::isalnum(static_cast<int>(code_point))) {
            return std::string(1, static_cast<char>(code_point));
        }
        return fmt::format("\\x{{{:X}}}", code_point);
    };
    std::string text = "[";
    for (const CodePointRange& range : ranges) {
        text += character(range.first);
        if (range.last != range.first) text += "-" + character(range.last);
    }
    return text + "]";
}

}  // namespace

// Each piece is a run of characters after each of which the cut would be
// unsafe (the lookahead sees such a successor), then one character after
// which it is safe, or the last of the text. Every character belongs to
// exactly one alternative's class or to none (then no successor makes its
// cut unsafe), so the engine never backtracks: the run stops at the first
// safe cut, and every safe cut the pattern can see is a cut.
std::string whole_text_pattern(const BytePairEncoder& encoder) {
    // held[a][b]: some learned token holds the bytes a, b next to each other.
    // Each token's pairs are its parts' pairs and the one where they meet.
    std::vector<std::bitset<256>> held(256);
    const Vocabulary& vocabulary = encoder.vocabulary();
    for (const MergeRule& rule : encoder.merges()) {
        held[vocabulary.last_byte(rule.left)][vocabulary.first_byte(rule.right)] = true;
    }
    // The successors whose cut is unsafe, by the first byte they start with.
    const auto unsafe_after = [&](const std::bitset<256>& after_last_bytes) {
        FirstBytes unsafe;
        for (std::size_t first = 0; first < 128; ++first) unsafe[first] = after_last_bytes[first];
        for (std::size_t lead = first_lead; lead <= last_lead; ++lead) unsafe[lead] = after_last_bytes[lead];
        return unsafe;
    };
    // Characters with the same unsafe successors share one alternative.
    std::map<std::string, std::pair<FirstBytes, FirstBytes>> alternatives;  // by successors' class
    const auto add = [&](const FirstBytes& members, const FirstBytes& unsafe) {
        if (unsafe.none()) return;
        auto& [held_members, held_unsafe] = alternatives[character_class(unsafe)];
        held_members |= members;
        held_unsafe = unsafe;
    };
    for (std::size_t ascii = 0; ascii < 128; ++ascii) {
        FirstBytes member;
        member[ascii] = true;
        add(member, unsafe_after(held[ascii]));
    }
    // Any other character may end with any continuation byte.
    std::bitset<256> after_continuations;
    for (std::size_t continuation = 0x80; continuation <= 0xBF; ++continuation) {
        after_continuations |= held[continuation];
    }
    FirstBytes non_ascii;
    for (std::size_t lead = first_lead; lead <= last_lead; ++lead) non_ascii[lead] = true;
    add(non_ascii, unsafe_after(after_continuations));

    if (alternatives.empty()) return R"([\s\S])";
    std::string run;
    for (const auto& [successors, members_and_unsafe] : alternatives) {
        if (!run.empty()) run += '|';
        run += character_class(members_and_unsafe.first) + "(?=" + successors + ")";
    }
    return "(?:" + run + R"()*[\s\S])";
}

std::string unicode_rule_pattern() {
    // W, N, S and P of unicode_word_splitter.hpp; \x{9}-\x{D} are \t \n \x0B
    // \f \r.
    constexpr std::string_view w = R"([\p{L}\p{M}])";
    constexpr std::string_view n = R"(\p{N})";
    constexpr std::string_view s = R"([\p{Z}\x{9}-\x{D}\x{85}])";
    constexpr std::string_view p = R"([^\p{L}\p{M}\p{N}\p{Z}\x{9}-\x{D}\x{85}])";
    constexpr std::string_view not_s = R"([^\p{Z}\x{9}-\x{D}\x{85}])";
    return fmt::format(" ?{}+| ?{}+| ?{}+|{}+?(?= {})|{}+", w, n, p, s, not_s, s);
}

// --- reading a pattern's syntax ----------------------------------------------

namespace {

// The general categories, which every engine names alike.
constexpr std::array<std::string_view, 38> general_categories{
    "C",  "Cc", "Cf", "Cn", "Co", "Cs", "L",  "Ll", "Lm", "Lo", "Lt", "Lu", "M",
    "Mc", "Me", "Mn", "N",  "Nd", "Nl", "No", "P",  "Pc", "Pd", "Pe", "Pf", "Pi",
    "Po", "Ps", "S",  "Sc", "Sk", "Sm", "So", "Z",  "Zl", "Zp", "Zs", "Any"};
// The place of `name` among general_categories, or their number.
std::size_t category_index(std::string_view name) {
    return static_cast<std::size_t>(std::find(general_categories.begin(), general_categories.end(), name) -
                                    general_categories.begin());
}

struct Quantifier {
    std::size_t length = 0;  // 0: none
    bool may_repeat_zero = false;
    bool possessive_interval = false;  // {n}+ {n,}+ {n,m}+
};

// One pass over a pattern's syntax, enough to tell what the engines read
// differently, whether the pattern may match an empty string, and where a
// possessive repetition ends its alternative.
class PatternReader {
public:
    // `custom`: the caller's own expression, checked for what the engines
    // read differently and for empty matches; a named pattern is known good.
    PatternReader(std::string_view pattern, ExportFormat format, bool custom)
        : pattern_(pattern), format_(format), custom_(custom) {}

    // The pattern as the peer reads it; throws not_exportable.
    std::string read() {
        const bool may_be_empty = alternation(true);
        if (at_ < pattern_.size()) fail(fmt::format("an unmatched ')' at offset {}", at_));
        if (custom_ && may_be_empty) {
            fail(format_ == ExportFormat::tiktoken
                     ? "the pattern may match an empty string, which tiktoken cannot encode"
                     : "the pattern may match an empty string, where Hugging Face's Split cuts and Tokfen does not");
        }
        std::sort(rewritten_.begin(), rewritten_.end(),
                  [](const Rewrite& a, const Rewrite& b) { return a.at < b.at; });
        std::string read;
        std::size_t from = 0;
        for (const Rewrite& rewrite : rewritten_) {
            read.append(pattern_.substr(from, rewrite.at - from));
            read += rewrite.text;
            from = rewrite.at + rewrite.length;
        }
        read.append(pattern_.substr(from));
        return read;
    }

private:
    bool for_hf() const { return format_ == ExportFormat::hf; }

    [[noreturn]] void fail(const std::string& why) const {
        refuse(format_, "the split pattern " + std::string(pattern_) + " has " + why);
    }

    char peek(std::size_t offset = 0) const {
        return at_ + offset < pattern_.size() ? pattern_[at_ + offset] : '\0';
    }
    bool at_end() const { return at_ >= pattern_.size(); }

    // Alternatives up to a ')' or the end; whether one may match empty.
    // `final`: nothing after them in the whole match could backtrack into them.
    bool alternation(bool final) {
        bool may_be_empty = sequence(final);
        while (peek() == '|' && !at_end()) {
            ++at_;
            may_be_empty = sequence(final) || may_be_empty;
        }
        return may_be_empty;
    }

    // Atoms up to a '|', a ')' or the end; whether all may match empty.
    bool sequence(bool final) {
        bool may_be_empty = true;
        while (!at_end() && peek() != '|' && peek() != ')') {
            may_be_empty = atom(final) && may_be_empty;
        }
        return may_be_empty;
    }

    // Whether the place `at` ends its alternative: nothing of it follows.
    bool ends_alternative(std::size_t at) const {
        return at >= pattern_.size() || pattern_[at] == '|' || pattern_[at] == ')';
    }

    // One atom and its quantifier; whether it may match empty.
    bool atom(bool sequence_final) {
        const std::size_t start = at_;
        bool consumes = true;
        const char c = peek();
        if (c == '\\') {
            consumes = escape(false);
        } else if (c == '[') {
            character_class_at();
        } else if (c == '(') {
            consumes = group(sequence_final);
        } else if (c == '^' || c == '$') {
            anchor(c);
            consumes = false;
        } else if (c == '*' || c == '+' || c == '?') {
            fail(fmt::format("a quantifier with nothing to repeat at offset {}", at_));
        } else {
            // A literal character, '.' included; a UTF-8 sequence is taken
            // byte by byte, each a literal.
            ++at_;
            while (!at_end() && (static_cast<unsigned char>(peek()) & 0xC0) == 0x80) ++at_;
        }
        const Quantifier quantifier = quantifier_at(at_);
        if (quantifier.possessive_interval && for_hf()) {
            const std::size_t plus = at_ + quantifier.length - 1;
            if (!(sequence_final && ends_alternative(plus + 1))) {
                fail(fmt::format(
                    "the possessive repetition {} with more of its alternative after it, which Oniguruma reads as a "
                    "repetition repeated",
                    std::string(pattern_.substr(start, plus + 1 - start))));
            }
            // Nothing after it to backtrack into: greedy is possessive here.
            rewritten_.push_back({plus, 1, ""});
        }
        at_ += quantifier.length;
        return !consumes || quantifier.may_repeat_zero;
    }

    Quantifier quantifier_at(std::size_t at) const {
        Quantifier quantifier;
        if (at >= pattern_.size()) return quantifier;
        std::size_t end = at;
        bool interval = false;
        const char c = pattern_[at];
        if (c == '*' || c == '?') {
            quantifier.may_repeat_zero = true;
            end = at + 1;
        } else if (c == '+') {
            end = at + 1;
        } else if (c == '{') {
            // {n}, {n,} or {n,m}; anything else is a literal '{'.
            std::size_t k = at + 1;
            const std::size_t digits = k;
            while (k < pattern_.size() && pattern_[k] >= '0' && pattern_[k] <= '9') ++k;
            if (k == digits) return quantifier;
            const std::string_view minimum = pattern_.substr(digits, k - digits);
            if (k < pattern_.size() && pattern_[k] == ',') {
                ++k;
                while (k < pattern_.size() && pattern_[k] >= '0' && pattern_[k] <= '9') ++k;
            }
            if (k >= pattern_.size() || pattern_[k] != '}') return quantifier;
            quantifier.may_repeat_zero = minimum.find_first_not_of('0') == std::string_view::npos;
            interval = true;
            end = k + 1;
        } else {
            return quantifier;
        }
        if (end < pattern_.size() && (pattern_[end] == '?' || pattern_[end] == '+')) {
            quantifier.possessive_interval = interval && pattern_[end] == '+';
            ++end;
        }
        quantifier.length = end - at;
        return quantifier;
    }

    // An escape; whether it consumes a character. `in_class`: inside [...].
    bool escape(bool in_class) {
        const std::size_t start = at_;
        const char c = peek(1);
        at_ += 2;
        if (c == '\0' && at_ > pattern_.size()) fail("a '\\' at the end");
        switch (c) {
            case 'p':
            case 'P':
                property(start);
                return true;
            case 'x':
                hex_escape(start);
                return true;
            case 's':
            case 'S':
                if (custom_) whitespace_class(c == 'S', start, in_class);
                return true;
            case 'b':
            case 'B':
            case 'w':
            case 'W':
                if (custom_) {
                    fail(fmt::format("\\{} at offset {}: the engines count different characters as word characters",
                                     c, start));
                }
                return c == 'w' || c == 'W';
            case 'A':
            case 'z':
                return false;
            case 'h':
            case 'H':
                refuse_escape(c, start, "a hex digit to Oniguruma and tiktoken's engine, horizontal space to PCRE2");
            case 'v':
            case 'V':
                refuse_escape(c, start, "a vertical tab to Oniguruma and tiktoken's engine, vertical space to PCRE2");
            case 'G':
            case 'Z':
            case 'K':
            case 'Q':
            case 'E':
            case 'g':
            case 'k':
            case 'R':
            case 'X':
            case 'C':
            case 'N':
            case 'c':
            case 'e':
            case 'o':
                refuse_escape(c, start, "which the engines do not read alike");
            default:
                if (c >= '1' && c <= '9') fail(fmt::format("a back reference at offset {}", start));
                if (c == '0') fail(fmt::format("an octal escape at offset {}", start));
                // A letter the engines share (\d \D \t \n \r \f \a) or a
                // character made literal; one past ASCII is taken whole.
                while (!at_end() && (static_cast<unsigned char>(peek()) & 0xC0) == 0x80) ++at_;
                return true;
        }
    }

    [[noreturn]] void refuse_escape(char letter, std::size_t start, std::string_view how) const {
        fail(fmt::format("\\{} at offset {}, {}", letter, start, how));
    }

    // \xhh or \x{h...}: tiktoken's engine takes exactly two digits unbraced.
    void hex_escape(std::size_t start) {
        if (peek() == '{') {
            const std::size_t close = pattern_.find('}', at_);
            if (close == std::string_view::npos) fail(fmt::format("an unclosed '{{' at offset {}", at_));
            at_ = close + 1;
            return;
        }
        if (!std::isxdigit(static_cast<unsigned char>(peek())) || !std::isxdigit(static_cast<unsigned char>(peek(1)))) {
            fail(fmt::format("\\x at offset {} without two hex digits, which the engines read differently", start));
        }
        at_ += 2;
    }

    // \p{...}, \p{^...} or \pX. Only the general categories are read from
    // tables that agree (up to the Unicode version each engine has): PCRE2
    // matches a script by its characters' Script_Extensions where the peers
    // take their Script, and has properties of its own (\p{Xan}, \p{L&}) the
    // peers do not compile. Oniguruma has no \pX: it is given \p{X}.
    void property(std::size_t start) {
        std::string_view name;
        if (peek() == '{') {
            const std::size_t close = pattern_.find('}', at_);
            if (close == std::string_view::npos) fail(fmt::format("an unclosed '{{' at offset {}", at_));
            name = pattern_.substr(at_ + 1, close - at_ - 1);
            at_ = close + 1;
        } else {
            name = pattern_.substr(at_, 1);
            rewritten_.push_back({at_, 1, "{" + std::string(name) + "}"});
            ++at_;
        }
        if (name.starts_with('^')) name.remove_prefix(1);
        if (category_index(name) < general_categories.size()) return;
        fail(fmt::format("{} at offset {}, which is no general category: the engines' tables for other properties "
                         "differ (PCRE2 takes a script's Script_Extensions, the peers its Script) or the peers do "
                         "not have it",
                         pattern_.substr(start, at_ - start), start));
    }

    // PCRE2's \s also takes U+180E (MONGOLIAN VOWEL SEPARATOR, a space in
    // Unicode before 6.3), the peers' \s is White_Space: the peer is given
    // the class PCRE2 matches.
    void whitespace_class(bool negated, std::size_t start, bool in_class) {
        if (!in_class) {
            rewritten_.push_back({start, 2, negated ? R"([^\s\x{180E}])" : R"([\s\x{180E}])"});
        } else if (!negated) {
            rewritten_.push_back({start, 2, R"(\s\x{180E})"});
        } else {
            class_takes_non_space_ = true;
        }
    }

    void character_class_at() {
        const std::size_t start = at_;
        ++at_;
        if (peek() == '^') ++at_;
        if (peek() == ']') ++at_;  // a ']' first is a literal
        class_takes_space_ = false;
        class_takes_non_space_ = false;
        while (true) {
            if (at_end()) fail(fmt::format("an unclosed '[' at offset {}", start));
            const char c = peek();
            if (c == ']') {
                ++at_;
                break;
            }
            const std::string_view two = pattern_.substr(at_, 2);
            if (c == '\\') {
                // Refused as outside a class where the engines differ (\b, a
                // backspace here, with them: no harm in refusing more).
                if (two == R"(\s)") class_takes_space_ = true;
                escape(true);
            } else if (two == "[:" && pattern_.find(":]", at_ + 2) != std::string_view::npos) {
                // PCRE2 reads [:alpha:] as \p{L} here, tiktoken's engine as
                // ASCII letters, Oniguruma as every alphabetic character.
                const std::size_t close = pattern_.find(":]", at_ + 2);
                fail(fmt::format("the POSIX class {} at offset {}, which each engine takes from other tables",
                                 pattern_.substr(at_, close + 2 - at_), at_));
            } else if (c == '[') {
                fail(fmt::format("a '[' inside a class at offset {}, a nested class to Oniguruma and "
                                 "tiktoken's engine",
                                 at_));
            } else if (two == "&&") {
                fail(fmt::format("'&&' inside a class at offset {}, an intersection to Oniguruma and "
                                 "tiktoken's engine",
                                 at_));
            } else if ((two == "--" || two == "~~") && !for_hf()) {
                fail(fmt::format("'{}' inside a class at offset {}, a set operation to tiktoken's engine", two, at_));
            } else {
                ++at_;
            }
        }
        if (class_takes_non_space_ && !class_takes_space_) {
            fail(fmt::format("\\S inside the class at offset {}: PCRE2 leaves U+180E out of it, the peers do not "
                             "(write the class without \\S)",
                             start));
        }
    }

    void anchor(char c) {
        if (c == '$') {
            // \s++$: the possessive run takes every newline, so '$' can only
            // meet the end of the text or a character that is no newline, and
            // reads as the end of the text to every engine.
            if (pattern_.substr(0, at_).ends_with(R"(\s++)")) {
                ++at_;
                return;
            }
            fail(fmt::format("'$' at offset {}, which the engines place differently around newlines", at_));
        }
        if (for_hf()) fail(fmt::format("'^' at offset {}, the start of any line to Oniguruma", at_));
        ++at_;
    }

    // A group; whether it consumes a character.
    bool group(bool sequence_final) {
        const std::size_t start = at_;
        ++at_;
        bool lookaround = false;
        if (peek() == '?') {
            ++at_;
            const char kind = peek();
            if (kind == ':' || kind == '>') {
                ++at_;
            } else if (kind == '=' || kind == '!') {
                ++at_;
                lookaround = true;
            } else if (kind == '<' && (peek(1) == '=' || peek(1) == '!')) {
                at_ += 2;
                lookaround = true;
            } else if (kind == '<' || kind == '\'' || (kind == 'P' && peek(1) == '<')) {
                const char close = kind == '\'' ? '\'' : '>';
                const std::size_t end = pattern_.find(close, at_ + 1);
                if (end == std::string_view::npos) fail(fmt::format("an unclosed group name at offset {}", start));
                at_ = end + 1;
            } else {
                // Flags: (?flags) or (?flags:...).
                const std::size_t flags = at_;
                while (!at_end() && (std::isalpha(static_cast<unsigned char>(peek())) || peek() == '-')) ++at_;
                const std::string_view letters = pattern_.substr(flags, at_ - flags);
                if (letters.empty() || (peek() != ')' && peek() != ':')) {
                    fail(fmt::format("a group at offset {} that the engines do not read alike", start));
                }
                for (const char flag : letters) {
                    if (flag == 'x' || ((flag == 's' || flag == 'm') && for_hf()) ||
                        (flag != 'i' && flag != 's' && flag != 'm' && flag != '-')) {
                        fail(fmt::format("the flag '{}' at offset {}, which the engines do not read alike", flag,
                                         start));
                    }
                }
                if (peek() == ')') {
                    ++at_;
                    return false;
                }
                ++at_;
            }
        } else if (peek() == '*') {
            fail(fmt::format("a verb at offset {}", start));
        }
        // Whether the inside is final: the group ends its alternative, is
        // final itself and does not repeat.
        const std::size_t close = closing_paren(start);
        const bool inside_final = sequence_final && quantifier_at(close + 1).length == 0 && ends_alternative(close + 1);
        const bool may_be_empty = alternation(inside_final);
        if (peek() != ')') fail(fmt::format("an unclosed '(' at offset {}", start));
        ++at_;
        return !lookaround && !may_be_empty;
    }

    // The offset of the ')' closing the group opened at `open`.
    std::size_t closing_paren(std::size_t open) const {
        int depth = 0;
        for (std::size_t k = open; k < pattern_.size(); ++k) {
            const char c = pattern_[k];
            if (c == '\\') {
                ++k;
            } else if (c == '[') {
                ++k;
                if (k < pattern_.size() && pattern_[k] == '^') ++k;
                if (k < pattern_.size() && pattern_[k] == ']') ++k;
                while (k < pattern_.size() && pattern_[k] != ']') {
                    if (pattern_[k] == '\\') ++k;
                    if (k + 1 < pattern_.size() && pattern_[k] == '[' && pattern_[k + 1] == ':') {
                        const std::size_t end = pattern_.find(":]", k + 2);
                        k = end == std::string_view::npos ? pattern_.size() : end + 1;
                    }
                    ++k;
                }
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return k;
            }
        }
        return pattern_.size();
    }

    std::string_view pattern_;
    ExportFormat format_;
    bool custom_;
    std::size_t at_ = 0;
    // What the peer is given in place of the pattern's own text: the '+' of a
    // possessive interval hf reads as greedy dropped, \s spelled out.
    struct Rewrite {
        std::size_t at;
        std::size_t length;
        std::string text;
    };
    std::vector<Rewrite> rewritten_;
    // Of the class being read (classes do not nest): whether it holds \s, \S.
    bool class_takes_space_ = false;
    bool class_takes_non_space_ = false;
};

}  // namespace

std::string oniguruma_pattern(std::string_view pattern) {
    return PatternReader(pattern, ExportFormat::hf, false).read();
}

std::string export_pattern(const BytePairEncoder& encoder, ExportFormat format) {
    const SplitRule rule = encoder.encoding_rule();
    const auto named = [&](std::string_view pattern) {
        return format == ExportFormat::tiktoken ? std::string(pattern) : oniguruma_pattern(pattern);
    };
    switch (rule.rule) {
        case WordRule::delimiters:
            return whole_text_pattern(encoder);
        case WordRule::unicode:
            return unicode_rule_pattern();
        case WordRule::gpt2:
            return named(gpt2_pattern);
        case WordRule::cl100k:
            return named(cl100k_pattern);
        case WordRule::o200k:
            return named(o200k_pattern);
        case WordRule::pattern:
            break;
    }
    // tiktoken leaves out what no match covers, and Hugging Face's Split
    // makes a run of it one piece; Tokfen makes each such character a piece
    // of its own, as a last alternative taking one character does: it is
    // tried only where no match of the pattern starts.
    const std::string checked = PatternReader(rule.pattern, format, true).read();
    return "(?:" + checked + R"()|[\s\S])";
}

}  // namespace Tokfen
