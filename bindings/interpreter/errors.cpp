#include "bindings/interpreter/errors.hpp"

#include <cstring>
#include <exception>

#include <nanobind/nanobind.h>

#include "tokenizer/error.hpp"

namespace Tokfen::bindings {

namespace nb = nanobind;

namespace {

// The Python exception for each kind of the core's errors.
PyObject* python_exception_for(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::corpus_not_opened:
        case ErrorKind::corpus_not_read:
        case ErrorKind::uncut_too_long:
            return PyExc_RuntimeError;
        case ErrorKind::counts_too_large:
            return PyExc_OverflowError;
        case ErrorKind::file:
            return PyExc_OSError;
        case ErrorKind::not_found:
            return PyExc_FileNotFoundError;
        case ErrorKind::corpus_too_large:
        case ErrorKind::output_too_large:
        case ErrorKind::invalid_model:
        case ErrorKind::unavailable:
        case ErrorKind::invalid_pattern:
        case ErrorKind::invalid_argument:
        case ErrorKind::not_exportable:
        case ErrorKind::invalid_vocabulary:
            break;
    }
    return PyExc_ValueError;
}

// A file error becomes the OSError its error number stands for
// (FileNotFoundError, PermissionError, ...), naming the file as the file
// system spells it.
void raise_os_error(const Error& error) {
    nb::object filename =
        nb::steal(PyUnicode_DecodeFSDefaultAndSize(error.path().data(), static_cast<Py_ssize_t>(error.path().size())));
    if (!filename.is_valid()) return;  // the decoding error stays set
    nb::object arguments = nb::steal(
        Py_BuildValue("(isO)", error.error_number(), std::strerror(error.error_number()), filename.ptr()));
    if (arguments.is_valid()) PyErr_SetObject(PyExc_OSError, arguments.ptr());
}

void translate_error(const std::exception_ptr& failure, void*) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        if (error.kind() == ErrorKind::file) {
            raise_os_error(error);
            return;
        }
        // The whole message, NUL characters of a path included; a path's
        // undecodable bytes are kept as os.fsdecode keeps them.
        nb::object message = nb::steal(PyUnicode_DecodeUTF8(
            error.message().data(), static_cast<Py_ssize_t>(error.message().size()), "surrogateescape"));
        if (message.is_valid()) PyErr_SetObject(python_exception_for(error.kind()), message.ptr());
    }
}

}  // namespace

void register_error_translations() { nb::register_exception_translator(translate_error); }

}  // namespace Tokfen::bindings
