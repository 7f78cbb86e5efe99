// The block splitters against the per-character splitters they stand in for,
// byte for byte, under all four named patterns and with every kernel this
// processor runs: in one call, in batches, and streamed with a cut anywhere.
// The texts are the fuzzer's bytes as they are (invalid UTF-8 included), or
// built from them out of runs of characters the patterns treat apart, long
// enough to cross blocks and windows.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/splitting/block_splitters.hpp"
#include "tokenizer/splitting/named_splitters.hpp"

namespace {

using Reference = std::size_t (*)(std::string_view, std::size_t, std::vector<std::size_t>&, std::size_t, bool);
using ByBlocks = std::size_t (*)(std::string_view, std::size_t, std::vector<std::size_t>&, std::size_t, bool,
                                 Tokfen::BlockKernel);

struct Rule {
    Reference reference;
    ByBlocks by_blocks;
};

constexpr std::array<Rule, 4> rules{{
    {Tokfen::split_gpt2_by_character, Tokfen::split_gpt2_by_blocks},
    {Tokfen::split_cl100k_by_character, Tokfen::split_cl100k_by_blocks},
    {Tokfen::split_o200k_by_character, Tokfen::split_o200k_by_blocks},
    {Tokfen::split_llama3_by_character, Tokfen::split_llama3_by_blocks},
}};

constexpr std::size_t all_pieces = static_cast<std::size_t>(-1);

constexpr std::array<std::string_view, 48> palette{
    "a", "b", "Z", "s", "S", "t", "l", "L", "v", "V", "e", "E", "r", "d", "m", "M", "0", "7", " ", " ", " ",
    "\n", "\r", "\t", "\x0B", "'", "'", "/", "!", ".", "\x7F", "\x1F",
    "\xC5\xBF", "\xCC\x81", "\xC7\x85", "\xCA\xB0", "\xE4\xB8\xAD", "\xC3\x89", "\xC3\xA9", "\xD9\xA3",
    "\xE2\x85\xA7", "\xC2\xA0", "\xE3\x80\x80", "\xC2\x85", "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\xE4\xB8",
};

// Pairs of bytes: a character of the palette and how often it repeats.
std::string built_text(const std::uint8_t* data, std::size_t size) {
    std::string text;
    for (std::size_t k = 0; k + 1 < size; k += 2) {
        const std::string_view c = palette[data[k] % palette.size()];
        const std::size_t repeat = data[k + 1] < 192 ? 1 : 1 + (data[k + 1] - 192) * 3;
        for (std::size_t r = 0; r < repeat; ++r) text += c;
    }
    return text;
}

void check(std::string_view text, std::size_t batch, std::size_t cut) {
    for (const Rule& rule : rules) {
        std::vector<std::size_t> expected;
        if (rule.reference(text, 0, expected, all_pieces, false) != text.size()) std::abort();
        std::vector<std::size_t> expected_prefix;
        const std::size_t expected_rest = rule.reference(text.substr(0, cut), 0, expected_prefix, all_pieces, true);
        for (const Tokfen::BlockKernel kernel : Tokfen::runnable_block_kernels()) {
            std::vector<std::size_t> whole;
            if (rule.by_blocks(text, 0, whole, all_pieces, false, kernel) != text.size()) std::abort();
            if (whole != expected) std::abort();

            std::vector<std::size_t> batched;
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t before = batched.size();
                at = rule.by_blocks(text, at, batched, batch, false, kernel);
                if (batched.size() - before != std::min(batch, expected.size() - before)) std::abort();
            }
            if (batched != expected) std::abort();

            std::vector<std::size_t> streamed;
            const std::size_t rest = rule.by_blocks(text.substr(0, cut), 0, streamed, all_pieces, true, kernel);
            if (rest != expected_rest || streamed != expected_prefix) std::abort();
            rule.by_blocks(text, rest, streamed, all_pieces, false, kernel);
            if (streamed != expected) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t batch = 1 + data[0] % 9;
    const std::string text =
        data[1] % 4 == 0 ? std::string(reinterpret_cast<const char*>(data + 3), size - 3) : built_text(data + 3, size - 3);
    const std::size_t cut = text.empty() ? 0 : (data[2] * 131u) % (text.size() + 1);
    check(text, batch, cut);
    return 0;
}
