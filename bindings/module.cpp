// The Python module: the class BytePairEncoder and its three methods. Every
// argument is converted by nanobind's standard casters, so a value that does
// not convert is refused with TypeError before the tokenizer is entered.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/vector.h>

#include "tokenizer/byte_pair_encoder.hpp"

namespace nb = nanobind;
using namespace nb::literals;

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
    m.doc() = module_doc;

    nb::class_<Tokfen::BytePairEncoder>(m, "BytePairEncoder", class_doc)
        .def(nb::init<>())
        .def("train",
             static_cast<void (Tokfen::BytePairEncoder::*)(const std::string&, std::int32_t, bool)>(
                 &Tokfen::BytePairEncoder::train),
             "filename"_a, "cycles"_a, "verbose"_a,
             train_doc)
        .def("encode", &Tokfen::BytePairEncoder::encode, "data"_a, encode_doc)
        .def("decode", &Tokfen::BytePairEncoder::decode, "tokens"_a, decode_doc);
}
