// The calls a tiktoken user reaches for first, under tiktoken's names and
// with its meaning, over the same core as the module's own calls.
#include <limits>
#include <string_view>
#include <vector>

#include "bindings/conversion/python_text.hpp"
#include "bindings/interpreter/released_gil.hpp"
#include "bindings/methods/methods.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/vocabulary/token_byte_values.hpp"

namespace Tokfen::bindings::methods {

namespace {

// Compared byte for byte and length included, so a special token that merely starts with this text
// does not match.
constexpr std::string_view end_of_text = "<|endoftext|>";

// The length is passed explicitly, so a token holding a zero byte comes back whole.
nb::bytes to_bytes(const ByteString& bytes) { return nb::bytes(bytes.data(), bytes.size()); }

// The bytes of one id, KeyError (as tiktoken raises) for an id the model
// does not have.
nb::bytes token_bytes_of(const BytePairEncoder& model, nb::handle id) {
    // Python's bool is a subclass of int, so True passes this check and is looked up as id 1.
    if (!PyLong_Check(id.ptr())) nb::raise_type_error("a token id must be an int, not %s", shown_type(id).c_str());
    int overflow = 0;
    // An int past 64 bits sets overflow and returns -1 with no Python error pending, so -1 alone
    // does not mean failure.
    const long long value = PyLong_AsLongLongAndOverflow(id.ptr(), &overflow);
    if (value == -1 && PyErr_Occurred()) throw nb::python_error();
    std::optional<ByteString> bytes;
    // The range is checked before the cast, which would otherwise wrap a large int round to some
    // other, valid id.
    if (overflow == 0 && value >= 0 && value <= std::numeric_limits<TokenId>::max()) {
        bytes = model.id_to_token(static_cast<TokenId>(value));
    }
    // Reached both by a value out of range and by one in range that the model leaves unused, so an
    // id inside the range the message gives can still be refused.
    if (!bytes) {
        nb::str message(("the model has no id " + shown(id) + " (its ids are 0 to " +
                         std::to_string(model.vocab_size() - 1) + ")")
                            .c_str());
        // The error has to be set first: nb::python_error takes over whichever one is pending.
        PyErr_SetObject(PyExc_KeyError, message.ptr());
        throw nb::python_error();
    }
    return to_bytes(*bytes);
}

}  // namespace

std::size_t n_vocab(const SharedTokenizer& self) { return snapshot_of(self)->vocab_size(); }

// Ids count from 0, so a vocabulary size of 1000 gives 999.
std::size_t max_token_value(const SharedTokenizer& self) { return snapshot_of(self)->vocab_size() - 1; }

TokenId eot_token(const SharedTokenizer& self) {
    auto snapshot = snapshot_of(self);
    for (const SpecialToken& token : snapshot->special_tokens()) {
        if (std::string_view(reinterpret_cast<const char*>(token.bytes.data()), token.bytes.size()) == end_of_text) {
            return token.id;
        }
    }
    nb::str message("the model has no special token '<|endoftext|>' (add it with add_special_tokens)");
    PyErr_SetObject(PyExc_KeyError, message.ptr());
    throw nb::python_error();
}

// Built anew at each call, so changing the returned set leaves the model as it was.
nb::typed<nb::set, nb::str> special_tokens_set(const SharedTokenizer& self) {
    auto snapshot = snapshot_of(self);
    nb::set tokens;
    for (const SpecialToken& token : snapshot->special_tokens()) {
        // A special token given as bytes need not be UTF-8: its other bytes
        // come back as os.fsdecode keeps them.
        nb::object text = nb::steal(PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(token.bytes.data()),
                                                         static_cast<Py_ssize_t>(token.bytes.size()),
                                                         "surrogateescape"));
        // Bytes that are not UTF-8 do not fail here (0xFF becomes U+DCFF); what remains is an
        // error such as running out of memory.
        if (!text.is_valid()) throw nb::python_error();
        tokens.add(text);
    }
    return nb::typed<nb::set, nb::str>(tokens);
}

IdList encode_ordinary(const SharedTokenizer& self, const Text& text) { return encode(self, text); }

// The two empty tuples are the allowed and the disallowed special tokens.
IdLists encode_ordinary_batch(const SharedTokenizer& self, nb::handle texts, int num_threads) {
    return encode_batch(self, texts, num_threads, nb::tuple(), nb::tuple());
}

nb::bytes decode_single_token_bytes(const SharedTokenizer& self, nb::handle token) {
    return token_bytes_of(*snapshot_of(self), token);
}

nb::typed<nb::list, nb::bytes> decode_tokens_bytes(const SharedTokenizer& self, nb::handle tokens) {
    // Taken once, before the loop: iterating may run Python code that changes the tokenizer, and
    // every id must still be looked up in the same model.
    auto snapshot = snapshot_of(self);
    nb::list result;
    std::size_t k = 0;
    for (nb::handle token : tokens) {
        // The first unknown id raises, and the list built so far is dropped.
        result.append(token_bytes_of(*snapshot, token));
        if (interrupted_at(k++)) throw nb::python_error();
    }
    return nb::typed<nb::list, nb::bytes>(result);
}

nb::typed<nb::list, nb::bytes> token_byte_values(const SharedTokenizer& self) {
    auto snapshot = snapshot_of(self);
    // Sorting needs no Python objects and runs with the GIL released; the list below is built once
    // it is held again.
    const std::vector<ByteString> tokens =
        without_gil([&](Cancellation& cancel) { return sorted_token_bytes(*snapshot, cancel); });
    nb::list result;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        result.append(to_bytes(tokens[k]));
        if (interrupted_at(k)) throw nb::python_error();
    }
    return nb::typed<nb::list, nb::bytes>(result);
}

}  // namespace Tokfen::bindings::methods
