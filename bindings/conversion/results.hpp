#pragma once

// Results built for Python with the GIL held.

#include <cstddef>
#include <span>
#include <vector>

#include <nanobind/nanobind.h>

#include "bindings/conversion/argument_casters.hpp"
#include "bindings/conversion/id_ints.hpp"
#include "bindings/interpreter/gil.hpp"
#include "tokenizer/encoding/encoded_texts.hpp"
#include "tokenizer/platform/huge_pages.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/words/word_counts.hpp"

namespace Tokfen::bindings {

namespace nb = nanobind;

// Values as a new list of int, each the shared int of id_int.
template <typename Value>
nb::typed<nb::list, int> to_list(std::span<const Value> values) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
    // A long list's items are fresh pages, which the loop below would fault
    // in one by one.
    if (list != nullptr) advise_huge_pages(reinterpret_cast<PyListObject*>(list)->ob_item, values.size() * sizeof(PyObject*));
    for (std::size_t k = 0; list != nullptr && k < values.size(); ++k) {
        if (interrupted_at(k)) {
            Py_CLEAR(list);  // the handler's exception stays set
            break;
        }
        PyObject* value = id_int(static_cast<std::size_t>(values[k]));  // ids below 0 never come out of encode
        if (value == nullptr) {
            Py_CLEAR(list);
            break;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), value);
    }
    if (list == nullptr) throw nb::python_error();
    return nb::steal<nb::typed<nb::list, int>>(list);
}

template <typename Value>
nb::typed<nb::list, int> to_list(const std::vector<Value>& values) {
    return to_list(std::span<const Value>(values));
}

// Rules as a new list of (left, right) tuples of int.
inline nb::typed<nb::list, nb::typed<nb::tuple, int, int>> to_pair_list(const std::vector<MergeRule>& rules) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(rules.size()));
    for (std::size_t k = 0; list != nullptr && k < rules.size(); ++k) {
        PyObject* pair = nullptr;
        if (!interrupted_at(k)) {
            // Rules hold only known ids, none below 0.
            PyObject* left = id_int(static_cast<std::size_t>(rules[k].left));
            PyObject* right = left == nullptr ? nullptr : id_int(static_cast<std::size_t>(rules[k].right));
            if (right != nullptr) pair = PyTuple_Pack(2, left, right);
            Py_XDECREF(left);
            Py_XDECREF(right);
        }
        if (pair == nullptr) {
            Py_CLEAR(list);
            break;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), pair);
    }
    if (list == nullptr) throw nb::python_error();
    return nb::steal<nb::typed<nb::list, nb::typed<nb::tuple, int, int>>>(list);
}

// A list of such lists.
template <typename Value>
nb::typed<nb::list, nb::typed<nb::list, int>> to_lists(const std::vector<std::vector<Value>>& batch) {
    nb::list lists = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(batch.size())));
    if (!lists.is_valid()) throw nb::python_error();
    for (std::size_t k = 0; k < batch.size(); ++k) {
        PyList_SET_ITEM(lists.ptr(), static_cast<Py_ssize_t>(k), to_list(batch[k]).release().ptr());
    }
    return nb::typed<nb::list, nb::typed<nb::list, int>>(lists);
}

// A list of `size` lists of int, each put in its place as soon as it is made
// by work running in without_gil: the GIL is taken back for each list, so
// the lists are built while the work goes on.
class ResultLists {
public:
    explicit ResultLists(std::size_t size) : lists_(nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(size)))) {
        if (!lists_.is_valid()) throw nb::python_error();
    }

    // Called with the GIL released, once for each group of places: the
    // lists of places first, first + 1, ... from `group`'s texts. The GIL is
    // taken once for the group, not once for each short text in it.
    void put(std::size_t first, const EncodedTexts& group) {
        HeldGil gil;
        for (std::size_t k = 0; k < group.count(); ++k) {
            PyList_SET_ITEM(lists_.ptr(), static_cast<Py_ssize_t>(first + k), to_list(group.of(k)).release().ptr());
        }
    }

    nb::typed<nb::list, nb::typed<nb::list, int>> lists() const {
        return nb::typed<nb::list, nb::typed<nb::list, int>>(lists_);
    }

private:
    nb::list lists_;
};

// Words and their counts as a new list of (bytes, int) tuples.
inline nb::list to_word_count_list(const std::vector<WordCount>& words) {
    nb::list list;
    for (const WordCount& entry : words) {
        list.append(nb::make_tuple(nb::bytes(entry.word.data(), entry.word.size()), entry.count));
    }
    return list;
}

}  // namespace Tokfen::bindings
