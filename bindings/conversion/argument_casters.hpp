#pragma once

// Argument conversions for the methods. They accept and refuse exactly what
// nanobind's casters for std::string and std::vector<int32_t> do, and render
// the same signatures; they differ in that running out of memory while
// converting is reported as MemoryError, and Ctrl-C during a long conversion
// as KeyboardInterrupt. nanobind's own casters run in noexcept code, where a
// std::bad_alloc would end the process, and they clear a MemoryError raised by
// the interpreter, which the caller would then see as an argument of the
// wrong type.
//
// Paths are taken as os.fspath takes them, but only as text: a str or an
// os.PathLike whose path is a str (bytes paths are refused).

#include <cstdint>
#include <new>
#include <string>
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
    // Why a str was refused (it has no UTF-8 form): raised as the TypeError
    // an argument of the wrong type gives, but saying what is wrong with it.
    std::string refusal;
};

struct TokenIds {
    std::vector<TokenId> ids;
    bool out_of_memory = false;
    bool interrupted = false;  // a signal handler raised; its exception is set
    std::string refusal;       // which item is not an id, and why; as for Text
};

// A file path in the file system's encoding, as os.fsencode gives it.
struct Path {
    std::string bytes;
    bool out_of_memory = false;
};

// Raises MemoryError (through nanobind's translation of std::bad_alloc) for
// an argument whose conversion ran out of memory, and the exception of a
// signal handler that ran during the conversion.
template <typename Argument>
const Argument& converted(const Argument& argument) {
    if (argument.out_of_memory) throw std::bad_alloc();
    if constexpr (requires { argument.interrupted; }) {
        if (argument.interrupted) throw nanobind::python_error();
    }
    if constexpr (requires { argument.refusal; }) {
        if (!argument.refusal.empty()) throw nanobind::type_error(argument.refusal.c_str());
    }
    return argument;
}

// How often long conversions with the GIL held let signal handlers run: a
// few milliseconds of work.
inline constexpr std::size_t items_between_signal_checks = std::size_t{1} << 16;

// Whether a signal handler raised when item `k` of a long conversion let
// the handlers run (every items_between_signal_checks items); its exception
// is then set.
inline bool interrupted_at(std::size_t k) {
    return k % items_between_signal_checks == items_between_signal_checks - 1 && PyErr_CheckSignals() != 0;
}

}  // namespace Tokfen::bindings

namespace nanobind::detail {

// Takes a MemoryError pending from the interpreter, if that is what failed.
inline bool took_memory_error() {
    const bool out_of_memory = PyErr_ExceptionMatches(PyExc_MemoryError);
    PyErr_Clear();
    return out_of_memory;
}

// The repr() or str() of `object` as UTF-8 (characters UTF-8 cannot hold
// escaped), cut after `most` bytes, or `otherwise` when it has none (an int
// of more digits than the interpreter prints). Leaves no error pending; may
// throw std::bad_alloc.
inline std::string described(PyObject* object, bool as_repr, const char* otherwise, std::size_t most = 80) {
    nanobind::object text = steal(as_repr ? PyObject_Repr(object) : PyObject_Str(object));
    nanobind::object encoded;
    if (text.is_valid()) encoded = steal(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace"));
    if (!encoded.is_valid()) {
        PyErr_Clear();
        return otherwise;
    }
    std::string result(PyBytes_AS_STRING(encoded.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
    if (result.size() > most) result = result.substr(0, most) + "...";
    return result;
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
            if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
                PyObject* type = nullptr;
                PyObject* error = nullptr;
                PyObject* traceback = nullptr;
                PyErr_Fetch(&type, &error, &traceback);
                PyErr_NormalizeException(&type, &error, &traceback);
                const nanobind::object held_type = steal(type), held_error = steal(error), held_traceback = steal(traceback);
                try {
                    value.refusal = "the text cannot be encoded as UTF-8 (" +
                                    described(held_error.ptr(), false, "it holds a lone surrogate", 200) + ")";
                } catch (const std::bad_alloc&) {
                    value.out_of_memory = true;
                }
                return true;
            }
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

    // What an item that is no id is, for the message. May throw std::bad_alloc.
    static std::string refused_id(PyObject* item) {
        if (PyLong_Check(item)) {
            return described(item, true, "an int") + ", out of the range of ids (-2147483648 to 2147483647)";
        }
        return described(item, true, "an object") + " of type " +
               std::string(Py_TYPE(item)->tp_name) + ", not an int";
    }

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
                if (!element.from_python(item, flags, cleanup)) {
                    // Only once conversions are allowed (nanobind's second
                    // try) is the item certainly not an id.
                    if ((flags & static_cast<uint8_t>(cast_flags::convert)) == 0) return false;
                    PyErr_Clear();
                    value.ids = {};
                    value.refusal = "item " + std::to_string(k) + " of the ids is " + refused_id(item);
                    return true;
                }
                value.ids.push_back(element.value);
                if (Tokfen::bindings::interrupted_at(static_cast<std::size_t>(k))) {
                    value.ids = {};
                    value.interrupted = true;
                    return true;
                }
            }
        } catch (const std::bad_alloc&) {
            value.ids = {};
            value.out_of_memory = true;
        }
        return true;
    }
};

template <>
struct type_caster<Tokfen::bindings::Path> {
    NB_TYPE_CASTER(Tokfen::bindings::Path, io_name("str | os.PathLike", "str"))

    bool from_python(handle source, uint8_t, cleanup_list*) noexcept {
        PyObject* text = source.ptr();
        object path;
        if (!PyUnicode_Check(text)) {
            // os.PathLike: its __fspath__, which must give a str here.
            if (PyBytes_Check(text) || PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(text)), "__fspath__") == 0) {
                return false;
            }
            path = steal(PyOS_FSPath(text));
            if (!path.is_valid()) {
                value.out_of_memory = took_memory_error();
                return value.out_of_memory;
            }
            if (!PyUnicode_Check(path.ptr())) return false;
            text = path.ptr();
        }
        object encoded = steal(PyUnicode_EncodeFSDefault(text));
        if (!encoded.is_valid()) {
            value.out_of_memory = took_memory_error();
            return value.out_of_memory;
        }
        try {
            value.bytes.assign(PyBytes_AS_STRING(encoded.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
        } catch (const std::bad_alloc&) {
            value.out_of_memory = true;
        }
        return true;
    }
};

}  // namespace nanobind::detail
