// Split patterns run by PCRE2.
//
// The pieces are those of Python's regex.finditer(pattern + r"|[\s\S]"),
// which is how tiktoken runs its patterns too: from where the last piece
// ended, the leftmost match of the pattern; every character before it a
// piece of its own; an empty match no piece, followed by a non-empty match
// anchored where it was found, or else by the character there. One search
// finds the next match however many uncovered characters lie before it.
//
// Streaming (more_may_follow) leans on PCRE2_PARTIAL_HARD: a search that
// needs a character beyond the end (including the assertions $, \z, \b and
// lookaheads looking there) reports a partial match instead of deciding,
// and the splitter stops where that match would start. A complete match that
// ends at the end of the text is held back as well, so that no piece ending
// there is final until the text is.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "tokenizer/error.hpp"
#include "tokenizer/splitting/regex_pattern.hpp"

namespace Tokfen {

namespace {

struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;

struct CompileContextFree {
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

std::string pcre2_message(int error_code) {
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(error_code, buffer, sizeof buffer);
    if (length < 0) return fmt::format("PCRE2 error {}", error_code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// What the pattern's text tells about how it must be run, which PCRE2 does
// not report: read by skipping escapes, \Q...\E and (?#...) comments. A
// match is never missed; a (*...) or \K inside a character class or an
// extended-mode comment is taken for one (costing speed, or a refusal).
struct PatternTraits {
    // \G (true only where a search starts) or a (*VERB) such as (*COMMIT) or
    // (*SKIP), which end or skip an unanchored search's later start
    // positions: the pattern must be tried at each position on its own.
    bool start_position_matters = false;
    // Where a \K is: it reports a match starting after where it began, and
    // characters skipped that way would belong to no piece.
    std::optional<std::size_t> match_start_reset_at;
};

PatternTraits read_traits(std::string_view pattern) {
    PatternTraits traits;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const char c = pattern[at];
        const char next = at + 1 < pattern.size() ? pattern[at + 1] : '\0';
        if (c == '\\') {
            if (next == 'Q') {
                const std::size_t quote_end = pattern.find("\\E", at + 2);
                at = quote_end == std::string_view::npos ? pattern.size() : quote_end + 2;
                continue;
            }
            if (next == 'G') traits.start_position_matters = true;
            if (next == 'K' && !traits.match_start_reset_at) traits.match_start_reset_at = at;
            at += 2;
            continue;
        }
        if (c == '(' && next == '*') traits.start_position_matters = true;
        if (c == '(' && pattern.substr(at, 3) == "(?#") {
            const std::size_t comment_end = pattern.find(')', at);
            at = comment_end == std::string_view::npos ? pattern.size() : comment_end + 1;
            continue;
        }
        ++at;
    }
    return traits;
}

Code compile(std::string_view pattern, std::uint32_t extra_options) {
    std::unique_ptr<pcre2_compile_context, CompileContextFree> context(pcre2_compile_context_create(nullptr));
    if (!context) throw std::bad_alloc();
    // Fixed here rather than left to how the library was built: what $ and .
    // treat as a newline (Python's regex: \n) and what \R matches.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    pcre2_set_bsr(context.get(), PCRE2_BSR_UNICODE);
    // \C matches a single byte: a piece could end inside a character.
    const std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C | extra_options;
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error_code,
                            &error_offset, context.get()));
    if (!code) {
        if (error_code == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
        throw Error(ErrorKind::invalid_pattern, fmt::format("{} at offset {}", pcre2_message(error_code), error_offset));
    }
    return code;
}

// JIT-compiles `code` for complete and hard-partial matching; whether that
// worked (a platform without a JIT, or (*NO_JIT), leaves the interpreter).
bool jit_compile(pcre2_code* code) {
    if (pcre2_jit_compile(code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) != 0) return false;
    std::size_t jit_size = 0;
    return pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &jit_size) == 0 && jit_size > 0;
}

// The JIT's own stack (32 KiB on the machine stack) is enough for the usual
// split patterns; one that backtracks through long pieces gets this much.
constexpr std::size_t large_jit_stack_size = std::size_t{64} << 20;

// A thread's matching state, shared by every pattern: a match data block
// with one pair of offsets (only the whole match is read; PCRE2 fills what
// fits), and a large JIT stack made the first time one is needed.
class MatchScratch {
public:
    MatchScratch() : data_(pcre2_match_data_create(1, nullptr)) {
        if (!data_) throw std::bad_alloc();
    }
    ~MatchScratch() {
        pcre2_match_context_free(large_stack_context_);
        pcre2_jit_stack_free(large_stack_);
        pcre2_match_data_free(data_);
    }
    MatchScratch(const MatchScratch&) = delete;
    MatchScratch& operator=(const MatchScratch&) = delete;

    pcre2_match_data* data() const { return data_; }

    pcre2_match_context* large_stack_context() {
        if (!large_stack_context_) {
            large_stack_ = pcre2_jit_stack_create(32 << 10, large_jit_stack_size, nullptr);
            if (!large_stack_) throw std::bad_alloc();
            large_stack_context_ = pcre2_match_context_create(nullptr);
            if (!large_stack_context_) throw std::bad_alloc();
            pcre2_jit_stack_assign(large_stack_context_, nullptr, large_stack_);
        }
        return large_stack_context_;
    }

private:
    pcre2_match_data* data_;
    pcre2_jit_stack* large_stack_ = nullptr;
    pcre2_match_context* large_stack_context_ = nullptr;
};

MatchScratch& thread_scratch() {
    thread_local MatchScratch scratch;
    return scratch;
}

// Bytes in the UTF-8 sequence `lead` starts (the text is valid UTF-8).
inline std::size_t sequence_length(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

struct RegexPattern::Compiled {
    std::string pattern;
    // Finds the leftmost match from a position on.
    Code searching;
    // Matches only at the position it is given: after an empty match there,
    // and for every search of a pattern whose start position matters.
    Code anchored;
    bool searching_jitted = false;
    bool anchored_jitted = false;
    bool start_position_matters = false;
};

namespace {

enum class Outcome { none, partial, match };

struct Found {
    Outcome outcome;
    std::size_t start = 0;  // of the match, or of the partial match
    std::size_t end = 0;
};

[[noreturn]] void fail_matching(int error_code, std::size_t from) {
    if (error_code == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
    std::string reason;
    switch (error_code) {
        case PCRE2_ERROR_MATCHLIMIT:
        case PCRE2_ERROR_DEPTHLIMIT:
        case PCRE2_ERROR_HEAPLIMIT:
        case PCRE2_ERROR_JIT_STACKLIMIT:
            reason = "the pattern backtracks too much on this text";
            break;
        default:
            reason = "matching failed";
    }
    throw Error(ErrorKind::invalid_pattern,
                fmt::format("{}, searching from byte {} of it (PCRE2: {})", reason, from, pcre2_message(error_code)));
}

Found find(MatchScratch& scratch, const pcre2_code* code, bool jitted, std::string_view text, std::size_t from,
           std::uint32_t options) {
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    options |= PCRE2_NO_UTF_CHECK;
    int result = jitted ? pcre2_jit_match(code, subject, text.size(), from, options, scratch.data(), nullptr)
                        : pcre2_match(code, subject, text.size(), from, options, scratch.data(), nullptr);
    if (result == PCRE2_ERROR_JIT_STACKLIMIT) {
        result = pcre2_jit_match(code, subject, text.size(), from, options, scratch.data(),
                                 scratch.large_stack_context());
    }
    if (result == PCRE2_ERROR_NOMATCH) return {Outcome::none};
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(scratch.data());
    // A pattern cannot report a match before where the search began, nor
    // one ending before it starts (\K is refused, and PCRE2 refuses it in
    // lookarounds); checked all the same, since the offsets index the text.
    if (result == PCRE2_ERROR_PARTIAL || result >= 0) {
        const std::size_t start = offsets[0];
        const std::size_t end = offsets[1];
        if (start < from || end < start || end > text.size()) {
            throw Error(ErrorKind::invalid_pattern,
                        fmt::format("the pattern reported a match from byte {} to {} when searching from byte {}",
                                    start, end, from));
        }
        return {result == PCRE2_ERROR_PARTIAL ? Outcome::partial : Outcome::match, start, end};
    }
    fail_matching(result, from);
}

// Appends the end of each character of text[at, to) as a piece, while fewer
// than `limit` ends are appended; returns where it stopped.
std::size_t append_characters(std::string_view text, std::size_t at, std::size_t to, std::vector<std::size_t>& ends,
                              std::size_t limit) {
    while (at < to && ends.size() < limit) {
        at = std::min(at + sequence_length(static_cast<unsigned char>(text[at])), to);
        ends.push_back(at);
    }
    return at;
}

}  // namespace

RegexPattern::RegexPattern(std::string_view pattern) : compiled_(std::make_unique<Compiled>()) {
    if (pattern.empty()) {
        // An empty pattern matches only empty strings, so every character
        // would be a word: almost surely a pattern left out by mistake.
        throw Error(ErrorKind::invalid_pattern,
                    "the pattern is empty (to make every character a word of its own, write (?s:.))");
    }
    Compiled& compiled = *compiled_;
    compiled.pattern = std::string(pattern);
    compiled.searching = compile(pattern, 0);
    const PatternTraits traits = read_traits(pattern);
    if (traits.match_start_reset_at) {
        throw Error(ErrorKind::invalid_pattern,
                    fmt::format("\\K cannot be used in a split pattern, whose matches cover the text from where they "
                                "begin (a lookbehind can say what must come before) at offset {}",
                                *traits.match_start_reset_at));
    }
    compiled.start_position_matters = traits.start_position_matters;
    compiled.anchored = compile(pattern, PCRE2_ANCHORED);
    compiled.searching_jitted = jit_compile(compiled.searching.get());
    compiled.anchored_jitted = jit_compile(compiled.anchored.get());
}

RegexPattern::~RegexPattern() = default;
RegexPattern::RegexPattern(RegexPattern&&) noexcept = default;
RegexPattern& RegexPattern::operator=(RegexPattern&&) noexcept = default;

const std::string& RegexPattern::pattern() const { return compiled_->pattern; }

std::size_t RegexPattern::lookbehind() const {
    std::uint32_t characters = 0;
    pcre2_pattern_info(compiled_->searching.get(), PCRE2_INFO_MAXLOOKBEHIND, &characters);
    return characters;
}

std::size_t RegexPattern::split(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                std::size_t max_pieces, bool more_may_follow) const {
    const Compiled& compiled = *compiled_;
    const std::size_t limit = max_pieces > SIZE_MAX - ends.size() ? SIZE_MAX : ends.size() + max_pieces;
    const std::uint32_t options = more_may_follow ? PCRE2_PARTIAL_HARD : 0;
    const pcre2_code* first_code = compiled.start_position_matters ? compiled.anchored.get() : compiled.searching.get();
    const bool first_jitted = compiled.start_position_matters ? compiled.anchored_jitted : compiled.searching_jitted;
    MatchScratch& scratch = thread_scratch();

    std::size_t at = from;
    // Set after an empty match at `at`: the next piece starts there, as the
    // pattern's non-empty match there or else the character there.
    bool after_empty_match = false;
    while (at < text.size() && ends.size() < limit) {
        const Found found = after_empty_match
            ? find(scratch, compiled.anchored.get(), compiled.anchored_jitted, text, at,
                   options | PCRE2_NOTEMPTY_ATSTART)
            : find(scratch, first_code, first_jitted, text, at, options);
        if (found.outcome == Outcome::none) {
            // No match from `at` on, or, anchored, none at `at`: the
            // characters up to the next search are pieces of their own.
            const bool one_position = after_empty_match || compiled.start_position_matters;
            const std::size_t uncovered_end =
                one_position ? std::min(at + sequence_length(static_cast<unsigned char>(text[at])), text.size())
                             : text.size();
            at = append_characters(text, at, uncovered_end, ends, limit);
            after_empty_match = false;
            continue;
        }
        // Characters before a match, or before a partial match, are decided:
        // no match starts at any of them, whatever follows.
        at = append_characters(text, at, found.start, ends, limit);
        if (at < found.start || found.outcome == Outcome::partial || ends.size() == limit) break;
        if (found.end == found.start) {
            // (PCRE2_NOTEMPTY_ATSTART rules out a second one at `at`; if one
            // came, the character there would stand alone, not loop.)
            if (after_empty_match) {
                at = append_characters(text, at, text.size(), ends, ends.size() + 1);
                after_empty_match = false;
            } else {
                after_empty_match = true;
            }
            continue;
        }
        if (more_may_follow && found.end == text.size()) break;
        ends.push_back(found.end);
        at = found.end;
        after_empty_match = false;
    }
    return at;
}

bool regex_patterns_available() { return true; }

}  // namespace Tokfen
