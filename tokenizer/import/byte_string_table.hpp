#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Tokfen {

// The tokens of a vocabulary being read, found by their bytes: each entry is
// a view of bytes the caller keeps alive and a number (a line, an id) the
// caller gives it. Open-addressed, keyed by the process's hash key (see
// keyed_hash.hpp), so that a file cannot be made to pile its tokens up in
// one place; a vocabulary of 200,000 tokens is indexed in a few ms.
class ByteStringTable {
public:
    static constexpr std::uint32_t absent = UINT32_MAX;

    explicit ByteStringTable(std::size_t expected_entries);

    // Adds `bytes` with `number`, unless they are there already: returns the
    // number they were added with then, or `absent` when added now.
    std::uint32_t insert(std::string_view bytes, std::uint32_t number);
    // The number `bytes` were added with, or `absent`.
    std::uint32_t find(std::string_view bytes) const;

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string_view bytes;
        std::uint32_t number;
    };
    // The slot where `bytes` are, or the empty one where they would go.
    std::size_t slot_of(std::string_view bytes, std::uint64_t hash) const;
    void grow();

    std::vector<Entry> entries_;
    // Each slot: 0 when empty, else one past the index of its entry in
    // `entries_` in the low half, and bits of the hash in the high half,
    // compared before any bytes are. Up to 2^32 - 2 entries.
    std::vector<std::uint64_t> slots_;
    unsigned shift_ = 64;
};

}  // namespace Tokfen
