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
#include <exception>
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

struct MatchContextFree {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
using MatchContext = std::unique_ptr<pcre2_match_context, MatchContextFree>;

MatchContext new_match_context() {
    MatchContext context(pcre2_match_context_create(nullptr));
    if (!context) throw std::bad_alloc();
    return context;
}

// A thread's matching state, shared by every pattern: a match data block
// with one pair of offsets (only the whole match is read; PCRE2 fills what
// fits), a match context for the limits of each call, and a large JIT stack
// made the first time one is needed.
class MatchScratch {
public:
    MatchScratch() : context_(new_match_context()) { renew_data(); }
    ~MatchScratch() {
        large_stack_context_.reset();
        pcre2_jit_stack_free(large_stack_);
        pcre2_match_data_free(data_);
    }
    MatchScratch(const MatchScratch&) = delete;
    MatchScratch& operator=(const MatchScratch&) = delete;

    pcre2_match_data* data() const { return data_; }
    pcre2_match_context* context() const { return context_.get(); }

    pcre2_match_context* large_stack_context() {
        if (!large_stack_context_) {
            large_stack_ = pcre2_jit_stack_create(32 << 10, large_jit_stack_size, nullptr);
            if (!large_stack_) throw std::bad_alloc();
            large_stack_context_ = new_match_context();
            pcre2_jit_stack_assign(large_stack_context_.get(), nullptr, large_stack_);
        }
        return large_stack_context_.get();
    }

    // The interpreter keeps its backtracking frames in the match data from
    // one call to the next: after a text that made them large, they are
    // given back rather than held by the thread.
    void renew_data() {
        pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
        if (!data) throw std::bad_alloc();
        pcre2_match_data_free(data_);
        data_ = data;
    }

private:
    pcre2_match_data* data_ = nullptr;
    MatchContext context_;
    pcre2_jit_stack* large_stack_ = nullptr;
    MatchContext large_stack_context_;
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

// The pattern's compiled forms.
struct PatternCodes {
    // Finds the leftmost match from a position on.
    Code searching;
    // Matches only at the position it is given: after an empty match there,
    // for every search of a pattern whose start position matters, and where
    // a search at once costs too much.
    Code anchored;
    // The anchored pattern with a callout before each of its items, which
    // counts the steps of a match that does not end quickly (none for a
    // pattern too large to take the callouts).
    Code counted;
    bool searching_jitted = false;
    bool anchored_jitted = false;
    bool counted_jitted = false;
    bool start_position_matters = false;
    // What a step of the interpreter costs against one of the JIT: it copies
    // a frame holding every capture at each backtracking point.
    std::uint64_t interpreter_step_cost = 1;
};

}  // namespace

struct RegexPattern::Compiled : PatternCodes {
    std::string pattern;
};

namespace {

// How a position is searched: most matches end within a few steps and a few
// bytes, and are searched for at full speed with PCRE2's own limit set low
// and only a window of the text after the position in sight, so that such a
// search costs little whatever the pattern. A search that reaches either
// bound is run again anchored and counted (a callout per step of the
// pattern, each step and each byte in sight spent from the text's budget),
// seeing twice as far each time until it is decided.
constexpr std::uint32_t quick_match_limit = 1000;
constexpr std::size_t quick_window = std::size_t{16} << 10;
// Counted steps between two charges to the budget and checks of the stop:
// a few microseconds of matching.
constexpr std::uint64_t steps_between_checks = 1024;
// Quick searches between two checks of the stop.
constexpr unsigned searches_between_checks = 64;

enum class Outcome { none, partial, match };

struct Found {
    Outcome outcome;
    // Of the match or the partial match; for none, where the characters that
    // no match starts at end.
    std::size_t start = 0;
    std::size_t end = 0;
};

std::uint32_t heap_limit_kib(const MatchBudget& budget) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(budget.heap_bytes >> 10, UINT32_MAX));
}

[[noreturn]] void fail_matching(int error_code, std::size_t from, const MatchBudget& budget) {
    if (error_code == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
    std::string reason;
    switch (error_code) {
        case PCRE2_ERROR_HEAPLIMIT:
            reason = fmt::format("a match needs more than {} MiB of memory on this text ({} bytes a byte of it, at "
                                 "least {} MiB)",
                                 budget.heap_bytes >> 20, MatchBudget::heap_bytes_per_byte,
                                 MatchBudget::least_heap_bytes >> 20);
            break;
        case PCRE2_ERROR_MATCHLIMIT:
        case PCRE2_ERROR_DEPTHLIMIT:
        case PCRE2_ERROR_JIT_STACKLIMIT:
            reason = "the pattern backtracks too much on this text";
            break;
        default:
            reason = "matching failed";
    }
    throw Error(ErrorKind::invalid_pattern,
                fmt::format("{}, searching from byte {} of it (PCRE2: {})", reason, from, pcre2_message(error_code)));
}

[[noreturn]] void fail_budget(std::size_t from, const MatchBudget& budget) {
    throw Error(ErrorKind::invalid_pattern,
                fmt::format("the pattern backtracks too much on this text: matching it takes more than the text's "
                            "budget of {} steps ({} a byte of the text, at least {}), searching from byte {} of it",
                            budget.steps, MatchBudget::steps_per_byte, MatchBudget::least_steps, from));
}

// What the callout of counted matching keeps: the steps since the last
// charge, and why it stopped the match if it did. Nothing may be thrown
// through PCRE2's frames, so a stop is kept and rethrown after the call.
struct StepCounter {
    MatchBudget& budget;
    std::uint64_t step_cost = 1;
    std::uint64_t since_charge = 0;
    bool over_budget = false;
    std::exception_ptr stopped;

    // Charges the steps counted so far, and `extra` more; false once the
    // budget is spent or the caller asked to stop.
    bool charge(std::uint64_t extra = 0) {
        const std::uint64_t steps = since_charge + extra;
        const std::uint64_t spent = steps > UINT64_MAX / step_cost ? UINT64_MAX : steps * step_cost;
        since_charge = 0;
        if (spent > budget.steps_left) {
            budget.steps_left = 0;
            over_budget = true;
            return false;
        }
        budget.steps_left -= spent;
        try {
            budget.cancel.checkpoint();
        } catch (...) {
            stopped = std::current_exception();
            return false;
        }
        return true;
    }
};

int count_step(pcre2_callout_block*, void* data) {
    StepCounter& counter = *static_cast<StepCounter*>(data);
    if (++counter.since_charge < steps_between_checks) return 0;
    return counter.charge() ? 0 : PCRE2_ERROR_CALLOUT;
}

// The searches of one split call over one text.
class Matcher {
public:
    Matcher(const PatternCodes& compiled, std::string_view text, bool more_may_follow, MatchBudget& budget)
        : compiled_(compiled), text_(text), more_may_follow_(more_may_follow), budget_(budget),
          scratch_(thread_scratch()) {
        pcre2_set_heap_limit(scratch_.context(), heap_limit_kib(budget));
    }
    ~Matcher() {
        // (The interpreter may hold the frames of its matches; see
        // MatchScratch::renew_data.)
        if (ran_interpreter_) {
            try {
                scratch_.renew_data();
            } catch (const std::bad_alloc&) {
                // The old block stays; it is still usable.
            }
        }
    }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // The leftmost match from `at` on (or, `anchored`, the match at `at`),
    // decided for the whole text: a partial outcome only where the text may
    // go on. A none outcome's start says up to where no match starts.
    Found find(std::size_t at, bool anchored, std::uint32_t options) {
        if (++searches_ == searches_between_checks) {
            searches_ = 0;
            budget_.cancel.checkpoint();
        }
        // After a search that reached PCRE2's limit somewhere ahead, each
        // position is tried on its own until a match is found, rather than
        // every search running into the same place again.
        const bool one_position = anchored || compiled_.start_position_matters || step_by_step_;
        const pcre2_code* code = one_position ? compiled_.anchored.get() : compiled_.searching.get();
        const bool jitted = one_position ? compiled_.anchored_jitted : compiled_.searching_jitted;
        Found found{};
        Quick outcome = quick(code, jitted, at, options, found);
        bool anchored_search = one_position;
        if (outcome == Quick::limit_reached && !one_position) {
            step_by_step_ = true;
            anchored_search = true;
            outcome = quick(compiled_.anchored.get(), compiled_.anchored_jitted, at, options, found);
        }
        if (outcome == Quick::limit_reached) {
            found = counted(at, options, quick_window);
        } else if (outcome == Quick::undecided) {
            found = counted(at, options, 2 * quick_window);
        } else if (anchored_search && found.outcome == Outcome::none) {
            found.start = next_character(at);  // none at `at` says nothing of the positions after it
        }
        if (found.outcome == Outcome::match) step_by_step_ = false;
        return found;
    }

private:
    enum class Quick { decided, undecided, limit_reached };

    std::size_t next_character(std::size_t at) const {
        return std::min(at + sequence_length(static_cast<unsigned char>(text_[at])), text_.size());
    }

    // Where a search from `at` that sees `window` bytes stops looking: on a
    // character's first byte, or the end of the text.
    std::size_t window_end(std::size_t at, std::size_t window) const {
        if (window >= text_.size() - at) return text_.size();
        std::size_t end = at + window;
        while (end > at + 1 && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) --end;
        return end;
    }

    int run(const pcre2_code* code, bool jitted, std::size_t end, std::size_t at, std::uint32_t options,
            pcre2_match_context* context) {
        const auto subject = reinterpret_cast<PCRE2_SPTR>(text_.data());
        options |= PCRE2_NO_UTF_CHECK;
        if (jitted) return pcre2_jit_match(code, subject, end, at, options, scratch_.data(), context);
        ran_interpreter_ = true;
        return pcre2_match(code, subject, end, at, options, scratch_.data(), context);
    }

    // One match call over text_[0, end) (with the large JIT stack when the
    // small one does not do), as a Found; PCRE2's errors are returned in
    // `error`.
    Found call(const pcre2_code* code, bool jitted, std::size_t end, std::size_t at, std::uint32_t options,
               int& error) {
        int result = run(code, jitted, end, at, options, scratch_.context());
        if (result == PCRE2_ERROR_JIT_STACKLIMIT) {
            pcre2_match_context* large = scratch_.large_stack_context();
            pcre2_set_match_limit(large, match_limit_);
            pcre2_set_callout(large, callout_, callout_data_);
            result = run(code, jitted, end, at, options, large);
        }
        error = 0;
        if (result == PCRE2_ERROR_NOMATCH) return {Outcome::none};
        if (result != PCRE2_ERROR_PARTIAL && result < 0) {
            error = result;
            return {Outcome::none};
        }
        // A pattern cannot report a match before where the search began, nor
        // one ending before it starts (\K is refused, and PCRE2 refuses it in
        // lookarounds); checked all the same, since the offsets index the text.
        const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(scratch_.data());
        const std::size_t start = offsets[0];
        const std::size_t match_end = offsets[1];
        if (start < at || match_end < start || match_end > end) {
            throw Error(ErrorKind::invalid_pattern,
                        fmt::format("the pattern reported a match from byte {} to {} when searching from byte {}",
                                    start, match_end, at));
        }
        return {result == PCRE2_ERROR_PARTIAL ? Outcome::partial : Outcome::match, start, match_end};
    }

    // What a search over text_[0, end) found, said for the whole text: a
    // match that ends before `end` (or anywhere, when `end` is the text's
    // end), none before `end`, or characters before a partial match that no
    // match starts at, are decided; a partial match, or one reaching `end`,
    // that starts at `at` is not.
    bool settle(Found& found, std::size_t at, std::size_t end) const {
        if (end == text_.size()) {
            if (found.outcome == Outcome::none) found.start = text_.size();
            return true;
        }
        if (found.outcome == Outcome::none) {
            found.start = end;
            return true;
        }
        if (found.outcome == Outcome::match && found.end < end) return true;
        if (found.start == at) return false;
        found = {Outcome::none, found.start};
        return true;
    }

    std::uint32_t partial_options(std::uint32_t options, std::size_t end) const {
        return options | (more_may_follow_ || end < text_.size() ? PCRE2_PARTIAL_HARD : 0);
    }

    Quick quick(const pcre2_code* code, bool jitted, std::size_t at, std::uint32_t options, Found& found) {
        const std::size_t end = window_end(at, quick_window);
        match_limit_ = quick_match_limit;
        callout_ = nullptr;
        callout_data_ = nullptr;
        pcre2_set_match_limit(scratch_.context(), match_limit_);
        pcre2_set_callout(scratch_.context(), nullptr, nullptr);
        int error = 0;
        found = call(code, jitted, end, at, partial_options(options, end), error);
        if (error == PCRE2_ERROR_MATCHLIMIT) return Quick::limit_reached;
        if (error != 0) fail_matching(error, at, budget_);
        return settle(found, at, end) ? Quick::decided : Quick::undecided;
    }

    // The match at `at`, counted, seeing `window` bytes and twice as many
    // each time that is not enough.
    Found counted(std::size_t at, std::uint32_t options, std::size_t window) {
        for (;;) {
            const std::size_t end = window_end(at, window);
            StepCounter counter{budget_, 1, 0, false, nullptr};
            // The bytes in sight: a step can look through all of them.
            if (!counter.charge(end - at)) finish_counting(counter, at);
            const bool jitted = compiled_.counted ? compiled_.counted_jitted : compiled_.anchored_jitted;
            if (!jitted) counter.step_cost = compiled_.interpreter_step_cost;
            int error = 0;
            Found found = compiled_.counted ? run_counted(counter, at, end, options, error)
                                            : run_limited(counter, at, end, options, error);
            if (error == PCRE2_ERROR_CALLOUT || !counter.charge()) finish_counting(counter, at);
            if (error != 0) fail_matching(error, at, budget_);
            if (found.outcome == Outcome::none) {
                found.start = next_character(at);  // no match starts at `at`
                return found;
            }
            if (settle(found, at, end)) return found;
            window = window > SIZE_MAX / 2 ? SIZE_MAX : 2 * window;
        }
    }

    Found run_counted(StepCounter& counter, std::size_t at, std::size_t end, std::uint32_t options, int& error) {
        match_limit_ = UINT32_MAX;
        callout_ = count_step;
        callout_data_ = &counter;
        pcre2_set_match_limit(scratch_.context(), match_limit_);
        pcre2_set_callout(scratch_.context(), count_step, &counter);
        return call(compiled_.counted.get(), compiled_.counted_jitted, end, at, partial_options(options, end), error);
    }

    // Without callouts: PCRE2's own limit, doubled from one run to the next,
    // each run's limit spent from the budget before it runs.
    Found run_limited(StepCounter& counter, std::size_t at, std::size_t end, std::uint32_t options, int& error) {
        callout_ = nullptr;
        callout_data_ = nullptr;
        pcre2_set_callout(scratch_.context(), nullptr, nullptr);
        for (std::uint32_t limit = 2 * quick_match_limit;; limit = limit > UINT32_MAX / 2 ? UINT32_MAX : 2 * limit) {
            if (!counter.charge(limit)) {
                error = PCRE2_ERROR_CALLOUT;
                return {Outcome::none};
            }
            match_limit_ = limit;
            pcre2_set_match_limit(scratch_.context(), limit);
            const Found found = call(compiled_.anchored.get(), compiled_.anchored_jitted, end, at,
                                     partial_options(options, end), error);
            if (error != PCRE2_ERROR_MATCHLIMIT || limit == UINT32_MAX) return found;
        }
    }

    [[noreturn]] void finish_counting(const StepCounter& counter, std::size_t at) const {
        if (counter.stopped) std::rethrow_exception(counter.stopped);
        fail_budget(at, budget_);
    }

    const PatternCodes& compiled_;
    std::string_view text_;
    bool more_may_follow_;
    MatchBudget& budget_;
    MatchScratch& scratch_;
    // What the call in progress was given, for a retry on the large stack.
    std::uint32_t match_limit_ = quick_match_limit;
    int (*callout_)(pcre2_callout_block*, void*) = nullptr;
    void* callout_data_ = nullptr;
    bool step_by_step_ = false;
    bool ran_interpreter_ = false;
    unsigned searches_ = 0;
};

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
    // A callout per item makes the compiled pattern larger; one near PCRE2's
    // size limit may not take them, and is then counted coarsely.
    try {
        compiled.counted = compile(pattern, PCRE2_ANCHORED | PCRE2_AUTO_CALLOUT);
    } catch (const Error&) {
    }
    compiled.searching_jitted = jit_compile(compiled.searching.get());
    compiled.anchored_jitted = jit_compile(compiled.anchored.get());
    compiled.counted_jitted = compiled.counted && jit_compile(compiled.counted.get());
    std::uint32_t captures = 0;
    pcre2_pattern_info(compiled.searching.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
    compiled.interpreter_step_cost = 1 + captures / 8;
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
                                std::size_t max_pieces, bool more_may_follow, MatchBudget& budget) const {
    const Compiled& compiled = *compiled_;
    const std::size_t limit = max_pieces > SIZE_MAX - ends.size() ? SIZE_MAX : ends.size() + max_pieces;
    Matcher matcher(compiled, text, more_may_follow, budget);

    std::size_t at = from;
    // Set after an empty match at `at`: the next piece starts there, as the
    // pattern's non-empty match there or else the character there.
    bool after_empty_match = false;
    while (at < text.size() && ends.size() < limit) {
        const Found found = after_empty_match ? matcher.find(at, true, PCRE2_NOTEMPTY_ATSTART)
                                              : matcher.find(at, false, 0);
        if (found.outcome == Outcome::none) {
            // No match starts before found.start (anchored, none at `at`):
            // the characters up to there are pieces of their own.
            const std::size_t uncovered_end =
                after_empty_match ? std::min(at + sequence_length(static_cast<unsigned char>(text[at])), text.size())
                                  : found.start;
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

std::size_t RegexPattern::split(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                std::size_t max_pieces, bool more_may_follow) const {
    MatchBudget budget(text.size() - from, Cancellation::none());
    return split(text, from, ends, max_pieces, more_may_follow, budget);
}

bool regex_patterns_available() { return true; }

}  // namespace Tokfen
