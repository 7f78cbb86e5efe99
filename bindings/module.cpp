// The Python module: the class BytePairEncoder, its methods and properties.
//
// Each method converts its arguments with the GIL held (a value that does not
// convert is refused with TypeError before the tokenizer is entered),
// releases the GIL for the core's work, and takes it back to build the
// result. The class wraps a SharedTokenizer: calls that read take a snapshot
// and run in parallel; calls that change the rules build the next tokenizer
// aside, one at a time, and publish it whole. A native exception reaches
// Python through nanobind's translation (std::runtime_error as RuntimeError,
// std::bad_alloc as MemoryError, ...); a FileError as the matching OSError.
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "bindings/argument_casters.hpp"
#include "bindings/docstrings.hpp"
#include "bindings/gil.hpp"
#include "bindings/pickled_state.hpp"
#include "bindings/python_inputs.hpp"
#include "bindings/released_gil.hpp"
#include "bindings/results.hpp"
#include "tokenizer/streaming/batches.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/words/corpus.hpp"
#include "tokenizer/concurrency/exception_state.hpp"
#include "tokenizer/platform/file_error.hpp"
#include "tokenizer/platform/files.hpp"
#include "tokenizer/concurrency/ordered_batch.hpp"
#include "tokenizer/concurrency/shared_tokenizer.hpp"
#include "tokenizer/words/unicode_word_splitter.hpp"
#include "tokenizer/words/word_rule.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace nb = nanobind;
using namespace nb::literals;
using namespace Tokfen::bindings;
using Tokfen::BytePairEncoder;
using Tokfen::ByteString;
using Tokfen::Cancellation;
using Tokfen::SharedTokenizer;
using Tokfen::TokenId;
using Tokfen::WordCounts;

namespace {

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

// A CorpusFileError becomes RuntimeError with its whole message, NUL
// characters of the file name included.
void translate_corpus_error(const std::exception_ptr& failure, void*) {
    try {
        std::rethrow_exception(failure);
    } catch (const Tokfen::CorpusFileError& error) {
        nb::object message = nb::steal(PyUnicode_DecodeUTF8(
            error.message().data(), static_cast<Py_ssize_t>(error.message().size()), "replace"));
        if (message.is_valid()) PyErr_SetObject(PyExc_RuntimeError, message.ptr());
    }
}

// The bytes of `data`, a str or a bytes-like object.
TextBytes text_or_bytes(nb::handle data, bool str_allowed) {
    std::optional<TextBytes> text = TextBytes::of(data, str_allowed);
    if (!text) {
        throw nb::type_error((std::string(str_allowed ? "data must be str or bytes-like, not "
                                                      : "data must be bytes-like (bytes, bytearray, memoryview), not ") +
                              nb::type_name(data.type()).c_str())
                                 .c_str());
    }
    return std::move(*text);
}

// The rules to read from. The pointer's lock is held only for a moment by
// anyone, but it is still never waited for with the GIL held.
std::shared_ptr<const BytePairEncoder> snapshot_of(const SharedTokenizer& self) {
    ReleasedGil released;
    return self.snapshot();
}

nb::typed<nb::list, int> encode_to_list(const SharedTokenizer& self, std::string_view bytes) {
    // The snapshot is taken within the same release of the GIL as the work:
    // short texts are encoded one call at a time, and a release costs.
    std::shared_ptr<const BytePairEncoder> snapshot;
    const std::vector<TokenId> ids = without_gil([&](Cancellation& cancel) {
        snapshot = self.snapshot();
        return snapshot->encode(bytes, cancel);
    });
    return to_list(ids, snapshot->vocabulary().size());
}

// The rule a `word_rule` argument names; ValueError naming the choices.
Tokfen::WordRule word_rule_argument(const std::string& name) {
    const std::optional<Tokfen::WordRule> rule = Tokfen::word_rule_named(name);
    if (!rule) {
        throw nb::value_error(("word_rule must be " + std::string(Tokfen::word_rule_names) + ", not '" + name + "'")
                                  .c_str());
    }
    if (*rule == Tokfen::WordRule::unicode && !Tokfen::unicode_words_available()) {
        throw nb::value_error("this build of Tokfen has no Unicode word rule (it was built without utf8proc)");
    }
    return *rule;
}

// Counts the words of every text of `texts`, streamed in groups.
WordCounts count_texts(nb::handle texts, const char* what, Tokfen::WordRule rule) {
    WordCounts counts;
    for_each_text_group(texts, what, [&](const std::vector<TextBytes>& group) {
        without_gil([&](Cancellation& cancel) {
            for (const TextBytes& text : group) {
                cancel.checkpoint();
                Tokfen::count_text(text.bytes(), counts, rule);
            }
        });
    });
    return counts;
}

void train_on_counts(SharedTokenizer& self, const WordCounts& counts, std::int32_t cycles, bool verbose) {
    without_gil([&](Cancellation& cancel) {
        self.update([&](BytePairEncoder& next) { next.train(counts, cycles, verbose, cancel); });
    });
}

// NumPy is imported only by the call that needs it.
void require_numpy() {
    PyObject* numpy = PyImport_ImportModule("numpy");
    if (numpy == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_ImportError)) throw nb::python_error();
        PyErr_Clear();
        throw nb::import_error("encode_to_numpy needs NumPy, which cannot be imported (pip install numpy)");
    }
    Py_DECREF(numpy);
}

}  // namespace

NB_MODULE(Tokfen, m) {
    // The importing thread is prepared now, every other thread at the start
    // of each call (a no-op once done).
    Tokfen::prepare_exception_state();
    watch_interpreter_exit();

    m.doc() = module_doc;
    nb::register_exception_translator(translate_file_error);
    nb::register_exception_translator(translate_corpus_error);

    nb::class_<SharedTokenizer>(m, "BytePairEncoder", class_doc)
        .def(nb::init<>())
        .def(
            "train",
            [](SharedTokenizer& self, const Text& filename, std::int32_t cycles, bool verbose) {
                const std::string path(converted(filename).bytes);
                without_gil([&](Cancellation& cancel) {
                    self.update([&](BytePairEncoder& next) { next.train(path, cycles, verbose, cancel); });
                });
            },
            "filename"_a, "cycles"_a, "verbose"_a, train_doc)
        .def(
            "encode",
            [](const SharedTokenizer& self, const Text& data) { return encode_to_list(self, converted(data).bytes); },
            "data"_a, encode_doc)
        .def(
            "decode",
            [](const SharedTokenizer& self, const TokenIds& tokens) {
                const std::vector<TokenId>& ids = converted(tokens).ids;
                const ByteString bytes =
                    without_gil([&](Cancellation& cancel) { return self.snapshot()->decode(ids, cancel); });
                return to_list(bytes, 256);
            },
            "tokens"_a, decode_doc)
        .def(
            "encode_bytes",
            [](const SharedTokenizer& self, nb::handle data) {
                return encode_to_list(self, text_or_bytes(data, false).bytes());
            },
            "data"_a, nb::sig("def encode_bytes(self, data: bytes | bytearray | memoryview) -> list[int]"),
            encode_bytes_doc)
        .def(
            "encode_batch",
            [](const SharedTokenizer& self, nb::handle texts, int threads) {
                const unsigned thread_total = thread_count(threads);
                std::vector<TextBytes> items;
                for_each_text_group(texts, "texts", [&](std::vector<TextBytes>& group) {
                    for (TextBytes& text : group) items.push_back(std::move(text));
                });
                std::vector<std::string_view> views;
                views.reserve(items.size());
                for (const TextBytes& text : items) views.push_back(text.bytes());
                auto snapshot = snapshot_of(self);
                const std::size_t distinct_ids = snapshot->vocabulary().size();
                nb::list lists = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(views.size())));
                if (!lists.is_valid()) throw nb::python_error();
                // Each text's list is built as soon as it is encoded, while the
                // other threads encode the texts after it.
                without_gil([&](Cancellation& cancel) {
                    Tokfen::encode_batch_in_order(
                        *snapshot, views, thread_total, cancel, [&](std::size_t k, std::vector<TokenId>&& ids) {
                            HeldGil gil;
                            PyList_SET_ITEM(lists.ptr(), static_cast<Py_ssize_t>(k),
                                            to_list(ids, distinct_ids).release().ptr());
                        });
                });
                return nb::typed<nb::list, nb::typed<nb::list, int>>(lists);
            },
            "texts"_a, "threads"_a = 0,
            nb::sig("def encode_batch(self, texts: collections.abc.Iterable[str | bytes], threads: int = 0) "
                    "-> list[list[int]]"),
            encode_batch_doc)
        .def(
            "decode_batch",
            [](const SharedTokenizer& self, nb::handle batch, int threads) {
                const unsigned thread_total = thread_count(threads);
                const std::vector<std::vector<TokenId>> sequences = id_sequences(batch);
                std::vector<std::span<const TokenId>> spans(sequences.begin(), sequences.end());
                auto snapshot = snapshot_of(self);
                const auto decoded = without_gil([&](Cancellation& cancel) {
                    return Tokfen::decode_batch(*snapshot, spans, thread_total, cancel);
                });
                return to_lists(decoded, 256);
            },
            "batch"_a, "threads"_a = 0,
            nb::sig("def decode_batch(self, batch: collections.abc.Iterable[collections.abc.Sequence[int]], "
                    "threads: int = 0) -> list[list[int]]"),
            decode_batch_doc)
        .def(
            "encode_to_numpy",
            [](const SharedTokenizer& self, nb::handle data) {
                require_numpy();
                const TextBytes text = text_or_bytes(data, true);
                auto snapshot = snapshot_of(self);
                auto* ids = new std::vector<TokenId>(
                    without_gil([&](Cancellation& cancel) { return snapshot->encode(text.bytes(), cancel); }));
                nb::capsule owner(ids, [](void* held) noexcept { delete static_cast<std::vector<TokenId>*>(held); });
                // Ids are never negative, so their int32 storage reads as uint32.
                return nb::ndarray<nb::numpy, std::uint32_t, nb::ndim<1>>(
                    reinterpret_cast<std::uint32_t*>(ids->data()), {ids->size()}, owner);
            },
            "data"_a,
            nb::sig("def encode_to_numpy(self, data: str | bytes | bytearray | memoryview) "
                    "-> numpy.ndarray[dtype=uint32, shape=(*)]"),
            encode_to_numpy_doc)
        .def(
            "train_from_iterator",
            [](SharedTokenizer& self, nb::handle texts, std::int32_t cycles, bool verbose,
               const std::string& word_rule) {
                const Tokfen::WordRule rule = word_rule_argument(word_rule);
                train_on_counts(self, count_texts(texts, "texts", rule), cycles, verbose);
            },
            "texts"_a, "cycles"_a, "verbose"_a = false, nb::kw_only(), "word_rule"_a = "delimiters",
            nb::sig("def train_from_iterator(self, texts: collections.abc.Iterable[str | bytes], cycles: int, "
                    "verbose: bool = False, *, word_rule: str = 'delimiters') -> None"),
            train_from_iterator_doc)
        .def_static(
            "count_words",
            [](nb::handle texts, const std::string& word_rule) {
                const WordCounts counts = count_texts(texts, "texts", word_rule_argument(word_rule));
                nb::list words;
                for (const Tokfen::WordCount& entry : counts.entries()) {
                    if (entry.word.empty()) continue;
                    words.append(nb::make_tuple(nb::bytes(entry.word.data(), entry.word.size()), entry.count));
                }
                return words;
            },
            "texts"_a, nb::kw_only(), "word_rule"_a = "delimiters",
            nb::sig("def count_words(texts: collections.abc.Iterable[str | bytes], *, word_rule: str = 'delimiters') "
                    "-> list[tuple[bytes, int]]"),
            count_words_doc)
        .def(
            "train_from_counts",
            [](SharedTokenizer& self, nb::handle counts, std::int32_t cycles, bool verbose) {
                WordCounts words;
                add_counted_words(counts, words);
                train_on_counts(self, words, cycles, verbose);
            },
            "counts"_a, "cycles"_a, "verbose"_a = false,
            nb::sig("def train_from_counts(self, counts: collections.abc.Iterable[tuple[str | bytes, int]], "
                    "cycles: int, verbose: bool = False) -> None"),
            train_from_counts_doc)
        .def(
            "save",
            [](const SharedTokenizer& self, const Path& path) {
                const std::string& target = converted(path).bytes;
                auto snapshot = snapshot_of(self);
                without_gil([&](Cancellation&) { snapshot->save(target); });
            },
            "path"_a, save_doc)
        .def(
            "load",
            [](SharedTokenizer& self, const Path& path) {
                const std::string& source = converted(path).bytes;
                without_gil([&](Cancellation& cancel) {
                    self.replace([&] { return BytePairEncoder::from_file(source, cancel); });
                });
            },
            "path"_a, load_doc)
        .def_prop_ro(
            "merges",
            [](const SharedTokenizer& self) {
                auto snapshot = snapshot_of(self);
                return to_pair_list(snapshot->merges(), snapshot->vocabulary().size());
            },
            merges_doc)
        .def_prop_ro(
            "vocab_size", [](const SharedTokenizer& self) { return snapshot_of(self)->vocabulary().size(); },
            vocab_size_doc)
        .def(
            "__getstate__",
            [](const SharedTokenizer& self) {
                auto snapshot = snapshot_of(self);
                const ByteString state = without_gil([&](Cancellation&) { return snapshot->model_bytes(); });
                return nb::bytes(state.data(), state.size());
            },
            getstate_doc)
        .def(
            "__setstate__",
            [](nb::handle self, nb::handle state) {
                // Not a constructor to nanobind: the checks and the marking
                // of the instance as ready are done here, with messages of
                // our own.
                if (!nb::isinstance<SharedTokenizer>(self)) {
                    throw nb::type_error("__setstate__ needs a BytePairEncoder instance");
                }
                if (nb::inst_ready(self)) {
                    throw nb::type_error(
                        "__setstate__ restores an instance being unpickled or copied; this one is already "
                        "constructed (use load() to replace its rules)");
                }
                const PickledState pickled = pickled_state(state);
                BytePairEncoder restored = without_gil([&](Cancellation& cancel) {
                    return BytePairEncoder::from_model_bytes(pickled.model, "the pickled state", cancel);
                });
                // Built first: should the state be refused, the instance stays
                // unconstructed rather than half built.
                new (nb::inst_ptr<SharedTokenizer>(self)) SharedTokenizer(std::move(restored));
                nb::inst_mark_ready(self);
                if (pickled.attributes.is_valid()) restore_attributes(self, pickled.attributes);
            },
            "state"_a, nb::sig("def __setstate__(self, state: bytes) -> None"), setstate_doc)
        .def(
            "__reduce__",
            [](nb::handle self) {
                // Protocols 0 and 1 would otherwise rebuild through
                // object.__new__, which a native class cannot use.
                nb::object make = nb::module_::import_("copyreg").attr("__newobj__");
                return nb::make_tuple(make, nb::make_tuple(self.type()), state_to_pickle(self));
            },
            reduce_doc);
}
