#include "tokenizer/encoding/single_token_pieces.hpp"

#include <algorithm>
#include <stdexcept>

namespace Tokfen {

namespace {

constexpr std::size_t smallest_table = 1024;

// Slots for `count` tokens with the table at most half full.
std::size_t slots_for(std::size_t count, std::size_t at_least) {
    std::size_t slot_count = std::max(smallest_table, at_least);
    while (count * 2 > slot_count) slot_count *= 2;
    return slot_count;
}

}  // namespace

std::uint64_t SingleTokenPieces::hash_of(const Slot& slot) const {
    return piece_key({bytes_.data() + (slot.place >> check_bits), slot.size}, process_hash_key()).hash;
}

void SingleTokenPieces::place(std::uint64_t hash, const Slot& slot) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash >> shift_);
    for (std::size_t step = 1; slots_[at].size != 0; at = (at + step++) & mask) {
    }
    slots_[at] = slot;
}

void SingleTokenPieces::rehash(std::size_t slot_count) {
    Slots slots(slot_count, Slot{0, 0, 0});
    slots.swap(slots_);
    shift_ = high_bits_shift(slots_.size());
    used_ = size_;
    for (const Slot& slot : slots) {
        if (slot.size != 0 && slot.size != dropped_size) place(hash_of(slot), slot);
    }
}

void SingleTokenPieces::reserve(std::size_t count, std::size_t total_bytes) {
    if (bytes_.capacity() < bytes_.size() + total_bytes + padding) bytes_.reserve(bytes_.size() + total_bytes + padding);
    const std::size_t slot_count = slots_for(count, slots_.size());
    if (slot_count != slots_.size()) rehash(slot_count);
}

void SingleTokenPieces::add(std::string_view bytes, TokenId id) {
    const std::size_t offset = bytes_.empty() ? 0 : bytes_.size() - padding;
    if (bytes.empty() || bytes.size() >= dropped_size || offset + bytes.size() > (~std::uint64_t{0} >> check_bits)) {
        throw std::length_error("a token of the table of single-token pieces holds no bytes or too many");
    }
    // Everything that can fail to allocate happens before the table changes.
    const std::size_t needed = offset + bytes.size() + padding;
    if (bytes_.capacity() < needed) bytes_.reserve(std::max(needed, bytes_.capacity() * 2));
    if ((used_ + 1) * 2 > slots_.size()) rehash(slots_for(size_ + 1, slots_.size() * 2));
    bytes_.resize(offset);
    bytes_.append(bytes);
    bytes_.append(padding, '\0');
    const std::uint64_t hash = piece_key(bytes, process_hash_key()).hash;
    place(hash, {static_cast<std::uint64_t>(offset) << check_bits | (hash & check_mask),
                 static_cast<std::uint32_t>(bytes.size()), id});
    ++size_;
    ++used_;
}

void SingleTokenPieces::drop_from(TokenId first_dropped) noexcept {
    // The slots of dropped tokens stay taken, marked: emptying one could cut
    // the probe sequence of a token placed past it. The next growth frees them.
    std::size_t kept_bytes = bytes_.empty() ? 0 : bytes_.size() - padding;
    for (Slot& slot : slots_) {
        if (slot.size == 0 || slot.size == dropped_size || slot.id < first_dropped) continue;
        // Tokens were added in id order, so the dropped ones' bytes are the last.
        kept_bytes = std::min<std::size_t>(kept_bytes, slot.place >> check_bits);
        slot.size = dropped_size;
        --size_;
    }
    if (!bytes_.empty()) {
        bytes_.resize(kept_bytes);  // never reallocates, being shorter
        bytes_.append(padding, '\0');
    }
}

}  // namespace Tokfen
