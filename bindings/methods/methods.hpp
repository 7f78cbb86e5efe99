#pragma once

// The methods and properties of BytePairEncoder, as module.cpp binds them.
// Each converts its arguments with the GIL held (a value that does not
// convert is refused with TypeError before the tokenizer is entered), runs
// the core's work with the GIL released, and takes the GIL back to build the
// result. Their types are the signatures Python sees (in __doc__ and the
// stubs) unless module.cpp gives one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nanobind/nanobind.h>
#include <nanobind/stl/unique_ptr.h>

#include "bindings/conversion/argument_casters.hpp"
#include "bindings/conversion/numpy_arrays.hpp"
#include "tokenizer/concurrency/shared_tokenizer.hpp"
#include "tokenizer/streaming/text_stream_decoder.hpp"

namespace Tokfen::bindings::methods {

namespace nb = nanobind;

using IdList = nb::typed<nb::list, int>;
using IdLists = nb::typed<nb::list, IdList>;

// Text to ids and back (encoding_methods.cpp).
IdList encode(const SharedTokenizer& self, const Text& data);
// The calls taking `allowed_special` and `disallowed_special` take "all" or
// a collection of special tokens for each.
IdList encode_special(const SharedTokenizer& self, const Text& text, nb::handle allowed_special,
                      nb::handle disallowed_special);
IdList encode_bytes(const SharedTokenizer& self, nb::handle data, nb::handle allowed_special,
                    nb::handle disallowed_special);
IdLists encode_batch(const SharedTokenizer& self, nb::handle texts, int threads, nb::handle allowed_special,
                     nb::handle disallowed_special);
IdArray encode_to_numpy(const SharedTokenizer& self, nb::handle data, nb::handle allowed_special,
                        nb::handle disallowed_special);
// The ids of every text of a batch in one uint32 array, and where each
// text's ids start in it (one more place than texts: the end) as int64.
nb::tuple encode_batch_to_numpy(const SharedTokenizer& self, nb::handle texts, int threads,
                                nb::handle allowed_special, nb::handle disallowed_special);
IdList decode(const SharedTokenizer& self, const TokenIds& tokens);
IdLists decode_batch(const SharedTokenizer& self, nb::handle batch, int threads);

// The ids of a text and the offset at which each starts in it: in bytes for
// a bytes-like object, in characters for a str (offsets_methods.cpp).
nb::tuple encode_with_offsets(const SharedTokenizer& self, nb::handle data, nb::handle allowed_special,
                              nb::handle disallowed_special);

// Learning rules (training_methods.cpp).
void train(SharedTokenizer& self, const Text& filename, std::int32_t cycles, bool verbose);
// `word_rule` and `pattern` name the split rule (at most one of them);
// `special_tokens` is None or an iterable of tokens; `progress` is None, a
// bool or a callable (see TrainingProgress); `min_frequency` is an int and
// `max_token_length` an int or None (see TrainingControls).
void train_from_iterator(SharedTokenizer& self, nb::handle texts, const std::optional<std::int32_t>& rule_count,
                         bool verbose, const std::optional<std::string>& word_rule,
                         const std::optional<std::string>& pattern, nb::handle special_tokens, nb::handle progress,
                         nb::handle min_frequency, nb::handle max_token_length, nb::handle superwords_after,
                         const std::optional<std::string>& superword_pattern, nb::handle vocab_size);
nb::list count_words(nb::handle texts, const std::optional<std::string>& word_rule,
                     const std::optional<std::string>& pattern, nb::handle special_tokens,
                     nb::handle progress);  // static
void train_from_counts(SharedTokenizer& self, nb::handle counts, const std::optional<std::int32_t>& rule_count,
                       bool verbose, nb::handle progress, nb::handle min_frequency, nb::handle max_token_length,
                       nb::handle superwords_after, const std::optional<std::string>& superword_pattern,
                       nb::handle vocab_size);

// The model's ids and special tokens (vocabulary_methods.cpp).
std::optional<TokenId> token_to_id(const SharedTokenizer& self, nb::handle token);
nb::bytes id_to_token(const SharedTokenizer& self, const nb::int_& id);
nb::typed<nb::dict, nb::bytes, int> get_vocab(const SharedTokenizer& self);
nb::bytes decode_bytes(const SharedTokenizer& self, const TokenIds& tokens);
void add_special_tokens(SharedTokenizer& self, nb::handle tokens);
nb::typed<nb::dict, nb::bytes, int> special_tokens(const SharedTokenizer& self);

// The model in the formats of tiktoken and Hugging Face (export_methods.cpp).
void export_to(const SharedTokenizer& self, const Path& path, const std::string& format);
nb::object to_tiktoken(const SharedTokenizer& self, const std::string& name);
// A folder transformers loads; `eos_token` is Ellipsis (left out: the
// model's "<|endoftext|>" if it has one), None or a str.
void save_pretrained(const SharedTokenizer& self, const Path& folder, nb::handle eos_token,
                     const std::optional<std::string>& bos_token, const std::optional<std::string>& pad_token,
                     const std::optional<std::string>& unk_token);

// Ids decoded to text a step at a time, holding back characters not yet
// complete (decode_stream_methods.cpp). The stream's calls keep the GIL.
TextStreamDecoder decode_stream(const SharedTokenizer& self);
// `ids` is one int or a sequence of them.
nb::str decode_stream_step(TextStreamDecoder& stream, nb::handle ids);
nb::str decode_stream_flush(TextStreamDecoder& stream);

// Vocabularies made elsewhere (import_methods.cpp): a tiktoken rank file or
// mapping of ranks, split by `word_rule` or `pattern` (exactly one), with
// `special_tokens` None or a mapping of tokens to ids; a Hugging Face
// tokenizer.json. Both static.
std::unique_ptr<SharedTokenizer> from_tiktoken(nb::handle ranks, const std::optional<std::string>& word_rule,
                                               const std::optional<std::string>& pattern,
                                               nb::handle special_tokens);
std::unique_ptr<SharedTokenizer> from_hf(const Path& path);
// An encoding by name (o200k_base, ...), its rank file found where
// RankFileSearch looks, `path` (None, or a file or folder) first.
std::unique_ptr<SharedTokenizer> from_pretrained(const std::string& name, nb::handle path);
// Where an imported model's vocabulary came from; None for one Tokfen trained.
std::optional<nb::str> source(const SharedTokenizer& self);

// tiktoken's names, with tiktoken's meaning (tiktoken_names_methods.cpp):
// its properties, its calls that treat special tokens' text as ordinary
// text, and ids to bytes one by one (KeyError for an id the model does not
// have, as tiktoken raises).
std::size_t n_vocab(const SharedTokenizer& self);
std::size_t max_token_value(const SharedTokenizer& self);
TokenId eot_token(const SharedTokenizer& self);
nb::typed<nb::set, nb::str> special_tokens_set(const SharedTokenizer& self);
IdList encode_ordinary(const SharedTokenizer& self, const Text& text);
IdLists encode_ordinary_batch(const SharedTokenizer& self, nb::handle texts, int num_threads);
nb::bytes decode_single_token_bytes(const SharedTokenizer& self, nb::handle token);
nb::typed<nb::list, nb::bytes> decode_tokens_bytes(const SharedTokenizer& self, nb::handle tokens);
nb::typed<nb::list, nb::bytes> token_byte_values(const SharedTokenizer& self);

// The rules as files, properties and pickled state (persistence_methods.cpp).
void save(const SharedTokenizer& self, const Path& path);
void load(SharedTokenizer& self, const Path& path);
nb::typed<nb::list, nb::typed<nb::tuple, int, int>> merges(const SharedTokenizer& self);
std::size_t vocab_size(const SharedTokenizer& self);
// One line naming the kind of model, its ids, word rule and special tokens.
nb::str repr(const SharedTokenizer& self);
// A superword model's second stage: the rule it starts at and its pattern.
std::optional<std::size_t> superwords_after(const SharedTokenizer& self);
std::optional<std::string> superword_pattern(const SharedTokenizer& self);
nb::bytes get_state(const SharedTokenizer& self);
// Take the instance as a handle: __setstate__ runs on one not yet
// constructed, and __reduce__ needs the Python object itself.
void set_state(nb::handle self, nb::handle state);
nb::tuple reduce(nb::handle self);

}  // namespace Tokfen::bindings::methods
