#include "tokenizer/export/export_checks.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "tokenizer/error.hpp"
#include "tokenizer/vocabulary/shown_bytes.hpp"
#include "tokenizer/words/added_token_cutting.hpp"

namespace Tokfen {

namespace {

std::string_view as_text(const ByteString& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string describe_id(TokenId id, const ByteString& bytes) {
    return fmt::format("{} ({})", id, describe_bytes(bytes));
}

// Peers keep one id per byte string; a second id for the same bytes would
// be lost, or taken for the first.
std::optional<std::string> shared_bytes(const BytePairEncoder& encoder, Cancellation& cancel) {
    const Vocabulary& vocabulary = encoder.vocabulary();
    std::unordered_map<std::string_view, TokenId> owners;
    std::vector<ByteString> learned(vocabulary.size() - 256);
    for (std::size_t token = 256; token < vocabulary.size(); ++token) {
        cancel.checkpoint();
        ByteString& bytes = learned[token - 256];
        bytes = vocabulary.bytes_of(static_cast<TokenId>(token));
        const TokenId id = encoder.id_of_token(static_cast<TokenId>(token));
        // A learned token has two bytes or more: none is one of the 256.
        const auto [at, added] = owners.emplace(as_text(bytes), id);
        if (!added) {
            return fmt::format("ids {} and {} both stand for the bytes {}", at->second, id, describe_bytes(bytes));
        }
    }
    for (const SpecialToken& special : encoder.special_tokens()) {
        cancel.checkpoint();
        if (special.bytes.size() == 1) {
            return fmt::format("the special token {} has the bytes of the byte token {}",
                               describe_id(special.id, special.bytes), special.bytes[0]);
        }
        const auto [at, added] = owners.emplace(as_text(special.bytes), special.id);
        if (!added) {
            return fmt::format("the special token {} has the bytes of the token {}",
                               describe_id(special.id, special.bytes), at->second);
        }
    }
    return std::nullopt;
}

// tiktoken encodes a piece by taking it whole when it is a token, and
// otherwise by repeatedly joining the two adjacent parts whose joined bytes
// have the lowest rank (leftmost among equals), whatever pair of parts
// makes those bytes. Tokfen applies rule k only to its own pair (l, r). With
// every id's bytes its own, the two agree on every piece exactly when every
// learned token t, encoded alone by the rules in order, is t itself:
//
// Say that, before rank k, both runs have reached the same parts (at the
// start, the bytes). tiktoken's candidates of rank k are adjacent parts x, y
// whose bytes join to t_k's. Their span's ends are ends of parts in Tokfen's
// run after the rules before k, and no rule ever acted across them, so those
// rules did inside the span what they do to t_k's bytes alone, which (t_k
// being its own encoding) leaves exactly t_k's pair (l, r), the one pass of
// rule k then joining it. So x, y is an occurrence of rule k's pair, and
// every occurrence is a candidate: tiktoken joins them leftmost first, which
// is rule k's left-to-right pass. No candidate of a lower rank j < k appears
// by it: its span would hold bytes that the rules up to j alone make into
// t_j, so Tokfen's run would have made t_j there and left no ends inside it.
// A competing split x|y of a token that tiktoken could join would thus have
// been crossed by an earlier rule in Tokfen's run too. When some t_k is not
// its own encoding, the text t_k is itself the counterexample: tiktoken
// returns t_k whole. The rules (b,c), (a,b), (ab,c) show it: Tokfen encodes
// "abc" as a, bc; tiktoken as abc.
//
// Models that training makes always pass: a rule joins a pair that occurs
// in the words as the rules before it left them.
std::optional<std::string> token_not_its_own_encoding(const BytePairEncoder& encoder, Cancellation& cancel) {
    const Vocabulary& vocabulary = encoder.vocabulary();
    for (std::size_t token = 256; token < vocabulary.size(); ++token) {
        cancel.checkpoint();
        const ByteString bytes = vocabulary.bytes_of(static_cast<TokenId>(token));
        const TokenId id = encoder.id_of_token(static_cast<TokenId>(token));
        const std::vector<TokenId> encoded = encoder.encode_piece(as_text(bytes));
        if (encoded.size() == 1 && encoded[0] == id) continue;
        std::string parts;
        for (const TokenId part : encoded) {
            if (!parts.empty()) parts += ", ";
            parts += std::to_string(part);
        }
        return fmt::format(
            "the token {} is not what its own bytes encode to: the rules in order make them [{}], while tiktoken, "
            "joining by rank, takes a piece that is a token whole",
            describe_id(id, bytes), parts);
    }
    return std::nullopt;
}

// Hugging Face's ByteLevel decoder turns every character of the byte-level
// alphabet back into its byte, a special token's characters too: printable
// ASCII is its own byte, and characters outside the alphabet pass as they
// are, but U+00A1-U+00FF (less the soft hyphen) would become one Latin-1
// byte each and U+0100-U+0143 control bytes.
std::optional<std::string> byte_level_character_in(const std::vector<SpecialToken>& specials) {
    for (const SpecialToken& special : specials) {
        // Two-byte UTF-8 sequences from U+00A1 (C2 A1) to U+0143 (C5 83).
        for (std::size_t at = 0; at + 1 < special.bytes.size(); ++at) {
            const std::uint32_t code_point = ((special.bytes[at] & 0x1Fu) << 6) | (special.bytes[at + 1] & 0x3Fu);
            const bool two_byte_lead = (special.bytes[at] & 0xE0) == 0xC0;
            if (!two_byte_lead || code_point < 0xA1 || code_point > 0x143 || code_point == 0xAD) continue;
            return fmt::format(
                "the special token {} holds the character U+{:04X}, which Hugging Face's byte-level decoder would "
                "turn into a byte of its own",
                describe_id(special.id, special.bytes), code_point);
        }
    }
    return std::nullopt;
}

std::optional<std::string> special_token_problem(const BytePairEncoder& encoder, ExportFormat format,
                                                 Cancellation& cancel) {
    const std::vector<SpecialToken>& specials = encoder.special_tokens();
    for (const SpecialToken& special : specials) {
        if (!is_valid_utf8(special.bytes)) {
            return fmt::format("the special token {} is not valid UTF-8, and special tokens are text there",
                               describe_id(special.id, special.bytes));
        }
    }
    if (format == ExportFormat::hf) return byte_level_character_in(specials);
    // A token inside another is a token found in the other without its last
    // byte or without its first: one pass of the set over each token.
    std::vector<std::string_view> texts;
    std::unordered_map<std::string_view, const SpecialToken*> by_text;
    for (const SpecialToken& special : specials) {
        texts.push_back(as_text(special.bytes));
        by_text.emplace(texts.back(), &special);
    }
    const SpecialTokenSet set(std::span<const std::string_view>(texts), cancel);
    for (const SpecialToken& outer : specials) {
        cancel.checkpoint();
        const std::string_view whole = as_text(outer.bytes);
        for (const std::string_view part : {whole.substr(0, whole.size() - 1), whole.substr(1)}) {
            const std::optional<TokenOccurrence> found = set.find(part, 0, part.size(), cancel);
            if (!found) continue;
            const SpecialToken& inner = *by_text.at(part.substr(found->start, found->length));
            return fmt::format(
                "the special token {} lies inside the special token {}; tiktoken matches special tokens by an "
                "alternation in no fixed order, not the longest first",
                describe_id(inner.id, inner.bytes), describe_id(outer.id, outer.bytes));
        }
    }
    return std::nullopt;
}

}  // namespace

std::string describe_bytes(std::span<const std::uint8_t> bytes) { return "b" + shown_bytes(bytes); }

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::uint8_t lead = bytes[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code_point = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code_point = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code_point = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code_point = lead & 0x07u;
        } else {
            return false;
        }
        if (bytes.size() - at < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[at + k] & 0xC0) != 0x80) return false;
            code_point = (code_point << 6) | (bytes[at + k] & 0x3Fu);
        }
        const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code_point < smallest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
            return false;
        }
        at += length;
    }
    return true;
}

void check_exportable(const BytePairEncoder& encoder, ExportFormat format, Cancellation& cancel) {
    if (encoder.is_imported()) {
        // Its file is the exact form; the checks below argue from rule order.
        throw Error(ErrorKind::not_exportable,
                    "the model is a vocabulary imported from " + encoder.source() +
                        "; that file already holds it exactly",
                    std::string(format_name(format)));
    }
    std::optional<std::string> why = shared_bytes(encoder, cancel);
    if (!why) why = special_token_problem(encoder, format, cancel);
    if (!why && format == ExportFormat::tiktoken) why = token_not_its_own_encoding(encoder, cancel);
    if (why) throw Error(ErrorKind::not_exportable, *why, std::string(format_name(format)));
}

}  // namespace Tokfen
