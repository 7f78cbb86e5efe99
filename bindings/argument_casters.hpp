#pragma once

// Argument conversions for the methods. They accept and refuse exactly what
// nanobind's casters for std::string and std::vector<int32_t> do, and render
// the same signatures; they differ in one thing only: running out of memory
// while converting is reported as MemoryError. nanobind's own casters run in
// noexcept code, where a std::bad_alloc would end the process, and they clear
// a MemoryError raised by the interpreter, which the caller would then see as
// an argument of the wrong type.

#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include <nanobind/nanobind.h>

#include "tokenizer/types.hpp"

namespace Tokfen::bindings {

// The UTF-8 bytes of a str, read in place: the str owns them and outlives
// the call.
struct Text {
    std::string_view bytes;
    bool out_of_memory = false;
};

struct TokenIds {
    std::vector<TokenId> ids;
    bool out_of_memory = false;
};

// Raises MemoryError (through nanobind's translation of std::bad_alloc) for
// an argument whose conversion ran out of memory.
template <typename Argument>
const Argument& converted(const Argument& argument) {
    if (argument.out_of_memory) throw std::bad_alloc();
    return argument;
}

}  // namespace Tokfen::bindings

namespace nanobind::detail {

// Takes a MemoryError pending from the interpreter, if that is what failed.
inline bool took_memory_error() {
    const bool out_of_memory = PyErr_ExceptionMatches(PyExc_MemoryError);
    PyErr_Clear();
    return out_of_memory;
}

template <>
struct type_caster<Tokfen::bindings::Text> {
    NB_TYPE_CASTER(Tokfen::bindings::Text, const_name("str"))

    bool from_python(handle source, uint8_t, cleanup_list*) noexcept {
        if (!PyUnicode_Check(source.ptr())) return false;
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(source.ptr(), &size);
        if (data == nullptr) {
            // No UTF-8 form (a lone surrogate) refuses the argument.
            value.out_of_memory = took_memory_error();
            return value.out_of_memory;
        }
        value.bytes = std::string_view(data, static_cast<std::size_t>(size));
        return true;
    }
};

template <>
struct type_caster<Tokfen::bindings::TokenIds> {
    using Element = make_caster<Tokfen::TokenId>;
    NB_TYPE_CASTER(Tokfen::bindings::TokenIds, io_name("collections.abc.Sequence", "list") + const_name("[") +
                                                   Element::Name + const_name("]"))

    bool from_python(handle source, uint8_t flags, cleanup_list* cleanup) noexcept {
        PyObject* sequence = source.ptr();
        // A str or bytes is a sequence, but not one of ids.
        if (PyUnicode_CheckExact(sequence) || PyBytes_CheckExact(sequence)) return false;
        object items;
        if (PyList_CheckExact(sequence) || PyTuple_CheckExact(sequence)) {
            items = borrow(sequence);
        } else if (PySequence_Check(sequence)) {
            items = steal(PySequence_Tuple(sequence));
            if (!items.is_valid()) {
                value.out_of_memory = took_memory_error();
                return value.out_of_memory;
            }
        } else {
            return false;
        }
        // A list held as is may change size while its items are converted.
        const bool is_list = PyList_CheckExact(items.ptr());
        auto size = [&] { return is_list ? PyList_GET_SIZE(items.ptr()) : PyTuple_GET_SIZE(items.ptr()); };
        try {
            value.ids.clear();
            value.ids.reserve(static_cast<std::size_t>(size()));
            Element element;
            for (Py_ssize_t k = 0; k < size(); ++k) {
                PyObject* item = is_list ? PyList_GET_ITEM(items.ptr(), k) : PyTuple_GET_ITEM(items.ptr(), k);
                if (!element.from_python(item, flags, cleanup)) return false;
                value.ids.push_back(element.value);
            }
        } catch (const std::bad_alloc&) {
            value.ids = {};
            value.out_of_memory = true;
        }
        return true;
    }
};

}  // namespace nanobind::detail
