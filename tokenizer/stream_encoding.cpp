#include "tokenizer/stream_encoding.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/parallel_for.hpp"

namespace Tokfen {

namespace {

// Reads until `buffer` holds `wanted` bytes or the stream ends; whether it ended.
bool fill(std::string& buffer, std::size_t wanted, const ReadBytes& read) {
    while (buffer.size() < wanted) {
        const std::size_t held = buffer.size();
        buffer.resize(wanted);
        const std::size_t got = read(std::span<char>(buffer.data() + held, wanted - held));
        buffer.resize(held + got);
        if (got == 0) return true;
    }
    return false;
}

// `text` cut into up to `parts` pieces of about equal size, at cuts.
std::vector<std::string_view> split_at_cuts(const BytePairEncoder& encoder, std::string_view text, std::size_t parts) {
    std::vector<std::string_view> pieces;
    const std::size_t size = text.size() / parts + 1;
    while (text.size() > size) {
        const std::size_t cut = encoder.last_cut(text.substr(0, size));
        if (cut == 0) break;  // no cut in this stretch: the rest stays one piece
        pieces.push_back(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    if (!text.empty()) pieces.push_back(text);
    return pieces;
}

}  // namespace

void encode_stream(const BytePairEncoder& encoder, const ReadBytes& read, const WriteIds& write, unsigned threads,
                   Cancellation& cancel, std::size_t block_size) {
    threads = resolve_thread_count(threads);
    const std::size_t round_size = block_size * threads;
    std::string buffer;
    for (bool ended = false; !ended;) {
        cancel.checkpoint();
        ended = fill(buffer, buffer.size() + round_size, read);
        std::size_t cut = buffer.size();
        if (!ended) {
            cut = encoder.last_cut(buffer);
            // No cut in all of it: read on until there is one, or the end.
            while (cut == 0 && !ended) {
                ended = fill(buffer, buffer.size() + round_size, read);
                cut = ended ? buffer.size() : encoder.last_cut(buffer);
            }
        }
        const std::vector<std::string_view> pieces =
            split_at_cuts(encoder, std::string_view(buffer).substr(0, cut), threads);
        std::vector<std::vector<TokenId>> encoded(pieces.size());
        parallel_for(pieces.size(), threads, cancel, [&](std::size_t k) { encoded[k] = encoder.encode(pieces[k], cancel); });
        for (const std::vector<TokenId>& ids : encoded) write(ids);
        buffer.erase(0, cut);
    }
}

}  // namespace Tokfen
