#include "tokenizer/splitting/text_splitter.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tokenizer/splitting/named_patterns.hpp"
#include "tokenizer/splitting/named_splitters.hpp"
#include "tokenizer/splitting/piece_ends.hpp"
#include "tokenizer/splitting/superword_splitter.hpp"
#include "tokenizer/words/unicode_word_splitter.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen {

namespace {

// The length of the UTF-8 sequence at `text[at]` if it is a valid one (no
// overlong form, no surrogate, nothing past U+10FFFF), else 0. `cut_off` is
// set when the bytes at hand end inside what could still become valid.
std::size_t valid_sequence_at(std::string_view text, std::size_t at, bool& cut_off) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[at + k]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    const std::size_t available = text.size() - at;
    for (std::size_t k = 1; k < length; ++k) {
        if (k == available) {
            cut_off = true;
            return 0;
        }
        const std::uint8_t next = byte(k);
        if (k == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Where the valid UTF-8 run starting at `at` ends.
std::size_t valid_run_end(std::string_view text, std::size_t at, bool& cut_off) {
    while (at < text.size()) {
        // Eight ASCII bytes at a time: most text is mostly ASCII.
        while (text.size() - at >= 8) {
            std::uint64_t eight;
            std::memcpy(&eight, text.data() + at, 8);
            if ((eight & 0x8080808080808080ull) != 0) break;
            at += 8;
        }
        if (at == text.size()) break;
        // The last few bytes of a short text, most often ASCII too.
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = valid_sequence_at(text, at, cut_off);
        if (length == 0) break;
        at += length;
    }
    return at;
}

// A pattern given as a string that is one of the named patterns, spelled
// exactly as tiktoken spells it (a rank file's pat_str passed on as it is):
// its named splitter cuts what tiktoken cuts with it, on every code point
// (PCRE2's tables are an older Unicode's), and far faster.
WordRule splitter_for(const SplitRule& rule) {
    if (rule.rule != WordRule::pattern) return rule.rule;
    if (rule.pattern == gpt2_pattern) return WordRule::gpt2;
    if (rule.pattern == cl100k_pattern) return WordRule::cl100k;
    if (rule.pattern == o200k_pattern) return WordRule::o200k;
    return WordRule::pattern;
}

// Whether a pattern is the split rule of the default second stage, which
// superword models nearly always have: its hand-written splitter cuts what
// PCRE2 cuts with it, several times faster.
bool is_default_superword_rule(const SplitRule& rule) {
    static const std::string default_rule = SuperwordStage{default_superword_pattern, 0}.split_rule().pattern;
    return rule.rule == WordRule::pattern && rule.pattern == default_rule;
}

// Llama 3's pattern as given (a rank file's pattern, pattern=) or as a
// tokenizer.json's Split reaches here (named_patterns.hpp): its splitter
// cuts what tiktoken and tokenizers cut with it, on every code point.
bool is_llama3_rule(const SplitRule& rule) {
    return rule.rule == WordRule::pattern &&
           (rule.pattern == llama3_pattern || rule.pattern == llama3_tokenizer_json_pattern);
}

}  // namespace

TextSplitter::TextSplitter(const SplitRule& rule)
    : rule_(rule),
      splitter_(splitter_for(rule)),
      pattern_splitter_(is_default_superword_rule(rule) ? PatternSplitter::default_superwords
                        : is_llama3_rule(rule)          ? PatternSplitter::llama3
                                                        : PatternSplitter::pcre2) {
    if (rule.rule == WordRule::pattern) {
        // Compiled even for a named pattern, so that a build without PCRE2
        // refuses every pattern alike.
        regex_.emplace(rule.pattern);
        context_bytes_ = splitter_ == WordRule::pattern ? 4 * regex_->lookbehind() : 0;
    }
    if (rule.rule == WordRule::unicode && !unicode_words_available()) {
        WordCounts unused;
        count_text({}, unused, WordRule::unicode);  // throws the core's refusal
    }
}

std::size_t TextSplitter::split_run(std::string_view run, std::size_t from, std::vector<std::size_t>& ends,
                                    bool more_may_follow, MatchBudget& budget) const {
    switch (splitter_) {
        case WordRule::gpt2:
            return split_gpt2(run, from, ends, piece_batch, more_may_follow);
        case WordRule::cl100k:
            return split_cl100k(run, from, ends, piece_batch, more_may_follow);
        case WordRule::o200k:
            return split_o200k(run, from, ends, piece_batch, more_may_follow);
        case WordRule::pattern:
            switch (pattern_splitter_) {
                case PatternSplitter::default_superwords:
                    return split_default_superwords(run, from, ends, piece_batch, more_may_follow);
                case PatternSplitter::llama3:
                    return split_llama3(run, from, ends, piece_batch, more_may_follow);
                case PatternSplitter::pcre2:
                    break;
            }
            return regex_->split(run, from, ends, piece_batch, more_may_follow, budget);
        case WordRule::unicode:
            return split_unicode_words(run, from, ends, piece_batch, more_may_follow);
        case WordRule::delimiters:
            break;
    }
    // A delimiters model encodes a text whole: one piece.
    if (run.size() > from) ends.push_back(run.size());
    return run.size();
}

std::size_t TextSplitter::pieces(std::string_view text, std::size_t from, PieceSink sink, bool more_may_follow,
                                 Cancellation& cancel) const {
    MatchBudget budget(text.size() - from, cancel);
    std::vector<std::size_t> ends;
    // A text has at most one piece a byte: a short one (a line of a batch)
    // asks for a small block, not a whole batch's.
    ends.reserve(std::min(piece_batch, text.size() - from + 1));
    // The valid run holding `from` may begin in the context before it.
    std::size_t run_begin = 0;
    for (bool cut_off = false; run_begin < from;) {
        const std::size_t end = valid_run_end(text, run_begin, cut_off);
        if (end >= from) break;
        run_begin = end + 1;
    }
    run_begin = std::min(run_begin, from);
    std::size_t at = from;
    while (at < text.size()) {
        bool cut_off = false;
        const std::size_t run_end = valid_run_end(text, at, cut_off);
        // A run cut off by the end of the bytes at hand may go on.
        const bool run_may_go_on = more_may_follow && (run_end == text.size() || cut_off);
        const std::string_view run = text.substr(run_begin, run_end - run_begin);
        std::size_t piece_begin = at - run_begin;
        while (piece_begin < run.size()) {
            ends.clear();
            const std::size_t next = split_run(run, piece_begin, ends, run_may_go_on, budget);
            for (const std::size_t end : ends) {
                sink(run.substr(piece_begin, end - piece_begin));
                piece_begin = end;
            }
            if (next == piece_begin && ends.empty()) break;  // the rest waits for more bytes
        }
        if (piece_begin < run.size()) return run_begin + piece_begin;
        at = run_end;
        if (at == text.size()) break;
        if (cut_off && more_may_follow) return at;  // an unfinished character
        // A byte that starts no valid sequence: a piece of its own, and the
        // end of the run before it as an end of text would be.
        sink(text.substr(at, 1));
        run_begin = ++at;
    }
    return at;
}

void TextSplitter::for_each_piece(std::string_view text, PieceSink sink, Cancellation& cancel) const {
    pieces(text, 0, sink, false, cancel);
}

void TextSplitter::for_each_piece_from(std::string_view text, std::size_t from, PieceSink sink,
                                       Cancellation& cancel) const {
    pieces(text, from, sink, false, cancel);
}

std::size_t TextSplitter::for_each_final_piece(std::string_view text, std::size_t from, PieceSink sink,
                                               Cancellation& cancel) const {
    return pieces(text, from, sink, true, cancel);
}

std::size_t keep_rest(std::string& text, std::size_t rest, std::size_t context) {
    const std::size_t kept_from = rest - std::min(rest, context);
    text.erase(0, kept_from);
    return rest - kept_from;
}

void TextSplitter::count(std::string_view text, WordCounts& counts, Cancellation& cancel) const {
    if (rule_.rule == WordRule::delimiters || rule_.rule == WordRule::unicode) {
        count_text(text, counts, rule_.rule);
        return;
    }
    auto add = [&](std::string_view piece) { counts.add(piece); };
    for_each_piece(text, add, cancel);
}

void StreamedWordCounter::feed(std::string_view block) {
    auto add = [&](std::string_view piece) { counts_.add(piece); };
    if (carried_.empty()) {
        const std::size_t rest = splitter_.for_each_final_piece(block, 0, add, cancel_);
        const std::size_t kept_from = rest - std::min(rest, splitter_.context_bytes());
        carried_.assign(block.substr(kept_from));
        carried_from_ = rest - kept_from;
        split_again_at_ = next_split_size(block.size() - rest);
        return;
    }
    carried_.append(block);
    if (carried_.size() - carried_from_ < split_again_at_) return;
    const std::size_t rest = splitter_.for_each_final_piece(carried_, carried_from_, add, cancel_);
    carried_from_ = keep_rest(carried_, rest, splitter_.context_bytes());
    split_again_at_ = next_split_size(carried_.size() - carried_from_);
}

void StreamedWordCounter::finish() {
    auto add = [&](std::string_view piece) { counts_.add(piece); };
    splitter_.for_each_piece_from(carried_, carried_from_, add, cancel_);
    carried_.clear();
    carried_from_ = 0;
    split_again_at_ = 0;
}

}  // namespace Tokfen
