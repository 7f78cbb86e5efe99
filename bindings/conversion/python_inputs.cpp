/*
 * Turns Python arguments into C++ values: byte views, word counts and id vectors. TextBytes::of
 * decides what is a text and keeps the object behind the view alive; text_or_bytes applies it to
 * one argument, next_text to one step of an iteration, and all_texts repeats that step to the end.
 * Apart from thread_count these functions call the Python API, so they need the GIL, and so does
 * destroying a TextBytes, which drops a reference or a buffer. Failures leave as C++ exceptions,
 * with positions counted from 0.
 */
#include "bindings/conversion/python_inputs.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "bindings/conversion/argument_casters.hpp"

namespace Tokfen::bindings {

std::optional<TextBytes> TextBytes::of(nb::handle object, bool str_allowed) {
    TextBytes text;
    if (PyUnicode_Check(object.ptr())) {
        if (!str_allowed) return std::nullopt;
        text.bytes_ = utf8_of(object);
        text.owner_ = nb::borrow(object);
        return text;
    }
    if (!PyObject_CheckBuffer(object.ptr())) return std::nullopt;
    // The plain unique_ptr frees only the struct: if PyObject_GetBuffer fails there is nothing to
    // release. A filled buffer moves to buffer_, whose deleter releases it too. PyBUF_SIMPLE asks
    // for contiguous bytes, so memoryview(b"abcd")[::2] fails here with BufferError.
    auto buffer = std::make_unique<Py_buffer>();
    if (PyObject_GetBuffer(object.ptr(), buffer.get(), PyBUF_SIMPLE) != 0) throw nb::python_error();
    text.buffer_.reset(buffer.release());
    text.bytes_ = std::string_view(static_cast<const char*>(text.buffer_->buf), static_cast<std::size_t>(text.buffer_->len));
    return text;
}

void TextBytes::ReleaseBuffer::operator()(Py_buffer* buffer) const noexcept {
    // Has to come before the delete, as it reads the struct; it also gives back the reference held
    // on the exporting object.
    PyBuffer_Release(buffer);
    delete buffer;
}

TextBytes text_or_bytes(nb::handle data, bool str_allowed) {
    std::optional<TextBytes> text = TextBytes::of(data, str_allowed);
    if (!text) {
        nb::raise_type_error(str_allowed ? "data must be str or bytes-like, not %s"
                                         : "data must be bytes-like (bytes, bytearray, memoryview), not %s",
                             shown_type(data).c_str());
    }
    return std::move(*text);
}

// A str can be iterated too, and "abc" would pass as the three texts "a", "b" and "c". Other
// buffer exporters, such as array.array, give false here.
bool is_single_text(nb::handle object) {
    return PyUnicode_Check(object.ptr()) || PyBytes_Check(object.ptr()) || PyByteArray_Check(object.ptr()) ||
           PyMemoryView_Check(object.ptr());
}

std::optional<TextBytes> next_text(nb::handle iterator, std::size_t position, const char* what) {
    nb::object item = nb::steal(PyIter_Next(iterator.ptr()));
    // PyIter_Next gives null both at the end and on an error; only a pending exception tells them
    // apart.
    if (!item.is_valid()) {
        if (PyErr_Occurred()) throw nb::python_error();
        return std::nullopt;
    }
    std::optional<TextBytes> text = TextBytes::of(item);
    if (!text) {
        nb::raise_type_error("item %zu of %s must be str or bytes, not %s", position, what,
                             shown_type(item).c_str());
    }
    return text;
}

namespace {

std::int64_t positive_count(nb::handle count, std::size_t position) {
    // A bool has __index__ as well, so without the second test True would count as 1.
    if (!PyIndex_Check(count.ptr()) || PyBool_Check(count.ptr())) {
        nb::raise_type_error("the count of entry %zu must be an int, not %s", position,
                             shown_type(count).c_str());
    }
    nb::object index = nb::steal(PyNumber_Index(count.ptr()));
    if (!index.is_valid()) throw nb::python_error();
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // A real -1 and an overflow also give -1, but set no exception. 2**63 leaves overflow at 1 and
    // throws overflow_error; -2**70 leaves it at -1 and is refused below along with 0 and -5.
    if (value == -1 && PyErr_Occurred()) throw nb::python_error();
    if (overflow > 0) {
        throw std::overflow_error("the count of entry " + std::to_string(position) + " does not fit in 64 bits");
    }
    if (overflow < 0 || value <= 0) {
        throw nb::value_error(
            ("the count of entry " + std::to_string(position) + " must be positive, not " + shown(index)).c_str());
    }
    return value;
}

}  // namespace

// Entries go into `counts` as they are read: when entry 3 throws, entries 0 to 2 have already been
// added.
void add_counted_words(nb::handle entries, WordCounts& counts) {
    if (is_single_text(entries)) throw nb::type_error("counts must be an iterable of (word, count) pairs");
    nb::iterator iterator = nb::iter(entries);
    for (std::size_t position = 0;; ++position) {
        nb::object entry = nb::steal(PyIter_Next(iterator.ptr()));
        if (!entry.is_valid()) {
            if (PyErr_Occurred()) throw nb::python_error();
            return;
        }
        // The type test keeps out a str such as "ab", whose length is 2 as well.
        if (!(PyTuple_Check(entry.ptr()) || PyList_Check(entry.ptr())) || nb::len(entry) != 2) {
            // Only the start of the repr: an entry of the wrong shape may be long.
            nb::raise_type_error("entry %zu of counts must be a (word, count) pair, not %s", position,
                                 shown(entry, 80).c_str());
        }
        nb::object word = entry[0];
        std::optional<TextBytes> bytes = TextBytes::of(word);
        if (!bytes) {
            nb::raise_type_error("the word of entry %zu must be str or bytes, not %s", position,
                                 shown_type(word).c_str());
        }
        // positive_count can run an __index__ written in Python, which may change a list entry;
        // `bytes` holds its own reference, so the view stays valid.
        counts.add(bytes->bytes(), positive_count(entry[1], position));
    }
}

HeldTexts all_texts(nb::handle iterable, const char* what) {
    if (is_single_text(iterable)) {
        nb::raise_type_error("%s must be an iterable of str or bytes, not a single %s", what,
                             shown_type(iterable).c_str());
    }
    nb::iterator iterator = nb::iter(iterable);  // TypeError for what cannot be iterated
    HeldTexts held;
    // Sized once when the iterable tells its length: a batch of many short
    // texts would otherwise move every text held so far each time the
    // vectors grow, which cost more than encoding one-line texts. A length
    // past the cap is only believed as the texts come.
    const Py_ssize_t length = PyObject_LengthHint(iterable.ptr(), 0);
    // Has to come before the cast: -1 as a size_t would pass for a huge length and reserve all
    // 4194304 places.
    if (length < 0) throw nb::python_error();
    const auto expected = std::min(static_cast<std::size_t>(length), std::size_t{1} << 22);
    held.texts.reserve(expected);
    held.bytes.reserve(expected);
    for (std::size_t position = 0;; ++position) {
        std::optional<TextBytes> text = next_text(iterator, position, what);
        if (!text) break;
        held.bytes.push_back(text->bytes());  // a view of the object's own bytes: moving `text` keeps it
        held.texts.push_back(std::move(*text));
    }
    return held;
}

std::vector<std::vector<TokenId>> id_sequences(nb::handle batch) {
    if (is_single_text(batch)) {
        nb::raise_type_error("batch must be an iterable of id sequences, not a single %s",
                             shown_type(batch).c_str());
    }
    std::vector<std::vector<TokenId>> sequences;
    nb::detail::make_caster<TokenIds> caster;
    std::size_t position = 0;
    for (nb::handle item : nb::iter(batch)) {
        if (!caster.from_python(item, static_cast<std::uint8_t>(nb::detail::cast_flags::convert), nullptr)) {
            nb::raise_type_error("item %zu of batch must be a sequence of int in the 32-bit signed range, not %s",
                                 position, shown_type(item).c_str());
        }
        // The caster can accept an item and still leave a reason to refuse it, which says more
        // than the type name.
        if (!caster.value.refusal.empty()) {
            nb::raise_type_error("item %zu of batch: %s", position, caster.value.refusal.c_str());
        }
        converted(caster.value);  // MemoryError, or a signal handler's exception
        sequences.push_back(std::move(caster.value.ids));
        // True at positions 1023, 2047 and so on, so signals are looked at once in 1024 items.
        if (position % 1024 == 1023 && PyErr_CheckSignals() != 0) throw nb::python_error();
        ++position;
    }
    return sequences;
}

unsigned thread_count(int threads) {
    // Tested before the cast, since -1 would become 4294967295 with a 32-bit unsigned.
    if (threads < 0) throw nb::value_error("threads must be 0 (one per core) or more");
    return static_cast<unsigned>(threads);
}

}  // namespace Tokfen::bindings
