#include "tokenizer/words/corpus.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>


#include "tokenizer/concurrency/exception_state.hpp"
#include "tokenizer/platform/file.hpp"
#include "tokenizer/splitting/named_splitters.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/words/unicode_word_splitter.hpp"
#include "tokenizer/words/word_splitter.hpp"
#include "tokenizer/error.hpp"

namespace Tokfen {

namespace {

// Large enough to amortise the read calls, small enough to stay in cache.
constexpr std::size_t read_block_size = 1 << 20;
// Files from this size on are counted in two halves on two threads.
constexpr std::uint64_t parallel_file_size = std::uint64_t{16} << 20;
// How far past the middle to look for a place to cut.
constexpr std::size_t cut_search_window = 1 << 16;

[[noreturn]] void fail(ErrorKind kind, const std::string& filename) { throw Error(kind, {}, filename); }

// Bytes read so far, added to by every reading thread and reported by the
// one that started the training.
struct ReadingProgress {
    const ProgressListener* listener = nullptr;
    std::uint64_t total = 0;
    std::atomic<std::uint64_t> done{0};

    void add(std::size_t bytes, bool report) {
        const std::uint64_t now = done.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        if (report && listener != nullptr) (*listener)(TrainingStage::reading, now, total);
    }
};

// Reads up to `size` bytes at `offset` (or, with no offset, from the current
// position); fewer only at the end of the file.
std::size_t read_block(platform::File& file, char* into, std::size_t size, std::optional<std::uint64_t> offset,
                       const std::string& filename, Cancellation& cancel = Cancellation::none()) {
    const std::span<char> block(into, size);
    const std::optional<std::size_t> got = offset ? file.read_at(block, *offset) : file.read(block, cancel);
    if (!got) fail(ErrorKind::corpus_not_read, filename);
    return *got;
}

template <typename Splitter>
void count_stream(platform::File& file, Splitter& splitter, const std::string& filename, Cancellation& cancel,
                  ReadingProgress& progress) {
    std::vector<char> block(read_block_size);
    while (const std::size_t got = read_block(file, block.data(), block.size(), std::nullopt, filename, cancel)) {
        splitter.feed(std::string_view(block.data(), got));
        progress.add(got, true);
        cancel.checkpoint();
    }
}

// Counts the bytes [begin, end) of the file, or fewer if it has shrunk since.
template <typename Splitter>
void count_range(platform::File& file, std::uint64_t begin, std::uint64_t end, Splitter& splitter,
                 const std::string& filename, Cancellation& cancel, ReadingProgress& progress, bool report) {
    std::vector<char> block(read_block_size);
    while (begin < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - begin));
        const std::size_t got = read_block(file, block.data(), want, begin, filename);
        if (got == 0) break;
        splitter.feed(std::string_view(block.data(), got));
        begin += got;
        progress.add(got, report);
        cancel.checkpoint();
    }
}

// A place a little past the middle of the file where `is_cut` says it can be
// cut, or 0 if none is near. The window read from the middle may start
// inside a character: each rule's test judges only the bytes it is shown,
// and the first three are only looked back on (is_safe_cut looks that far).
template <typename IsCut>
std::uint64_t find_cut(platform::File& file, std::uint64_t size, const std::string& filename, IsCut&& is_cut) {
    const std::uint64_t middle = size / 2;
    std::vector<char> window(cut_search_window);
    const std::size_t got = read_block(file, window.data(), window.size(), middle, filename);
    const std::string_view text(window.data(), got);
    for (std::size_t at = 3; at < text.size(); ++at) {
        if (is_cut(text, at)) return middle + at;
    }
    return 0;
}

// Counts the two halves of a large file at once, cut where `is_cut` allows:
// `count_first(counts, cut)` counts the bytes before the cut, and
// `count_second(counts, cut)` those from it on. The words of the second half
// are appended to the first's table, so first-occurrence order, counts and
// everything else come out as from one pass.
template <typename IsCut, typename CountFirst, typename CountSecond>
bool count_in_parallel(platform::File& file, WordCounts& counts, const std::string& filename, IsCut&& is_cut,
                       CountFirst&& count_first, CountSecond&& count_second) {
    const std::optional<std::uint64_t> regular_size = file.regular_size();
    if (!regular_size || *regular_size < parallel_file_size) return false;
    const std::uint64_t cut = find_cut(file, *regular_size, filename, is_cut);
    if (cut == 0) return false;

    WordCounts second;
    std::exception_ptr second_failure;
    auto count_second_half = [&] {
        prepare_exception_state();
        try {
            count_second(second, cut);
        } catch (...) {
            second_failure = std::current_exception();
        }
    };
    std::thread worker;
    try {
        worker = std::thread(count_second_half);
    } catch (const std::system_error&) {
        return false;  // no thread to be had (no room for its stack): count in one pass
    }
    std::exception_ptr first_failure;
    try {
        count_first(counts, cut);
    } catch (...) {
        first_failure = std::current_exception();
    }
    worker.join();
    if (first_failure) std::rethrow_exception(first_failure);
    if (second_failure) std::rethrow_exception(second_failure);
    counts.append(second);
    return true;
}

// The delimiters rule: cut at a space that starts a word whatever came
// before it (is_safe_cut).
bool count_delimited_in_parallel(platform::File& file, WordCounts& counts, const std::string& filename,
                                 Cancellation& cancel, ReadingProgress& progress) {
    const std::uint64_t size = file.regular_size().value_or(0);
    return count_in_parallel(
        file, counts, filename, is_safe_cut,
        [&](WordCounts& into, std::uint64_t cut) {
            WordSplitter splitter(into);
            count_range(file, 0, cut, splitter, filename, cancel, progress, true);
            splitter.finish_before_space();
        },
        [&](WordCounts& into, std::uint64_t cut) {
            WordSplitter splitter(into);
            splitter.start_after_space();
            count_range(file, cut + 1, size, splitter, filename, cancel, progress, false);
            splitter.finish();
        });
}

// Counts the two halves of a large file with a counter of each half's own,
// `make_counter(into)`, fed its bytes and finished: for the rules whose
// splitter keeps no state across a cut `is_cut` allows.
template <typename IsCut, typename MakeCounter>
bool count_halves_in_parallel(platform::File& file, WordCounts& counts, const std::string& filename, IsCut&& is_cut,
                              MakeCounter&& make_counter, Cancellation& cancel, ReadingProgress& progress) {
    const std::uint64_t size = file.regular_size().value_or(0);
    const auto count_part = [&](WordCounts& into, std::uint64_t begin, std::uint64_t end, bool report) {
        auto counter = make_counter(into);
        count_range(file, begin, end, counter, filename, cancel, progress, report);
        counter.finish();
    };
    return count_in_parallel(
        file, counts, filename, is_cut, [&](WordCounts& into, std::uint64_t cut) { count_part(into, 0, cut, true); },
        [&](WordCounts& into, std::uint64_t cut) { count_part(into, cut, size, false); });
}

// The named patterns: cut where both sides split on their own as the whole
// does (is_named_pattern_safe_cut).
bool count_named_in_parallel(platform::File& file, const TextSplitter& splitter, WordCounts& counts,
                             const std::string& filename, Cancellation& cancel, ReadingProgress& progress) {
    return count_halves_in_parallel(
        file, counts, filename, is_named_pattern_safe_cut,
        [&](WordCounts& into) { return StreamedWordCounter(splitter, into, cancel); }, cancel, progress);
}

// The Unicode rule: cut before a line break that follows an ASCII character
// other than whitespace (is_unicode_safe_cut).
bool count_unicode_in_parallel(platform::File& file, WordCounts& counts, const std::string& filename,
                               Cancellation& cancel, ReadingProgress& progress) {
    return count_halves_in_parallel(
        file, counts, filename, is_unicode_safe_cut, [](WordCounts& into) { return UnicodeWordSplitter(into); },
        cancel, progress);
}

}  // namespace

WordCounts load_corpus(const std::string& filename, Cancellation& cancel, const ProgressListener* listener,
                       const SplitRule& rule) {
    std::optional<TextSplitter> splitter;
    if (rule.rule != WordRule::delimiters && rule.rule != WordRule::unicode) splitter.emplace(rule);
    platform::File file = platform::File::open_for_reading(filename);
    if (!file.is_open()) fail(ErrorKind::corpus_not_opened, filename);

    ReadingProgress progress;
    progress.listener = listener;
    progress.total = file.regular_size().value_or(0);
    WordCounts counts;
    if (splitter && splitter->cuts_apart_at_named_pattern_safe_cuts() &&
        count_named_in_parallel(file, *splitter, counts, filename, cancel, progress)) {
        return counts;
    }
    if (splitter) {
        StreamedWordCounter counter(*splitter, counts, cancel);
        count_stream(file, counter, filename, cancel, progress);
        counter.finish();
    } else if (rule.rule == WordRule::unicode) {
        if (unicode_words_available() && count_unicode_in_parallel(file, counts, filename, cancel, progress)) {
            return counts;
        }
        UnicodeWordSplitter unicode_splitter(counts);
        count_stream(file, unicode_splitter, filename, cancel, progress);
        unicode_splitter.finish();
    } else if (!count_delimited_in_parallel(file, counts, filename, cancel, progress)) {
        WordSplitter splitter(counts);
        count_stream(file, splitter, filename, cancel, progress);
        splitter.finish();
    }
    return counts;
}

}  // namespace Tokfen
