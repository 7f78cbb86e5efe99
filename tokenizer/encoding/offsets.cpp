#include "tokenizer/encoding/offsets.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "tokenizer/error.hpp"
#include "tokenizer/platform/huge_pages.hpp"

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

// Lays the lengths `length_of_id(id)` end to end, and keeps `place(offset)`
// of each offset.
template <typename LengthOf, typename Place>
std::vector<std::int64_t> starts_of(std::span<const TokenId> ids, LengthOf&& length_of_id, Place&& place,
                                    Cancellation& cancel) {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::vector<std::int64_t> starts;
    // Reserved, not sized: the pages are touched once, by the starts
    // themselves, a few huge pages rather than thousands of small ones.
    starts.reserve(ids.size());
    advise_huge_pages(starts.data(), ids.size() * sizeof(std::int64_t));
    std::uint64_t at = 0;
    for (std::size_t block = 0; block < ids.size(); block += steps_per_checkpoint) {
        cancel.checkpoint();
        const std::size_t block_end = std::min(ids.size(), block + steps_per_checkpoint);
        for (std::size_t k = block; k < block_end; ++k) {
            starts.push_back(static_cast<std::int64_t>(place(static_cast<std::size_t>(at))));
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

constexpr std::uint64_t high_bits = 0x8080'8080'8080'8080ull;
constexpr std::uint64_t low_bits = 0x0101'0101'0101'0101ull;

std::uint64_t word_at(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

bool has_high_bit(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t seen = 0;
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) seen |= word_at(bytes + at);
    for (; at < size; ++at) seen |= bytes[at];
    return (seen & high_bits) != 0;
}

// 1 in each byte of `word` that is a continuation byte (10xxxxxx), else 0.
std::uint64_t continuation_flags(std::uint64_t word) {
    // A byte's bit 6 shifts onto its own bit 7: a high bit left standing is
    // a byte with bit 7 set and bit 6 clear.
    return (word & ~(word << 1) & high_bits) >> 7;
}

// Which character of a UTF-8 text holds a byte, for places that never go
// back: the bytes before a place less the continuation bytes (10xxxxxx)
// among them, counted 64 bytes at a time. Each block gets a table of its
// running count, so that a place costs a lookup, not a count, however many
// share the block; an ASCII block costs only the check that it is one.
class ContinuationBytes {
public:
    explicit ContinuationBytes(std::string_view text)
        : bytes_(reinterpret_cast<const std::uint8_t*>(text.data())), size_(text.size()) {
        load(0);
    }

    // The index of the character holding the byte at `at` (the number of
    // characters when `at` is the end); `at` is never before the block last
    // moved to.
    std::size_t character_of(std::size_t at) {
        move_to(at);
        const std::size_t characters_before = at - before_ - running_[at % 64];
        // A place inside a character is that character's; a stray
        // continuation byte at the very beginning has none before it.
        const bool inside = running_[at % 64 + 1] != running_[at % 64] && characters_before > 0;
        return characters_before - (inside ? 1 : 0);
    }

private:
    // Moves forward to the 64 bytes holding `at`, which may be the end of
    // the text; a place before the current block is not allowed.
    void move_to(std::size_t at) {
        const std::size_t block = at / 64;
        while (block_ < block) {
            before_ += running_[64];
            load(block_ + 1);
        }
    }
    void load(std::size_t block) {
        block_ = block;
        const std::size_t begin = block * 64;
        const std::uint8_t* bytes = bytes_ + std::min(begin, size_);
        std::uint8_t padded[64];
        if (begin + 64 > size_) {
            // The last, short block, padded with bytes that count as nothing.
            std::memset(padded, 0, sizeof padded);
            if (begin < size_) std::memcpy(padded, bytes, size_ - begin);
            bytes = padded;
        }
        if (!has_high_bit(bytes, 64)) {
            std::memset(running_, 0, sizeof running_);  // ASCII: no continuation byte
            return;
        }
        std::uint64_t count = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Eight running counts at once: multiplying the 0-or-1 flags by
            // 0x0101... sums each byte with those below it (at most 8, no
            // carry between bytes).
            for (std::size_t k = 0; k < 64; k += 8) {
                const std::uint64_t flags = continuation_flags(word_at(bytes + k));
                const std::uint64_t through = flags * low_bits;
                const std::uint64_t before = through - flags + count * low_bits;
                std::memcpy(running_ + k, &before, sizeof before);
                count += through >> 56;
            }
        } else {
            for (std::size_t k = 0; k < 64; ++k) {
                running_[k] = static_cast<std::uint8_t>(count);
                count += (bytes[k] & 0xC0) == 0x80 ? 1 : 0;
            }
        }
        running_[64] = static_cast<std::uint8_t>(count);
    }

    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t block_ = 0;
    std::size_t before_ = 0;      // the continuation bytes before block_
    std::uint8_t running_[65]{};  // those of block_ before each of its places, and in all
};

// Whether no byte of `text` has its high bit set.
bool is_ascii(std::string_view text) {
    return !has_high_bit(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The offsets of `ids` laid end to end, each kept as `place(offset)`.
template <typename Place>
std::vector<std::int64_t> starts_in(const BytePairEncoder& encoder, std::span<const TokenId> ids, Place&& place,
                                    Cancellation& cancel) {
    // A table of every id pays off once the ids are many next to the
    // vocabulary; below that, each id is looked up alone.
    if (ids.size() < encoder.vocab_size() / 16) {
        return starts_of(ids, [&](TokenId id) { return length_of(encoder, id); }, place, cancel);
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
        place, cancel);
}

}  // namespace

std::vector<std::int64_t> byte_starts(const BytePairEncoder& encoder, std::span<const TokenId> ids,
                                      Cancellation& cancel) {
    return starts_in(encoder, ids, [](std::size_t at) { return at; }, cancel);
}

void to_character_starts(std::string_view utf8, std::span<std::int64_t> starts, Cancellation& cancel) {
    if (is_ascii(utf8)) return;
    ContinuationBytes continuations(utf8);
    for (std::size_t block = 0; block < starts.size(); block += steps_per_checkpoint) {
        cancel.checkpoint();
        const std::size_t block_end = std::min(starts.size(), block + steps_per_checkpoint);
        for (std::size_t k = block; k < block_end; ++k) {
            starts[k] = static_cast<std::int64_t>(continuations.character_of(static_cast<std::size_t>(starts[k])));
        }
    }
}

EncodingWithOffsets encode_with_offsets(const BytePairEncoder& encoder, std::string_view data,
                                        const SpecialTokenPolicy& policy, OffsetUnit unit, Cancellation& cancel) {
    if (encoder.adds_prefix_space()) {
        // Its first token holds a byte the text does not have.
        throw Error(ErrorKind::invalid_argument,
                    "offsets are not given for a vocabulary that puts a space before each text (add_prefix_space)");
    }
    EncodingWithOffsets result;
    result.ids = encoder.encode(data, policy, cancel);
    if (unit == OffsetUnit::bytes || is_ascii(data)) {
        result.starts = byte_starts(encoder, result.ids, cancel);
    } else {
        // Characters counted as the offsets are laid: the offsets are
        // written once, not written and read back.
        ContinuationBytes continuations(data);
        result.starts = starts_in(
            encoder, result.ids, [&](std::size_t at) { return continuations.character_of(at); }, cancel);
    }
    return result;
}

}  // namespace Tokfen
