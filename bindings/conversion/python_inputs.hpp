#pragma once

// Inputs that arrive as Python objects and are read with the GIL released:
// the bytes of a str or bytes-like object, held alive and unmovable for the
// duration of a call, and the items of the iterables the batch and training
// calls take.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nanobind/nanobind.h>

#include "bindings/conversion/python_text.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/words/word_counts.hpp"

namespace Tokfen::bindings {

namespace nb = nanobind;

// The bytes of a str (its UTF-8, read in place) or of a bytes-like object
// (through the buffer protocol, which keeps a bytearray from being resized
// while the bytes are read).
class TextBytes {
public:
    // Nothing when `object` is neither a str nor bytes-like; throws
    // nb::python_error when it is, but cannot be read (a str with a lone
    // surrogate: UnicodeEncodeError; out of memory).
    static std::optional<TextBytes> of(nb::handle object, bool str_allowed = true);

    TextBytes(TextBytes&& other) noexcept = default;
    TextBytes(const TextBytes&) = delete;
    TextBytes& operator=(const TextBytes&) = delete;
    TextBytes& operator=(TextBytes&&) = delete;
    ~TextBytes() = default;

    std::string_view bytes() const { return bytes_; }

private:
    TextBytes() = default;

    struct ReleaseBuffer {
        void operator()(Py_buffer* buffer) const noexcept;
    };

    // A str is held by reference; a bytes-like object through its buffer,
    // which only such objects need: batches of many str stay small to move.
    nb::object owner_;
    std::unique_ptr<Py_buffer, ReleaseBuffer> buffer_;
    std::string_view bytes_;
};

// The bytes of a `data` argument: a bytes-like object, or a str as well when
// `str_allowed`. TypeError for anything else.
TextBytes text_or_bytes(nb::handle data, bool str_allowed);

// Whether `object` is one text rather than a collection of them.
bool is_single_text(nb::handle object);

// Iterates over `iterable` with the GIL held, gathering texts into groups of
// about `group_bytes`, and hands each group to `count` (which may release the
// GIL). Raises TypeError for an item that is neither str nor bytes-like,
// naming its position.
template <typename Count>
void for_each_text_group(nb::handle iterable, const char* what, Count&& count, std::size_t group_bytes = 1 << 22);

// The next text of an iteration, or nothing at its end.
std::optional<TextBytes> next_text(nb::handle iterator, std::size_t position, const char* what);

// Every text of an iterable, held for the rest of the call, and their bytes
// in the same order.
struct HeldTexts {
    std::vector<TextBytes> texts;
    std::vector<std::string_view> bytes;  // read from `texts`, which own them
};

// The texts of `iterable`, refused as for_each_text_group refuses them.
HeldTexts all_texts(nb::handle iterable, const char* what);

// Adds the (word, count) entries of `entries` to `counts` in order.
void add_counted_words(nb::handle entries, WordCounts& counts);

// The id sequences of an iterable of sequences, each converted as decode
// converts its argument.
std::vector<std::vector<TokenId>> id_sequences(nb::handle batch);

// A `threads` argument: 0 (one per core) or more.
unsigned thread_count(int threads);

template <typename Count>
void for_each_text_group(nb::handle iterable, const char* what, Count&& count, std::size_t group_bytes) {
    if (is_single_text(iterable)) {
        nb::raise_type_error("%s must be an iterable of str or bytes, not a single %s", what,
                             shown_type(iterable).c_str());
    }
    nb::iterator iterator = nb::iter(iterable);  // TypeError for what cannot be iterated
    std::vector<TextBytes> group;
    std::size_t held = 0;
    for (std::size_t position = 0;; ++position) {
        std::optional<TextBytes> text = next_text(iterator, position, what);
        if (!text) break;
        held += text->bytes().size();
        group.push_back(std::move(*text));
        if (held >= group_bytes || group.size() >= 4096) {
            count(group);
            group.clear();
            held = 0;
        }
    }
    if (!group.empty()) count(group);
}

}  // namespace Tokfen::bindings
