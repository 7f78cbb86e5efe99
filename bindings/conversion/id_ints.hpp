#pragma once

// The Python ints that lists of ids hold, made once and shared.

#include <Python.h>

#include <cstddef>
#include <vector>

namespace Tokfen::bindings {

namespace detail {
// The table: shared_ints[value] is the int `value` or nullptr. Guarded by
// the GIL.
extern std::vector<PyObject*> shared_ints;
PyObject* make_id_int(std::size_t value);
}  // namespace detail

// A new reference to the int `value`, from a table of the ints handed out
// so far: a list of ids then costs one reference count per element instead
// of an object per element, and a short text's list makes no object at all.
// An int is the same whichever tokenizer gave it, so every tokenizer shares
// the table; it grows to the largest value a list has held (a vocabulary's
// size, at most). With the GIL held; nullptr with Python's error set when no
// int can be made. Inline for the lists' loops: an int already made is one
// load.
inline PyObject* id_int(std::size_t value) {
    if (value < detail::shared_ints.size()) {
        if (PyObject* shared = detail::shared_ints[value]; shared != nullptr) {
            Py_INCREF(shared);
            return shared;
        }
    }
    return detail::make_id_int(value);
}

// Lets go of the table's ints; called as the interpreter exits.
void release_id_ints();

}  // namespace Tokfen::bindings
