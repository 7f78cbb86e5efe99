#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tokenizer/types.hpp"

namespace Tokfen {

// A byte buffer that copies share until one of them changes it. The
// vocabulary's tokens and the table that finds whole words by their bytes
// read the same bytes (millions of tokens for an imported vocabulary), and
// a copy of a tokenizer, made for every change published to readers, costs
// no copy of them; the copy that changes is the one that pays.
class SharedBytes {
public:
    SharedBytes() = default;

    const std::uint8_t* data() const { return bytes_->data(); }
    std::size_t size() const { return bytes_ ? bytes_->size() : 0; }
    std::size_t capacity() const { return bytes_ ? bytes_->capacity() : 0; }

    // The bytes to change: a buffer of this holder's own, copied first
    // (with the same room) when another holder shares it. Throws
    // std::bad_alloc, changing nothing.
    ByteString& to_change() {
        if (!bytes_) {
            bytes_ = std::make_shared<ByteString>();
        } else if (bytes_.use_count() > 1) {
            // Another holder reads these bytes at any time (it may be a
            // tokenizer other threads encode with): they are never changed
            // under it. No holder is made while this one is being changed.
            auto own = std::make_shared<ByteString>();
            own->reserve(bytes_->capacity());
            own->assign(bytes_->begin(), bytes_->end());
            bytes_ = std::move(own);
        }
        return *bytes_;
    }

    // Whether changing the bytes in place would be seen by another holder.
    bool shared() const { return bytes_.use_count() > 1; }

private:
    std::shared_ptr<ByteString> bytes_;
};

}  // namespace Tokfen
