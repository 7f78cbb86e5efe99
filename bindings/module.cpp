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
                return self.encode(converted(data).bytes);
            },
            "data"_a, encode_doc)
        .def(
            "decode",
            [](const BytePairEncoder& self, const TokenIds& tokens) {
                Tokfen::prepare_exception_state();
                return self.decode(converted(tokens).ids);
            },
            "tokens"_a, decode_doc);
}
