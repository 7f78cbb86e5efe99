#include "tokenizer/encoding/single_token_pieces.hpp"

#include <algorithm>
#include <stdexcept>

namespace Tokfen {

namespace {

constexpr std::size_t smallest_table = 1024;

// Slots for `count` tokens with the table at most half full, a power of two.
std::size_t slots_for(std::size_t count, std::size_t at_least) {
    std::size_t slot_count = std::max(smallest_table, at_least);
    while (count * 2 > slot_count) slot_count *= 2;
    return slot_count;
}

// Slots for exactly `count` tokens with the table at most four fifths full.
std::size_t slots_for_known(std::size_t count) { return std::max(smallest_table, count + (count + 3) / 4); }

}  // namespace

std::uint64_t SingleTokenPieces::hash_of(const Slot& slot) const {
    const char* bytes = reinterpret_cast<const char*>(bytes_.data()) + (slot.place >> check_bits);
    return piece_key({bytes, slot.size}, process_hash_key()).hash;
}

void SingleTokenPieces::place(std::uint64_t hash, const Slot& slot) noexcept {
    const std::size_t count = slots_.size();
    std::size_t at = scaled_index(hash, count);
    while (slots_[at].size != 0) at = at + 1 == count ? 0 : at + 1;
    slots_[at] = slot;
}

void SingleTokenPieces::rehash(std::size_t slot_count) {
    Slots slots(slot_count, Slot{0, 0, 0});
    slots.swap(slots_);
    used_ = size_;
    for (const Slot& slot : slots) {
        if (slot.size != 0 && slot.size != dropped_size) place(hash_of(slot), slot);
    }
}

void SingleTokenPieces::reserve(std::size_t count, std::size_t total_bytes) {
    if (owns_bytes_ && bytes_.capacity() < bytes_.size() + total_bytes + padding) {
        bytes_.to_change().reserve(bytes_.size() + total_bytes + padding);
    }
    known_ = std::max(known_, count);
    const std::size_t slot_count = slots_for_known(count);
    if (slot_count > slots_.size()) rehash(slot_count);
}

void SingleTokenPieces::share_bytes(const SharedBytes& bytes) {
    if (size_ != 0 || used_ != 0) throw std::logic_error("the table of single-token pieces already holds tokens");
    bytes_ = bytes;
    owns_bytes_ = false;
}

void SingleTokenPieces::add_at(std::size_t offset, std::size_t size, TokenId id) {
    if (too_full()) rehash(slots_for(size_ + 1, slots_.size() * 2));
    const char* bytes = reinterpret_cast<const char*>(bytes_.data()) + offset;
    const std::uint64_t hash = piece_key({bytes, size}, process_hash_key()).hash;
    place(hash, {static_cast<std::uint64_t>(offset) << check_bits | (hash & check_mask), static_cast<std::uint32_t>(size), id});
    ++size_;
    ++used_;
}

void SingleTokenPieces::add(std::string_view bytes, TokenId id) {
    if (!owns_bytes_) throw std::logic_error("the table of single-token pieces reads shared bytes");
    const std::size_t offset = bytes_.size() == 0 ? 0 : bytes_.size() - padding;
    if (bytes.empty() || bytes.size() >= dropped_size || offset + bytes.size() > (~std::uint64_t{0} >> check_bits)) {
        throw std::length_error("a token of the table of single-token pieces holds no bytes or too many");
    }
    // Everything that can fail to allocate happens before the table changes.
    const std::size_t needed = offset + bytes.size() + padding;
    ByteString& own = bytes_.to_change();
    if (own.capacity() < needed) own.reserve(std::max(needed, own.capacity() * 2));
    if (too_full()) rehash(slots_for(size_ + 1, slots_.size() * 2));
    own.resize(offset);
    own.insert(own.end(), bytes.begin(), bytes.end());
    own.resize(own.size() + padding, 0);
    add_at(offset, bytes.size(), id);
}

void SingleTokenPieces::add_shared(std::size_t offset, std::size_t size, TokenId id) {
    if (owns_bytes_) throw std::logic_error("the table of single-token pieces has no shared bytes");
    if (size == 0 || size >= dropped_size || offset + size + padding > bytes_.size() ||
        offset > (~std::uint64_t{0} >> check_bits)) {
        throw std::length_error("a token of the table of single-token pieces is not in its shared bytes");
    }
    add_at(offset, size, id);
}

void SingleTokenPieces::drop_from(TokenId first_dropped) noexcept {
    // The slots of dropped tokens stay taken, marked: emptying one could cut
    // the probe sequence of a token placed past it. The next growth frees them.
    std::size_t kept_bytes = bytes_.size() == 0 ? 0 : bytes_.size() - padding;
    for (Slot& slot : slots_) {
        if (slot.size == 0 || slot.size == dropped_size || slot.id < first_dropped) continue;
        // Tokens were added in id order, so the dropped ones' bytes are the last.
        kept_bytes = std::min<std::size_t>(kept_bytes, slot.place >> check_bits);
        slot.size = dropped_size;
        --size_;
    }
    // Shared bytes are not the table's to cut, nor are its own while a copy
    // of the table reads them (cutting would need a copy: memory).
    if (owns_bytes_ && bytes_.size() != 0 && !bytes_.shared()) {
        ByteString& own = bytes_.to_change();
        own.resize(kept_bytes);  // never reallocates, being shorter
        own.resize(kept_bytes + padding, 0);
    }
}

}  // namespace Tokfen
