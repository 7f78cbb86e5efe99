// The Python module: the class BytePairEncoder and its three methods. A value
// that does not convert is refused with TypeError before the tokenizer is
// entered; a native exception reaches Python through nanobind's translation
// (std::runtime_error as RuntimeError, std::bad_alloc as MemoryError, ...).
#include <string>

#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include "bindings/argument_casters.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/exception_state.hpp"

namespace nb = nanobind;
using namespace nb::literals;
using Tokfen::BytePairEncoder;
using Tokfen::bindings::converted;
using Tokfen::bindings::Text;
using Tokfen::bindings::TokenIds;

namespace {

constexpr const char* module_doc = "A fast and simple module to tokenize text data.";

constexpr const char* class_doc =
    "A module that applies BPE algorithm on the given text to generate word/sub-word tokens.";

constexpr const char* train_doc =
    "Trains the tokenizer on text data contained in `filename` file.\n"
    "\n"
    "Args:\n"
    "   filename (str): Path to the training data (taken relative from the directory the "
    "function will be called in).\n"
    "   cycles (int): Number of cycles to train the tokenizer for, total vocab size will be "
    "256 + `cycles`.\n"
    "   verbose (bool): If true, prints log of every merge cycle to standard output.\n"
    "Returns:\n"
    "   None";

constexpr const char* encode_doc =
    "Encoder function to convert text data into tokens.\n"
    "\n"
    "Args:\n"
    "   data (str): Text data to encode.\n"
    "Returns:\n"
    "   list[int]";

constexpr const char* decode_doc =
    "Decoder function to convert tokens into string data.\n"
    "\n"
    "Args:\n"
    "   tokens (list[int]): List of tokens to decode.\n"
    "Returns:\n"
    "   list[int]";

// Values as a new list of int. A text repeats its tokens many times over,
// so each distinct value becomes one int object, shared by every place it
// holds: one conversion per distinct value instead of one per element.
template <typename Value>
nb::typed<nb::list, int> to_list(const std::vector<Value>& values, std::size_t distinct_values) {
    // Short results are converted value by value: sharing would cost more
    // in setting up than it saves.
    const bool share = values.size() >= distinct_values;
    std::vector<PyObject*> ints(share ? distinct_values : 0, nullptr);  // value -> its int, made on first use
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
    for (std::size_t k = 0; list != nullptr && k < values.size(); ++k) {
        const auto value = static_cast<std::size_t>(values[k]);  // ids below 0 never come out of encode
        PyObject* made = share ? ints[value] : nullptr;
        if (made == nullptr) {
            made = PyLong_FromSize_t(value);
            if (made == nullptr) {
                Py_CLEAR(list);
                break;
            }
            if (share) ints[value] = made;
        }
        if (share) Py_INCREF(made);  // one reference stays with `ints` until the end
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), made);
    }
    for (PyObject* made : ints) Py_XDECREF(made);
    if (list == nullptr) throw nb::python_error();
    return nb::steal<nb::typed<nb::list, int>>(list);
}

}  // namespace

NB_MODULE(Tokfen, m) {
    // The importing thread is prepared now, every other thread at the start
    // of each call (a no-op once done).
    Tokfen::prepare_exception_state();

    m.doc() = module_doc;

    nb::class_<BytePairEncoder>(m, "BytePairEncoder", class_doc)
        .def(nb::init<>())
        .def(
            "train",
            [](BytePairEncoder& self, const Text& filename, std::int32_t cycles, bool verbose) {
                Tokfen::prepare_exception_state();
                self.train(std::string(converted(filename).bytes), cycles, verbose);
            },
            "filename"_a, "cycles"_a, "verbose"_a, train_doc)
        .def(
            "encode",
            [](const BytePairEncoder& self, const Text& data) {
                Tokfen::prepare_exception_state();
                return to_list(self.encode(converted(data).bytes), self.vocabulary().size());
            },
            "data"_a, encode_doc)
        .def(
            "decode",
            [](const BytePairEncoder& self, const TokenIds& tokens) {
                Tokfen::prepare_exception_state();
                return to_list(self.decode(converted(tokens).ids), 256);
            },
            "tokens"_a, decode_doc);
}
