#pragma once

#include <cstddef>
#include <cstdint>

namespace Tokfen {

// Whether the delimiters rule may cut a word at this byte: a space, a NUL,
// one of the delimiters, or a multi-byte UTF-8 lead byte (0xC0 to 0xF7).
// Every other byte continues the word it is in.
bool is_cut_byte(std::uint8_t byte);

// What 64 bytes of text hold, one bit per byte (bit k for byte k).
struct ByteMarks {
    std::uint64_t cuts;        // cut bytes (see is_cut_byte)
    std::uint64_t delimiters;  // the delimiters among them
    std::uint64_t high;        // bytes from 0x80 up: none means plain ASCII
};

// Marks data[0, size) in blocks of 64 bytes: marks[k] describes the bytes
// from 64 * k on, and has no bits past the end of the data. `marks` holds
// (size + 63) / 64 entries. Uses AVX2 where the processor has it, byte
// tables elsewhere; both give the same marks.
void mark_bytes(const char* data, std::size_t size, ByteMarks* marks);
// The byte-table version alone, which every processor runs.
void mark_bytes_portable(const char* data, std::size_t size, ByteMarks* marks);

}  // namespace Tokfen
