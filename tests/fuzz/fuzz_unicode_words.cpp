// The Unicode word splitter on any bytes: fed in blocks of any size it counts
// the same words as fed the whole text at once, every byte lands in exactly
// one counted word, and no word is empty.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tokenizer/words/unicode_word_splitter.hpp"

namespace {

Tokfen::WordCounts split(std::string_view text, std::size_t block_size) {
    Tokfen::WordCounts counts;
    Tokfen::UnicodeWordSplitter splitter(counts);
    for (std::size_t at = 0; at < text.size(); at += block_size) splitter.feed(text.substr(at, block_size));
    splitter.finish();
    return counts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t block_size = 1 + data[0] % 16;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const Tokfen::WordCounts whole = split(text, text.size() + 1);
    const Tokfen::WordCounts blocks = split(text, block_size);
    const auto want = whole.entries();
    const auto got = blocks.entries();
    if (got.size() != want.size()) std::abort();
    std::size_t bytes_counted = 0;
    for (std::size_t k = 0; k < want.size(); ++k) {
        if (got[k].word != want[k].word || got[k].count != want[k].count || got[k].word.empty()) std::abort();
        bytes_counted += got[k].word.size() * static_cast<std::size_t>(got[k].count);
    }
    if (bytes_counted != text.size()) std::abort();
    return 0;
}
