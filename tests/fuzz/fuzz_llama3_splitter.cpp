// Llama 3's splitter against PCRE2 running its pattern in both spellings
// that choose it (as given, and as a tokenizer.json's Split hands it on):
// on any text of characters that PCRE2 and tiktoken class alike
// (pcre2_reference.hpp), it cuts the pieces PCRE2 cuts; in batches, streamed
// with a cut anywhere, or cut in two at a place is_named_pattern_safe_cut
// allows, it cuts the pieces it cuts in one call. The texts end in
// whitespace often, where Llama 3's pattern parts from cl100k's.
#include <algorithm>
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

constexpr std::string_view endings[] = {"", " ", "\n", "  \n  ", "\r\n\t", "\n\xC2\xA0", " \xE3\x80\x80\n "};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static pcre2_code* const as_given = compile(Tokfen::llama3_pattern);
    static pcre2_code* const as_tokenizer_json = compile(Tokfen::llama3_tokenizer_json_pattern);
    if (size < 3) return 0;
    const std::size_t batch = 1 + data[0] % 7;
    std::string text = text_from(data + 3, size - 3);
    text += endings[data[2] % std::size(endings)];
    const std::size_t cut = data[1] % (text.size() + 1);

    const std::vector<std::size_t> whole = split_whole(Tokfen::split_llama3, text);
    if (whole != pcre2_ends(as_given, text)) std::abort();
    if (whole != pcre2_ends(as_tokenizer_json, text)) std::abort();

    std::vector<std::size_t> batched;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t before = batched.size();
        at = Tokfen::split_llama3(text, at, batched, batch, false);
        if (batched.size() - before != std::min(batch, whole.size() - before)) std::abort();
    }
    if (batched != whole) std::abort();

    std::vector<std::size_t> streamed;
    const std::size_t resume =
        Tokfen::split_llama3(std::string_view(text).substr(0, cut), 0, streamed, static_cast<std::size_t>(-1), true);
    Tokfen::split_llama3(text, resume, streamed, static_cast<std::size_t>(-1), false);
    if (streamed != whole) std::abort();

    for (std::size_t at = cut; at < text.size(); ++at) {
        if (!Tokfen::is_named_pattern_safe_cut(text, at)) continue;
        std::vector<std::size_t> halves = split_whole(Tokfen::split_llama3, std::string_view(text).substr(0, at));
        for (const std::size_t end : split_whole(Tokfen::split_llama3, std::string_view(text).substr(at))) {
            halves.push_back(at + end);
        }
        if (halves != whole) std::abort();
        break;
    }
    return 0;
}
