#include "bindings/conversion/python_text.hpp"

namespace Tokfen::bindings {

namespace {

// The UTF-8 of a str, each character UTF-8 cannot hold written as its
// escape. Fails only for want of memory.
std::string escaped_utf8(nb::handle str) {
    nb::object encoded = nb::steal(PyUnicode_AsEncodedString(str.ptr(), "utf-8", "backslashreplace"));
    if (!encoded.is_valid()) throw nb::python_error();
    return std::string(PyBytes_AS_STRING(encoded.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
}

// Whether the pending error is one a message may not swallow: Ctrl-C (a
// signal handler can raise while a __repr__ runs), an exit, no memory.
bool must_propagate_pending_error() {
    return !PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError);
}

}  // namespace

std::string_view utf8_of(nb::handle str) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size);
    if (data == nullptr) throw nb::python_error();
    return std::string_view(data, static_cast<std::size_t>(size));
}

std::string shown(nb::handle object, std::size_t most) {
    nb::object text = nb::steal(PyObject_Repr(object.ptr()));  // a str, or an error set
    if (!text.is_valid()) {
        if (must_propagate_pending_error()) throw nb::python_error();
        PyErr_Clear();
        return "<unprintable " + shown_type(object) + " object>";
    }
    if (static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr())) > most) {
        text = nb::steal(PyUnicode_Substring(text.ptr(), 0, static_cast<Py_ssize_t>(most)));
        if (!text.is_valid()) throw nb::python_error();
    }
    return escaped_utf8(text);
}

std::string shown_type(nb::handle object) {
    nb::str name = nb::type_name(object.type());
    if (!name.is_valid()) throw nb::python_error();
    return escaped_utf8(name);
}

}  // namespace Tokfen::bindings
