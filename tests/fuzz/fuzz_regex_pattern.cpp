// Split patterns on any valid UTF-8: the pieces cover the text, each ends on
// a character boundary and none is empty; asked for a few at a time, or fed
// the text a block at a time as a stream (each call told more may follow),
// the splitter gives the same pieces as one call over the whole text.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/splitting/code_point_utf8.hpp"
#include "tokenizer/splitting/named_patterns.hpp"
#include "tokenizer/splitting/piece_ends.hpp"
#include "tokenizer/splitting/regex_pattern.hpp"

namespace {

// OpenAI's patterns, and patterns with lookaround, empty matches, \G,
// $ and a backtracking verb: each a different path through the splitter.
constexpr std::array<std::string_view, 11> pattern_texts = {
    Tokfen::gpt2_pattern,
    Tokfen::cl100k_pattern,
    Tokfen::o200k_pattern,
    R"(\s+(?!\S)|\s+|\S+)",
    R"(x*)",
    R"((?=a)|ab|\p{L}{2})",
    R"(\b|\d+(?=px))",
    R"(\Gab|c)",
    R"((?<=a)b+|\w+$|\n)",
    R"(a(*COMMIT)b|c)",
    R"((?i:ab)+|[^\s\p{L}]++)",
};

const std::vector<Tokfen::RegexPattern>& patterns() {
    static const std::vector<Tokfen::RegexPattern> compiled = [] {
        std::vector<Tokfen::RegexPattern> made;
        for (const std::string_view text : pattern_texts) made.emplace_back(text);
        return made;
    }();
    return compiled;
}

// Valid UTF-8 from any bytes: an ASCII byte stands for itself (most of what
// the patterns tell apart is there); a byte above it and the two after it
// name any other code point but a surrogate.
std::string valid_text(const std::uint8_t* data, std::size_t size) {
    std::string text;
    for (std::size_t at = 0; at < size;) {
        if (data[at] < 0x80 || at + 2 >= size) {
            text += Tokfen::utf8_of_code_point(data[at] & 0x7F);
            ++at;
            continue;
        }
        std::uint32_t code_point =
            ((static_cast<std::uint32_t>(data[at] & 0x7F) << 16) | (data[at + 1] << 8) | data[at + 2]) % 0x110000;
        if (code_point >= 0xD800 && code_point < 0xE000) code_point += 0x800;
        text += Tokfen::utf8_of_code_point(code_point);
        at += 3;
    }
    return text;
}

bool starts_character(std::string_view text, std::size_t at) {
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Splits text[..known) from `at` on until the splitter stops; where it stopped.
std::size_t split_all(const Tokfen::RegexPattern& pattern, std::string_view text, std::size_t at,
                      std::vector<std::size_t>& ends, std::size_t batch, bool more_may_follow) {
    while (true) {
        const std::size_t before = ends.size();
        const std::size_t next = pattern.split(text, at, ends, batch, more_may_follow);
        if (ends.size() - before > batch) std::abort();
        if (ends.size() == before) {
            if (next != at) std::abort();
            return at;
        }
        if (next != ends.back()) std::abort();
        at = next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Tokfen::RegexPattern& pattern = patterns()[data[0] % pattern_texts.size()];
    const std::size_t batch = 1 + data[1] % 8;
    const std::size_t block_size = 1 + data[1] / 8;
    const std::string text = valid_text(data + 2, size - 2);

    std::vector<std::size_t> whole;
    if (split_all(pattern, text, 0, whole, Tokfen::piece_batch, false) != text.size()) std::abort();
    std::size_t start = 0;
    for (const std::size_t end : whole) {
        if (end <= start || end > text.size() || !starts_character(text, end)) std::abort();
        start = end;
    }

    std::vector<std::size_t> batched;
    split_all(pattern, text, 0, batched, batch, false);
    if (batched != whole) std::abort();

    // A stream: the text arrives a block at a time, the splitter stopping
    // before the pieces that what follows could change.
    std::vector<std::size_t> streamed;
    std::size_t at = 0;
    for (std::size_t known = 0; known < text.size();) {
        known = std::min(known + block_size, text.size());
        while (!starts_character(text, known)) ++known;
        at = split_all(pattern, std::string_view(text).substr(0, known), at, streamed, batch, true);
        if (streamed.size() > whole.size() || !std::equal(streamed.begin(), streamed.end(), whole.begin())) {
            std::abort();
        }
    }
    split_all(pattern, text, at, streamed, batch, false);
    if (streamed != whole) std::abort();
    return 0;
}
