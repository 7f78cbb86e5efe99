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

    // The hash the table places `bytes` by.
    static std::uint64_t hash_of(std::string_view bytes);
    // Fetches the place of bytes of this hash ahead of an insert or a find:
    // a caller with many to do hides the wait for memory behind the work
    // between (only a hint; the table is the same without it).
    void prefetch(std::uint64_t hash) const;

    // Adds `bytes` with `number`, unless they are there already: returns the
    // number they were added with then, or `absent` when added now. `hash`
    // is hash_of(bytes).
    std::uint32_t insert(std::string_view bytes, std::uint32_t number, std::uint64_t hash);
    std::uint32_t insert(std::string_view bytes, std::uint32_t number) { return insert(bytes, number, hash_of(bytes)); }
    // The number `bytes` were added with, or `absent`.
    std::uint32_t find(std::string_view bytes, std::uint64_t hash) const;
    std::uint32_t find(std::string_view bytes) const { return find(bytes, hash_of(bytes)); }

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
