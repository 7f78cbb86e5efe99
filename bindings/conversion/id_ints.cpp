#include "bindings/conversion/id_ints.hpp"

#include <new>
#include <vector>

namespace Tokfen::bindings {

namespace {

// Values from here on are made afresh each time: no vocabulary is so large,
// and the table stays bounded whatever a caller decodes.
constexpr std::size_t largest_shared = std::size_t{1} << 22;

}  // namespace

namespace detail {

std::vector<PyObject*> shared_ints;

PyObject* make_id_int(std::size_t value) {
    if (value >= largest_shared) return PyLong_FromSize_t(value);
    std::vector<PyObject*>& ints = shared_ints;
    if (value >= ints.size()) {
        try {
            ints.resize(value + 1, nullptr);
        } catch (const std::bad_alloc&) {
            return PyErr_NoMemory();
        }
    }
    PyObject*& shared = ints[value];
    if (shared == nullptr) {
        shared = PyLong_FromSize_t(value);
        if (shared == nullptr) return nullptr;
    }
    Py_INCREF(shared);
    return shared;
}

}  // namespace detail

void release_id_ints() {
    std::vector<PyObject*>& ints = detail::shared_ints;
    for (PyObject* shared : ints) Py_XDECREF(shared);
    ints.clear();
    ints.shrink_to_fit();
}

}  // namespace Tokfen::bindings
