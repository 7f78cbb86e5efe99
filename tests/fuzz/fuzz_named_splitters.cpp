// The named splitters against PCRE2 running the same patterns: on any text
// of characters that PCRE2 and tiktoken class alike (pcre2_reference.hpp),
// each splitter cuts the pieces PCRE2 cuts; split in batches, streamed with
// a cut anywhere, or cut in two at a place is_named_pattern_safe_cut allows,
// it cuts the pieces it cuts in one call.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/pcre2_reference.hpp"
#include "tokenizer/splitting/named_patterns.hpp"
#include "tokenizer/splitting/named_splitters.hpp"

namespace {

using namespace pcre2_reference;

struct Pattern {
    pcre2_code* code;
    Splitter splitter;
};

const std::array<Pattern, 3>& patterns() {
    static const std::array<Pattern, 3> all{{
        {compile(Tokfen::gpt2_pattern), Tokfen::split_gpt2},
        {compile(Tokfen::cl100k_pattern), Tokfen::split_cl100k},
        {compile(Tokfen::o200k_pattern), Tokfen::split_o200k},
    }};
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t batch = 1 + data[0] % 7;
    const std::string text = text_from(data + 2, size - 2);
    const std::size_t cut = text.empty() ? 0 : data[1] % (text.size() + 1);

    for (const Pattern& pattern : patterns()) {
        const std::vector<std::size_t> whole = split_whole(pattern.splitter, text);
        if (whole != pcre2_ends(pattern.code, text)) std::abort();

        // In batches of `batch` pieces.
        std::vector<std::size_t> batched;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t before = batched.size();
            at = pattern.splitter(text, at, batched, batch, false);
            if (batched.size() - before != std::min(batch, whole.size() - before)) std::abort();
        }
        if (batched != whole) std::abort();

        // Streamed: the bytes up to `cut` first, with more to follow, then the rest.
        std::vector<std::size_t> streamed;
        const std::size_t resume = pattern.splitter(std::string_view(text).substr(0, cut), 0, streamed,
                                                    static_cast<std::size_t>(-1), true);
        pattern.splitter(text, resume, streamed, static_cast<std::size_t>(-1), false);
        if (streamed != whole) std::abort();

        // Cut in two where it is safe.
        for (std::size_t at = cut; at < text.size(); ++at) {
            if (!Tokfen::is_named_pattern_safe_cut(text, at)) continue;
            std::vector<std::size_t> halves = split_whole(pattern.splitter, std::string_view(text).substr(0, at));
            for (std::size_t end : split_whole(pattern.splitter, std::string_view(text).substr(at))) {
                halves.push_back(at + end);
            }
            if (halves != whole) std::abort();
            break;
        }
    }
    return 0;
}
