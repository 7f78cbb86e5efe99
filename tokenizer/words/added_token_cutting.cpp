#include "tokenizer/words/added_token_cutting.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/error.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/words/word_counts.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen {

SpecialTokenSet::SpecialTokenSet(std::span<const ByteString> tokens) {
    for (const ByteString& token : tokens) {
        if (token.empty()) throw Error(ErrorKind::invalid_argument, "a special token cannot be empty");
    }
    for (const ByteString& token : tokens) {
        tokens_.emplace(token.begin(), token.end());
        first_bytes_[token.front()] = true;
        if (std::find(lengths_.begin(), lengths_.end(), token.size()) == lengths_.end()) {
            lengths_.push_back(token.size());
        }
        longest_ = std::max(longest_, token.size());
    }
    std::sort(lengths_.begin(), lengths_.end(), std::greater<>());
    if (std::count(first_bytes_.begin(), first_bytes_.end(), true) == 1) {
        first_byte_ = static_cast<int>(std::find(first_bytes_.begin(), first_bytes_.end(), true) - first_bytes_.begin());
    }
}

std::size_t SpecialTokenSet::next_candidate(std::string_view text, std::size_t from, std::size_t limit) const {
    if (first_byte_ >= 0) {
        // Most sets share one first byte ('<' of "<|endoftext|>"): memchr
        // skips the text between its occurrences many bytes at a time.
        const void* found = std::memchr(text.data() + from, first_byte_, limit - from);
        return found == nullptr ? limit : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    }
    while (from < limit && !first_bytes_[static_cast<std::uint8_t>(text[from])]) ++from;
    return from;
}

std::optional<TokenOccurrence> SpecialTokenSet::find(std::string_view text, std::size_t from,
                                                     std::size_t limit) const {
    if (empty()) return std::nullopt;
    limit = std::min(limit, text.size());
    for (std::size_t at = from; at < limit; ++at) {
        at = next_candidate(text, at, limit);
        if (at == limit) break;
        for (std::size_t length : lengths_) {
            if (starts_at(text, at, length)) return TokenOccurrence{at, length};
        }
    }
    return std::nullopt;
}

namespace {

template <typename Counter>
void count_blocks(const ReadTextBlock& read, Counter& counter, const SpecialTokenSet& tokens, Cancellation& cancel,
                  const std::function<void(std::size_t)>& block_read) {
    SpecialTokenCuttingCounter<Counter> cutting(tokens, counter);
    std::vector<char> block(std::size_t{1} << 20);
    while (const std::size_t got = read(block)) {
        cutting.feed(std::string_view(block.data(), got));
        if (block_read) block_read(got);
        cancel.checkpoint();
    }
    cutting.finish();
}

}  // namespace

void count_streamed_text(const ReadTextBlock& read, const TextSplitter& splitter, const SpecialTokenSet& tokens,
                         WordCounts& counts, Cancellation& cancel, const std::function<void(std::size_t)>& block_read) {
    if (splitter.rule().rule == WordRule::delimiters) {
        WordSplitter words(counts);
        count_blocks(read, words, tokens, cancel, block_read);
    } else {
        StreamedWordCounter words(splitter, counts, cancel);
        count_blocks(read, words, tokens, cancel, block_read);
    }
}

}  // namespace Tokfen
