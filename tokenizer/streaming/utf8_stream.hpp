#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Tokfen {

// Bytes arriving in pieces turned into UTF-8 text, exactly as Python's
// bytes.decode("utf-8", errors="replace") turns them into text whole,
// however they are cut: each maximal subpart of an ill-formed sequence (a
// byte that no sequence starts with, or the longest start of a sequence
// that the next byte does not continue) becomes one U+FFFD.
//
// Only the start of a sequence that later bytes can still complete is held
// back, at most 3 bytes; a byte that can never be part of valid text comes
// out as U+FFFD at once.
class Utf8Stream {
public:
    // Appends to `text` the text that `bytes` complete.
    void write(std::span<const std::uint8_t> bytes, std::string& text);
    void write(std::string_view bytes, std::string& text) {
        write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), text);
    }

    // Ends the text: a sequence still incomplete becomes one U+FFFD, as at
    // the end of a whole text. What is written after starts a new text.
    void finish(std::string& text);

    // The start of a sequence held back until the next bytes show how it
    // ends.
    std::span<const std::uint8_t> held() const { return std::span(held_).first(held_size_); }

private:
    std::array<std::uint8_t, 3> held_{};
    std::uint8_t held_size_ = 0;
};

}  // namespace Tokfen
