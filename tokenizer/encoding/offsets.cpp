#include "tokenizer/encoding/offsets.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "tokenizer/error.hpp"

namespace Tokfen {

namespace {

// Long loops stop to answer a cancellation this often.
constexpr std::size_t steps_per_checkpoint = std::size_t{1} << 16;

[[noreturn]] void fail_on_unknown_id(const BytePairEncoder& encoder, TokenId id) {
    throw Error(ErrorKind::invalid_argument, "the model has no id " + std::to_string(id) + " (its ids are 0 to " +
                                                 std::to_string(encoder.vocab_size() - 1) + ")");
}

// The length of one id, looked up on its own: two binary searches at most,
// cheaper than a table of every id for a few ids of a large model.
std::uint64_t length_of(const BytePairEncoder& encoder, TokenId id) {
    if (const std::uint64_t length = encoder.length_of_id(id); length > 0) return length;
    if (const SpecialToken* special = encoder.special_token_of_id(id)) return special->bytes.size();
    fail_on_unknown_id(encoder, id);
}

// The length of every id of the model, indexed by id; 0 for none (every
// token, learned or special, has at least one byte). Built from the tokens'
// side, so that it takes no search even when special tokens sit between
// learned ones.
std::vector<std::uint64_t> lengths_by_id(const BytePairEncoder& encoder) {
    std::vector<std::uint64_t> lengths(encoder.vocab_size(), 0);
    const Vocabulary& vocabulary = encoder.vocabulary();
    for (std::size_t token = 0; token < vocabulary.size(); ++token) {
        const auto id = static_cast<TokenId>(token);
        lengths[static_cast<std::size_t>(encoder.id_of_token(id))] = vocabulary.length_of(id);
    }
    for (const SpecialToken& special : encoder.special_tokens()) {
        lengths[static_cast<std::size_t>(special.id)] = special.bytes.size();
    }
    return lengths;
}

// Lays the lengths `length_of_id(id)` end to end.
template <typename LengthOf>
std::vector<std::int64_t> starts_of(std::span<const TokenId> ids, LengthOf&& length_of_id, Cancellation& cancel) {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::vector<std::int64_t> starts(ids.size());
    std::uint64_t at = 0;
    for (std::size_t block = 0; block < ids.size(); block += steps_per_checkpoint) {
        cancel.checkpoint();
        const std::size_t block_end = std::min(ids.size(), block + steps_per_checkpoint);
        for (std::size_t k = block; k < block_end; ++k) {
            starts[k] = static_cast<std::int64_t>(at);
            // A length is below 2^63 (no byte string is longer), so the sum
            // of it and an offset that fits cannot wrap before the check.
            at += length_of_id(ids[k]);
            if (at > most) {
                throw Error(ErrorKind::output_too_large, "the ids stand for more bytes than an int64 offset can count");
            }
        }
    }
    return starts;
}

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

constexpr std::uint64_t high_bits = 0x8080'8080'8080'8080ull;

std::uint64_t word_at(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The first byte in [from, end) that is not ASCII, or `end`.
std::size_t next_non_ascii(const std::uint8_t* bytes, std::size_t from, std::size_t end) {
    std::size_t at = from;
    while (at + 8 <= end && (word_at(bytes + at) & high_bits) == 0) at += 8;
    while (at < end && bytes[at] < 0x80) ++at;
    return at;
}

// The continuation bytes (10xxxxxx) in [from, end).
std::size_t continuation_bytes(const std::uint8_t* bytes, std::size_t from, std::size_t end) {
    std::size_t count = 0;
    std::size_t at = from;
    for (; at + 8 <= end; at += 8) {
        // A byte's bit 6 shifts onto its own bit 7, whichever the byte order:
        // a high bit left standing is a byte with bit 7 set and bit 6 clear.
        const std::uint64_t word = word_at(bytes + at);
        count += static_cast<std::size_t>(std::popcount(word & ~(word << 1) & high_bits));
    }
    for (; at < end; ++at) count += is_continuation(bytes[at]) ? 1 : 0;
    return count;
}

}  // namespace

std::vector<std::int64_t> byte_starts(const BytePairEncoder& encoder, std::span<const TokenId> ids,
                                      Cancellation& cancel) {
    // A table of every id pays off once the ids are many next to the
    // vocabulary; below that, each id is looked up alone.
    if (ids.size() < encoder.vocab_size() / 16) {
        return starts_of(ids, [&](TokenId id) { return length_of(encoder, id); }, cancel);
    }
    const std::vector<std::uint64_t> lengths = lengths_by_id(encoder);
    return starts_of(
        ids,
        [&](TokenId id) {
            const auto index = static_cast<std::size_t>(id);  // a negative id wraps past every index
            const std::uint64_t length = index < lengths.size() ? lengths[index] : 0;
            if (length == 0) fail_on_unknown_id(encoder, id);
            return length;
        },
        cancel);
}

void to_character_starts(std::string_view utf8, std::span<std::int64_t> starts, Cancellation& cancel) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::size_t size = utf8.size();
    // Across ASCII a byte is a character: the offsets only shift by the
    // continuation bytes counted so far, which are counted only where a
    // start passes a stretch that is not ASCII.
    std::size_t ascii_until = next_non_ascii(bytes, 0, size);
    if (ascii_until == size) return;
    std::size_t continuations = 0;  // the continuation bytes before the last start (or before ascii_until)
    for (std::size_t block = 0; block < starts.size(); block += steps_per_checkpoint) {
        cancel.checkpoint();
        const std::size_t block_end = std::min(starts.size(), block + steps_per_checkpoint);
        for (std::size_t k = block; k < block_end; ++k) {
            const auto at = static_cast<std::size_t>(starts[k]);
            if (at > ascii_until) {
                continuations += continuation_bytes(bytes, ascii_until, at);
                ascii_until = next_non_ascii(bytes, at, size);
            }
            std::size_t characters_before = at - continuations;
            // A start inside a character is that character's; a stray
            // continuation byte at the very beginning has none before it.
            if (at < size && is_continuation(bytes[at]) && characters_before > 0) --characters_before;
            starts[k] = static_cast<std::int64_t>(characters_before);
        }
    }
}

EncodingWithOffsets encode_with_offsets(const BytePairEncoder& encoder, std::string_view data,
                                        const SpecialTokenPolicy& policy, OffsetUnit unit, Cancellation& cancel) {
    EncodingWithOffsets result;
    result.ids = encoder.encode(data, policy, cancel);
    result.starts = byte_starts(encoder, result.ids, cancel);
    if (unit == OffsetUnit::characters) to_character_starts(data, result.starts, cancel);
    return result;
}

}  // namespace Tokfen
