// The Python module: the class BytePairEncoder, its methods and properties.
//
// This file is the table of what Python sees: names, argument names and
// defaults, signatures and docstrings. The rest of bindings/ does one job a
// file:
//   methods/                the methods, declared in methods.hpp and defined
//                           by group (encoding, offsets, training,
//                           vocabulary, persistence, export, decode_stream,
//                           import: <group>_methods.cpp), each converting its
//                           arguments, calling the core and converting back
//   argument_casters.hpp    nanobind casters for str, id sequences and paths
//   python_inputs.*         texts, iterables, counts and small arguments
//                           read from Python objects
//   python_text.*           strs read as UTF-8, and objects shown in messages
//                           whatever their text holds
//   added_tokens.*          special tokens and the allowed and disallowed
//                           ones of an encoding call
//   results.hpp             lists of ints, pairs and words built for Python
//   id_ints.*               the ints those lists hold, made once and shared
//   numpy_arrays.*          arrays of ids handed to NumPy
//   pickled_state.*         the state pickle and copy carry
//   released_gil.hpp        the core's work with the GIL released (Ctrl-C
//                           cancels it), and snapshots of the rules
//   gil.*                   releasing and taking back the GIL, safe at exit
//   progress_callback.*     a training's progress shown or passed to a callable
//   errors.*                the core's exceptions as Python's
//   docstrings.hpp          the text of every docstring
//
// The class wraps a SharedTokenizer: calls that read take a snapshot and run
// in parallel; calls that change the rules build the next tokenizer aside,
// one at a time, and publish it whole.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "bindings/conversion/argument_casters.hpp"
#include "bindings/conversion/id_ints.hpp"
#include "bindings/docstrings.hpp"
#include "bindings/interpreter/errors.hpp"
#include "bindings/interpreter/gil.hpp"
#include "bindings/methods/methods.hpp"
#include "tokenizer/concurrency/exception_state.hpp"
#include "tokenizer/concurrency/shared_tokenizer.hpp"

namespace nb = nanobind;

// How the signatures spell special tokens: each a str or bytes-like, and
// for encoding, "all" or a collection of them.
#define SPECIAL_TOKENS "collections.abc.Iterable[str | bytes | bytearray | memoryview]"
#define SPECIAL_CHOICE "typing.Literal['all'] | collections.abc.Collection[str | bytes | bytearray | memoryview]"
// A training's `progress`: shown on standard error, or called as
// progress(stage, done, total).
// The names word_rule takes; a type checker then flags a misspelt rule.
#define WORD_RULE "typing.Literal['delimiters', 'unicode', 'gpt2', 'cl100k', 'o200k']"
#define PROGRESS "bool | collections.abc.Callable[[str, int, int], object] | None"
using namespace nb::literals;
using namespace Tokfen::bindings;
using Tokfen::SharedTokenizer;

NB_MODULE(Tokfen, m) {
    // The importing thread is prepared now, every other thread at the start
    // of each call (a no-op once done).
    Tokfen::prepare_exception_state();
    watch_interpreter_exit();
    nb::module_::import_("atexit").attr("register")(nb::cpp_function([] { release_id_ints(); }));

    m.doc() = module_doc;
    register_error_translations();

    nb::class_<SharedTokenizer>(m, "BytePairEncoder", class_doc)
        .def(nb::init<>())
        .def("train", &methods::train, "filename"_a, "cycles"_a, "verbose"_a, train_doc)
        .def("encode", &methods::encode, "data"_a, encode_doc)
        .def("decode", &methods::decode, "tokens"_a, decode_doc)
        .def("encode_special", &methods::encode_special, "text"_a, nb::kw_only(),
             "allowed_special"_a = nb::tuple(), "disallowed_special"_a = nb::str("all"),
             nb::sig("def encode_special(self, text: str, *, allowed_special: " SPECIAL_CHOICE " = set(), "
                     "disallowed_special: " SPECIAL_CHOICE " = 'all') -> list[int]"),
             encode_special_doc)
        .def("encode_bytes", &methods::encode_bytes, "data"_a, nb::kw_only(), "allowed_special"_a = nb::tuple(),
             "disallowed_special"_a = nb::tuple(),
             nb::sig("def encode_bytes(self, data: bytes | bytearray | memoryview, *, allowed_special: "
                     SPECIAL_CHOICE " = set(), disallowed_special: " SPECIAL_CHOICE " = set()) -> list[int]"),
             encode_bytes_doc)
        .def("encode_batch", &methods::encode_batch, "texts"_a, "threads"_a = 0, nb::kw_only(),
             "allowed_special"_a = nb::tuple(), "disallowed_special"_a = nb::tuple(),
             nb::sig("def encode_batch(self, texts: collections.abc.Iterable[str | bytes], threads: int = 0, *, "
                     "allowed_special: " SPECIAL_CHOICE " = set(), disallowed_special: " SPECIAL_CHOICE
                     " = set()) -> list[list[int]]"),
             encode_batch_doc)
        .def("decode_batch", &methods::decode_batch, "batch"_a, "threads"_a = 0,
             nb::sig("def decode_batch(self, batch: collections.abc.Iterable[collections.abc.Sequence[int]], "
                     "threads: int = 0) -> list[list[int]]"),
             decode_batch_doc)
        .def("encode_to_numpy", &methods::encode_to_numpy, "data"_a, nb::kw_only(),
             "allowed_special"_a = nb::tuple(), "disallowed_special"_a = nb::tuple(),
             nb::sig("def encode_to_numpy(self, data: str | bytes | bytearray | memoryview, *, allowed_special: "
                     SPECIAL_CHOICE " = set(), disallowed_special: " SPECIAL_CHOICE
                     " = set()) -> numpy.ndarray[dtype=uint32, shape=(*)]"),
             encode_to_numpy_doc)
        .def("encode_batch_to_numpy", &methods::encode_batch_to_numpy, "texts"_a, "threads"_a = 0, nb::kw_only(),
             "allowed_special"_a = nb::tuple(), "disallowed_special"_a = nb::tuple(),
             nb::sig("def encode_batch_to_numpy(self, texts: collections.abc.Iterable[str | bytes], threads: int = 0, "
                     "*, allowed_special: " SPECIAL_CHOICE " = set(), disallowed_special: " SPECIAL_CHOICE
                     " = set()) -> tuple[numpy.ndarray[dtype=uint32, shape=(*)], numpy.ndarray[dtype=int64, shape=(*)]]"),
             encode_batch_to_numpy_doc)
        .def("encode_with_offsets", &methods::encode_with_offsets, "data"_a, nb::kw_only(),
             "allowed_special"_a = nb::tuple(), "disallowed_special"_a = nb::tuple(),
             nb::sig("def encode_with_offsets(self, data: str | bytes | bytearray | memoryview, *, allowed_special: "
                     SPECIAL_CHOICE " = set(), disallowed_special: " SPECIAL_CHOICE " = set()) -> "
                     "tuple[numpy.ndarray[dtype=uint32, shape=(*)], numpy.ndarray[dtype=int64, shape=(*)]]"),
             encode_with_offsets_doc)
        .def("train_from_iterator", &methods::train_from_iterator, "texts"_a, "cycles"_a = nb::none(),
             "verbose"_a = false, nb::kw_only(), "word_rule"_a = nb::none(), "pattern"_a = nb::none(),
             "special_tokens"_a = nb::none(), "progress"_a = nb::none(), "min_frequency"_a.none() = 1,
             "max_token_length"_a = nb::none(), "superwords_after"_a = nb::none(),
             "superword_pattern"_a = nb::none(), "vocab_size"_a = nb::none(),
             nb::sig("def train_from_iterator(self, texts: collections.abc.Iterable[str | bytes], "
                     "cycles: int | None = None, verbose: bool = False, *, word_rule: " WORD_RULE " | None = None, "
                     "pattern: str | None = None, special_tokens: " SPECIAL_TOKENS " | None = None, "
                     "progress: " PROGRESS " = None, min_frequency: int = 1, max_token_length: int | None = None, "
                     "superwords_after: int | None = None, superword_pattern: str | None = None, "
                     "vocab_size: int | None = None) -> None"),
             train_from_iterator_doc)
        .def_static("count_words", &methods::count_words, "texts"_a, nb::kw_only(), "word_rule"_a = nb::none(),
                    "pattern"_a = nb::none(), "special_tokens"_a = nb::none(), "progress"_a = nb::none(),
                    nb::sig("def count_words(texts: collections.abc.Iterable[str | bytes], *, "
                            "word_rule: " WORD_RULE " | None = None, pattern: str | None = None, "
                            "special_tokens: " SPECIAL_TOKENS " | None = None, progress: " PROGRESS " = None) "
                            "-> list[tuple[bytes, int]]"),
                    count_words_doc)
        .def("train_from_counts", &methods::train_from_counts, "counts"_a, "cycles"_a = nb::none(),
             "verbose"_a = false, nb::kw_only(), "progress"_a = nb::none(), "min_frequency"_a.none() = 1,
             "max_token_length"_a = nb::none(), "superwords_after"_a = nb::none(),
             "superword_pattern"_a = nb::none(), "vocab_size"_a = nb::none(),
             nb::sig("def train_from_counts(self, counts: collections.abc.Iterable[tuple[str | bytes, int]], "
                     "cycles: int | None = None, verbose: bool = False, *, progress: " PROGRESS " = None, "
                     "min_frequency: int = 1, max_token_length: int | None = None, "
                     "superwords_after: int | None = None, superword_pattern: str | None = None, "
                     "vocab_size: int | None = None) -> None"),
             train_from_counts_doc)
        .def("save", &methods::save, "path"_a, save_doc)
        .def("load", &methods::load, "path"_a, load_doc)
        .def_prop_ro("merges", &methods::merges, merges_doc)
        .def_prop_ro("vocab_size", &methods::vocab_size, vocab_size_doc)
        .def("__repr__", &methods::repr, repr_doc)
        .def_prop_ro("superwords_after", &methods::superwords_after,
                     nb::sig("def superwords_after(self) -> int | None"), superwords_after_doc)
        .def_prop_ro("superword_pattern", &methods::superword_pattern,
                     nb::sig("def superword_pattern(self) -> str | None"), superword_pattern_doc)
        .def("token_to_id", &methods::token_to_id, "token"_a,
             nb::sig("def token_to_id(self, token: str | bytes | bytearray | memoryview) -> int | None"),
             token_to_id_doc)
        .def("id_to_token", &methods::id_to_token, "id"_a, id_to_token_doc)
        .def("get_vocab", &methods::get_vocab, get_vocab_doc)
        .def("decode_bytes", &methods::decode_bytes, "tokens"_a, decode_bytes_doc)
        .def("add_special_tokens", &methods::add_special_tokens, "tokens"_a,
             nb::sig("def add_special_tokens(self, tokens: " SPECIAL_TOKENS ") -> None"), add_special_tokens_doc)
        .def_prop_ro("special_tokens", &methods::special_tokens, special_tokens_doc)
        .def("__getstate__", &methods::get_state, getstate_doc)
        .def("__setstate__", &methods::set_state, "state"_a, nb::sig("def __setstate__(self, state: bytes) -> None"),
             setstate_doc)
        .def("__reduce__", &methods::reduce, reduce_doc)
        .def("export", &methods::export_to, "path"_a, "format"_a,
             nb::sig("def export(self, path: str | os.PathLike, format: typing.Literal['tiktoken', 'hf']) "
                     "-> None"),
             export_doc)
        .def("save_pretrained", &methods::save_pretrained, "folder"_a, nb::kw_only(), "eos_token"_a.none() = nb::ellipsis(),
             "bos_token"_a.none() = nb::none(), "pad_token"_a.none() = nb::none(), "unk_token"_a.none() = nb::none(),
             nb::sig("def save_pretrained(self, folder: str | os.PathLike, *, eos_token: str | None = ..., "
                     "bos_token: str | None = None, pad_token: str | None = None, unk_token: str | None = None) "
                     "-> None"),
             save_pretrained_doc)
        .def("to_tiktoken", &methods::to_tiktoken, "name"_a = "tokfen",
             nb::sig("def to_tiktoken(self, name: str = 'tokfen') -> tiktoken.Encoding"), to_tiktoken_doc)
        .def("decode_stream", &methods::decode_stream, decode_stream_doc)
        .def_static("from_tiktoken", &methods::from_tiktoken, "ranks"_a, nb::kw_only(), "word_rule"_a = nb::none(),
                    "pattern"_a = nb::none(), "special_tokens"_a = nb::none(),
                    nb::sig("def from_tiktoken(ranks: str | os.PathLike | collections.abc.Mapping[bytes, int], *, "
                            "word_rule: " WORD_RULE " | None = None, pattern: str | None = None, "
                            "special_tokens: collections.abc.Mapping[str | bytes, int] | None = None) "
                            "-> Tokfen.BytePairEncoder"),
                    from_tiktoken_doc)
        .def_static("from_hf", &methods::from_hf, "path"_a, from_hf_doc)
        .def_static("from_pretrained", &methods::from_pretrained, "name"_a, "path"_a.none() = nb::none(),
                    nb::sig("def from_pretrained(name: str, path: str | os.PathLike | None = None) "
                            "-> Tokfen.BytePairEncoder"),
                    from_pretrained_doc)
        .def_prop_ro("n_vocab", &methods::n_vocab, n_vocab_doc)
        .def_prop_ro("max_token_value", &methods::max_token_value, max_token_value_doc)
        .def_prop_ro("eot_token", &methods::eot_token, eot_token_doc)
        .def_prop_ro("special_tokens_set", &methods::special_tokens_set, special_tokens_set_doc)
        .def("encode_ordinary", &methods::encode_ordinary, "text"_a, encode_ordinary_doc)
        .def("encode_ordinary_batch", &methods::encode_ordinary_batch, "text"_a, nb::kw_only(), "num_threads"_a = 8,
             nb::sig("def encode_ordinary_batch(self, text: collections.abc.Iterable[str | bytes], *, "
                     "num_threads: int = 8) -> list[list[int]]"),
             encode_ordinary_batch_doc)
        .def("decode_single_token_bytes", &methods::decode_single_token_bytes, "token"_a,
             nb::sig("def decode_single_token_bytes(self, token: int) -> bytes"), decode_single_token_bytes_doc)
        .def("decode_tokens_bytes", &methods::decode_tokens_bytes, "tokens"_a,
             nb::sig("def decode_tokens_bytes(self, tokens: collections.abc.Iterable[int]) -> list[bytes]"),
             decode_tokens_bytes_doc)
        .def("token_byte_values", &methods::token_byte_values, token_byte_values_doc)
        .def_prop_ro("source", &methods::source, source_doc);
    // The stream decode_stream returns, its class reached through the
    // tokenizer's: BytePairEncoder.DecodeStream.
    nb::class_<Tokfen::TextStreamDecoder>(nb::type<SharedTokenizer>(), "DecodeStream", decode_stream_class_doc)
        .def("step", &methods::decode_stream_step, "ids"_a.none(),
             nb::sig("def step(self, ids: int | collections.abc.Sequence[int]) -> str"), decode_stream_step_doc)
        .def("flush", &methods::decode_stream_flush, decode_stream_flush_doc);
}
