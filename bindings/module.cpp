// The Python module: the class BytePairEncoder, its methods and properties. A value
// that does not convert is refused with TypeError before the tokenizer is
// entered; a native exception reaches Python through nanobind's translation
// (std::runtime_error as RuntimeError, std::bad_alloc as MemoryError, ...).
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <utility>

#include <nanobind/nanobind.h>
#include <nanobind/stl/filesystem.h>
#include <nanobind/stl/vector.h>

#include "bindings/argument_casters.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/exception_state.hpp"
#include "tokenizer/file_error.hpp"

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

constexpr const char* save_doc =
    "Saves the tokenizer's rules to the file `path`.\n"
    "\n"
    "The file is written whole to a temporary file in the same directory, flushed\n"
    "to disk and then renamed over `path`, so `path` holds either its old contents\n"
    "or the complete new model, never a part of it.\n"
    "\n"
    "Args:\n"
    "   path (str | os.PathLike): Where to save the model.\n"
    "Raises:\n"
    "   OSError: The file cannot be written (FileNotFoundError for a missing\n"
    "      directory, IsADirectoryError, PermissionError, ...).";

constexpr const char* load_doc =
    "Replaces the tokenizer's rules with those saved in the file `path`.\n"
    "\n"
    "Afterwards encode, decode and a further train behave exactly as on the\n"
    "tokenizer that was saved. On any error the rules held are kept.\n"
    "\n"
    "Args:\n"
    "   path (str | os.PathLike): A model written by `save`.\n"
    "Raises:\n"
    "   OSError: The file cannot be read (FileNotFoundError, IsADirectoryError,\n"
    "      PermissionError, ...).\n"
    "   ValueError: The file is not a whole, valid model of a format version this\n"
    "      build reads.";

constexpr const char* merges_doc =
    "The learned rules in order, as (left, right) id pairs: rule k joins left and\n"
    "right into the id 256 + k.";

constexpr const char* vocab_size_doc = "The number of token ids: 256 plus the number of rules.";

constexpr const char* getstate_doc = "The rules in the saved-model format, for pickling.";

constexpr const char* setstate_doc = "Restores the rules from a state made by __getstate__, for unpickling.";

constexpr const char* reduce_doc =
    "For pickle and copy, with every protocol: the instance's class, created\n"
    "without __init__, and __getstate__'s state for __setstate__.";

// A FileError becomes the OSError its error number stands for
// (FileNotFoundError, PermissionError, ...), naming the file.
void translate_file_error(const std::exception_ptr& failure, void*) {
    try {
        std::rethrow_exception(failure);
    } catch (const Tokfen::FileError& error) {
        nb::object filename = nb::steal(PyUnicode_DecodeFSDefaultAndSize(
            error.path().data(), static_cast<Py_ssize_t>(error.path().size())));
        if (!filename.is_valid()) return;  // the decoding error stays set
        nb::object arguments = nb::steal(Py_BuildValue("(isO)", error.error_number(),
                                                       std::strerror(error.error_number()), filename.ptr()));
        if (arguments.is_valid()) PyErr_SetObject(PyExc_OSError, arguments.ptr());
    }
}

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
    nb::register_exception_translator(translate_file_error);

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
            "tokens"_a, decode_doc)
        .def(
            "save",
            [](const BytePairEncoder& self, const std::filesystem::path& path) {
                Tokfen::prepare_exception_state();
                self.save(path.string());
            },
            "path"_a, save_doc)
        .def(
            "load",
            [](BytePairEncoder& self, const std::filesystem::path& path) {
                Tokfen::prepare_exception_state();
                self.load(path.string());
            },
            "path"_a, load_doc)
        .def_prop_ro(
            "merges",
            [](const BytePairEncoder& self) {
                nb::list pairs;
                for (const Tokfen::MergeRule& rule : self.merges()) pairs.append(nb::make_tuple(rule.left, rule.right));
                return nb::typed<nb::list, std::pair<int, int>>(pairs);
            },
            merges_doc)
        .def_prop_ro(
            "vocab_size", [](const BytePairEncoder& self) { return self.vocabulary().size(); }, vocab_size_doc)
        .def(
            "__getstate__",
            [](const BytePairEncoder& self) {
                Tokfen::prepare_exception_state();
                const Tokfen::ByteString state = self.model_bytes();
                return nb::bytes(state.data(), state.size());
            },
            getstate_doc)
        .def(
            "__setstate__",
            [](BytePairEncoder& self, const nb::bytes& state) {
                Tokfen::prepare_exception_state();
                // Built first: should the state be refused, the instance stays
                // unconstructed rather than half built.
                BytePairEncoder restored = BytePairEncoder::from_model_bytes(
                    {static_cast<const std::uint8_t*>(state.data()), state.size()}, "the pickled state");
                new (&self) BytePairEncoder(std::move(restored));
            },
            "state"_a, setstate_doc)
        .def(
            "__reduce__",
            [](nb::handle self) {
                // Protocols 0 and 1 would otherwise rebuild through
                // object.__new__, which a native class cannot use.
                nb::object make = nb::module_::import_("copyreg").attr("__newobj__");
                return nb::make_tuple(make, nb::make_tuple(self.type()), self.attr("__getstate__")());
            },
            reduce_doc);
}
