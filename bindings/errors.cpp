#include "bindings/errors.hpp"

#include <cstring>
#include <exception>

#include <nanobind/nanobind.h>

#include "tokenizer/platform/file_error.hpp"
#include "tokenizer/words/corpus.hpp"

namespace Tokfen::bindings {

namespace nb = nanobind;

namespace {

// A FileError becomes the OSError its error number stands for
// (FileNotFoundError, PermissionError, ...), naming the file.
void translate_file_error(const std::exception_ptr& failure, void*) {
    try {
        std::rethrow_exception(failure);
    } catch (const FileError& error) {
        nb::object filename = nb::steal(PyUnicode_DecodeFSDefaultAndSize(
            error.path().data(), static_cast<Py_ssize_t>(error.path().size())));
        if (!filename.is_valid()) return;  // the decoding error stays set
        nb::object arguments = nb::steal(Py_BuildValue("(isO)", error.error_number(),
                                                       std::strerror(error.error_number()), filename.ptr()));
        if (arguments.is_valid()) PyErr_SetObject(PyExc_OSError, arguments.ptr());
    }
}

// A CorpusFileError becomes RuntimeError with its whole message, NUL
// characters of the file name included.
void translate_corpus_error(const std::exception_ptr& failure, void*) {
    try {
        std::rethrow_exception(failure);
    } catch (const CorpusFileError& error) {
        nb::object message = nb::steal(PyUnicode_DecodeUTF8(
            error.message().data(), static_cast<Py_ssize_t>(error.message().size()), "replace"));
        if (message.is_valid()) PyErr_SetObject(PyExc_RuntimeError, message.ptr());
    }
}

}  // namespace

void register_error_translations() {
    nb::register_exception_translator(translate_file_error);
    nb::register_exception_translator(translate_corpus_error);
}

}  // namespace Tokfen::bindings
