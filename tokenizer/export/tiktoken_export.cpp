/*
 * Gives a model in the form tiktoken takes: a pattern, ranked token bytes and special tokens.
 * tiktoken_encoding does the checks and gathers the data once; the rank file and the settings JSON
 * are then plain renderings of that struct, which is why they don't check the model again.
 * Together the two texts hold all of the struct.
 */
#include "tokenizer/export/tiktoken_export.hpp"

#include <nlohmann/json.hpp>

#include "tokenizer/export/export_checks.hpp"
#include "tokenizer/export/export_pattern.hpp"

namespace Tokfen {

// Each three bytes become four digits of six bits. A rest of one or two bytes is padded with zero
// bits and '=': the bytes 4D 61 make the group 4D6100, whose six-bit parts 19, 22 and 4 give
// "TWE=", and 4D alone gives "TQ==".
std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    // Written as a sum because size() - 3 would wrap around for fewer than three bytes.
    for (; at + 3 <= bytes.size(); at += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[at]} << 16) | (std::uint32_t{bytes[at + 1]} << 8) | bytes[at + 2];
        text += digits[(group >> 18) & 63];
        text += digits[(group >> 12) & 63];
        text += digits[(group >> 6) & 63];
        text += digits[group & 63];
    }
    const std::size_t left = bytes.size() - at;
    if (left > 0) {
        std::uint32_t group = std::uint32_t{bytes[at]} << 16;
        if (left == 2) group |= std::uint32_t{bytes[at + 1]} << 8;
        text += digits[(group >> 18) & 63];
        text += digits[(group >> 12) & 63];
        text += left == 2 ? digits[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

TiktokenEncoding tiktoken_encoding(const BytePairEncoder& encoder, Cancellation& cancel) {
    // Comes first, so a model that is refused costs neither the pattern nor the table.
    check_exportable(encoder, ExportFormat::tiktoken);
    TiktokenEncoding encoding;
    encoding.pattern = export_pattern(encoder, ExportFormat::tiktoken);
    const Vocabulary& vocabulary = encoder.vocabulary();
    encoding.mergeable_ranks.reserve(vocabulary.size());
    // Model ids grow with the token's number, so this is id order.
    for (std::size_t token = 0; token < vocabulary.size(); ++token) {
        cancel.checkpoint();
        encoding.mergeable_ranks.emplace_back(vocabulary.bytes_of(static_cast<TokenId>(token)),
                                              encoder.id_of_token(static_cast<TokenId>(token)));
    }
    encoding.special_tokens = encoder.special_tokens();
    return encoding;
}

// Goes through tiktoken_encoding so that the checks run here too; this overload cannot be
// cancelled.
std::string tiktoken_rank_file(const BytePairEncoder& encoder) {
    return tiktoken_rank_file(tiktoken_encoding(encoder));
}

std::string tiktoken_rank_file(const TiktokenEncoding& encoding, Cancellation& cancel) {
    std::string file;
    for (const auto& [bytes, rank] : encoding.mergeable_ranks) {
        cancel.checkpoint();
        // Base64 digits include neither space nor newline, so the separators stay unambiguous
        // whatever bytes a token holds.
        file += base64(bytes);
        file += ' ';
        file += std::to_string(rank);
        file += '\n';
    }
    return file;
}

std::string tiktoken_settings_json(const TiktokenEncoding& encoding) {
    nlohmann::ordered_json special_tokens = nlohmann::ordered_json::object();
    for (const SpecialToken& special : encoding.special_tokens) {
        // UTF-8, as tiktoken_encoding checked.
        special_tokens[std::string(special.bytes.begin(), special.bytes.end())] = special.id;
    }
    const nlohmann::ordered_json settings = {{"pat_str", encoding.pattern}, {"special_tokens", special_tokens}};
    return settings.dump(2) + "\n";
}

}  // namespace Tokfen
