#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace Tokfen {

// The places where one pair occurs, in the order they were added: a growable
// array of 32-bit slots in 16 bytes (a std::vector takes 24). Training keeps
// one for each of millions of pairs, in the entries of its pair map, so the
// map's entries take 32 bytes where a std::vector would make them 40.
class SlotList {
public:
    using Slot = std::uint32_t;

    SlotList() = default;
    SlotList(SlotList&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    SlotList& operator=(SlotList&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    SlotList(const SlotList&) = delete;
    SlotList& operator=(const SlotList&) = delete;
    ~SlotList() { std::free(data_); }

    bool empty() const { return size_ == 0; }
    std::uint32_t size() const { return size_; }
    Slot back() const { return data_[size_ - 1]; }
    const Slot* begin() const { return data_; }
    const Slot* end() const { return data_ + size_; }

    // A pair occurs at most once per slot, and slots are 32-bit: the size
    // never reaches 2^32.
    void push_back(Slot slot) {
        if (size_ == capacity_) grow();
        data_[size_++] = slot;
    }
    void pop_back() { --size_; }
    // Gives the memory back.
    void release() { *this = SlotList(); }

private:
    void grow() {
        const std::uint64_t wanted = capacity_ == 0 ? 2 : std::uint64_t{capacity_} * 2;
        const auto capacity = static_cast<std::uint32_t>(wanted < 0xFFFFFFFFu ? wanted : 0xFFFFFFFFu);
        void* grown = std::realloc(data_, std::size_t{capacity} * sizeof(Slot));
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<Slot*>(grown);
        capacity_ = capacity;
    }

    Slot* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

}  // namespace Tokfen
