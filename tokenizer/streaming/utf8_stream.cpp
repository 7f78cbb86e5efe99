#include "tokenizer/streaming/utf8_stream.hpp"

#include <cstddef>

namespace Tokfen {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// What a byte that starts a sequence of more than one byte asks of the rest.
// The second byte's range is narrower than 80..BF after E0 (no overlong
// forms), ED (no surrogates), F0 (no overlong forms) and F4 (nothing past
// U+10FFFF); the bytes after it are always 80..BF. This is Unicode's table
// of well-formed sequences, which CPython's decoder follows.
struct Lead {
    std::uint8_t length = 0;  // 0: the byte starts no sequence
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
};

constexpr Lead lead_of(std::uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    return {};  // 80..C1 and F5..FF never start one; ASCII is handled apart
}

// Whether `byte` can be byte number `position` (1 for the second) of the
// sequence that `lead` starts.
constexpr bool continues(const Lead& lead, std::size_t position, std::uint8_t byte) {
    return position == 1 ? byte >= lead.second_low && byte <= lead.second_high : byte >= 0x80 && byte <= 0xBF;
}

void append(std::string& text, const std::uint8_t* bytes, std::size_t count) {
    text.append(reinterpret_cast<const char*>(bytes), count);
}

}  // namespace

void Utf8Stream::write(std::span<const std::uint8_t> bytes, std::string& text) {
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    // A held start first: the new bytes complete it, break it off or, still
    // too few, lengthen it.
    if (held_size_ > 0) {
        const Lead lead = lead_of(held_[0]);
        while (at < size && continues(lead, held_size_, bytes[at])) {
            if (held_size_ + 1u == lead.length) {
                append(text, held_.data(), held_size_);
                append(text, &bytes[at], 1);
                held_size_ = 0;
                ++at;
                break;
            }
            held_[held_size_++] = bytes[at++];
        }
        if (at == size) return;
        if (held_size_ > 0) {
            // Broken off: the byte that does not continue it is read anew.
            text.append(replacement);
            held_size_ = 0;
        }
    }
    while (at < size) {
        // ASCII in runs, the bulk of most text.
        std::size_t ascii_end = at;
        while (ascii_end < size && bytes[ascii_end] < 0x80) ++ascii_end;
        append(text, &bytes[at], ascii_end - at);
        at = ascii_end;
        if (at == size) break;

        const Lead lead = lead_of(bytes[at]);
        if (lead.length == 0) {
            text.append(replacement);
            ++at;
            continue;
        }
        std::size_t length = 1;
        while (length < lead.length && at + length < size && continues(lead, length, bytes[at + length])) ++length;
        if (length == lead.length) {
            append(text, &bytes[at], length);
        } else if (at + length == size) {
            // A start the next bytes may complete.
            for (std::size_t k = 0; k < length; ++k) held_[k] = bytes[at + k];
            held_size_ = static_cast<std::uint8_t>(length);
        } else {
            // The maximal subpart: one replacement, and the byte that broke
            // it off is read anew.
            text.append(replacement);
        }
        at += length;
    }
}

void Utf8Stream::finish(std::string& text) {
    if (held_size_ == 0) return;
    text.append(replacement);
    held_size_ = 0;
}

}  // namespace Tokfen
