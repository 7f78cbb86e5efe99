// The streamed splitter against the literal one, on any bytes, in blocks of
// any size; and every byte of the text lands in exactly one counted word.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tests/oracle/literal_bpe.hpp"
#include "tokenizer/words/word_splitter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t block_size = 1 + data[0] % 16;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    Tokfen::WordCounts streamed;
    Tokfen::WordSplitter splitter(streamed);
    for (std::size_t at = 0; at < text.size(); at += block_size) splitter.feed(text.substr(at, block_size));
    splitter.finish();
    const Tokfen::WordCounts expected = Tokfen::literal::split_words(text);

    if (streamed.size() != expected.size()) std::abort();
    std::size_t bytes_counted = 0;
    const auto got = streamed.entries();
    const auto want = expected.entries();
    for (std::size_t k = 0; k < want.size(); ++k) {
        if (got[k].word != want[k].word || got[k].count != want[k].count) std::abort();
        bytes_counted += got[k].word.size() * static_cast<std::size_t>(got[k].count);
    }
    if (bytes_counted != text.size()) std::abort();
    return 0;
}
