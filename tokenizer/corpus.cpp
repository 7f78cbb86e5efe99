#include "tokenizer/corpus.hpp"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "tokenizer/word_splitter.hpp"

namespace Tokfen {

namespace {

// Large enough to amortise the read calls, small enough that memory follows
// the number of distinct words rather than the size of the file.
constexpr std::size_t read_block_size = 1 << 20;

}  // namespace

WordCounts load_corpus(const std::string& filename) {
    std::ifstream file(filename, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        throw std::runtime_error("[ERROR]::COULD_NOT_OPEN_FILE: " + filename);
    }
    WordCounts counts;
    WordSplitter splitter(counts);
    std::vector<char> block(read_block_size);
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(file.gcount());
        if (got == 0) break;
        splitter.feed(std::string_view(block.data(), got));
    }
    splitter.finish();
    return counts;
}

}  // namespace Tokfen
