#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/conversion/added_tokens.hpp"
#include "bindings/conversion/python_inputs.hpp"
#include "bindings/conversion/python_text.hpp"
#include "bindings/interpreter/released_gil.hpp"
#include "bindings/methods/methods.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/import/hf_tokenizer.hpp"
#include "tokenizer/import/hf_tokenizer_location.hpp"
#include "tokenizer/import/rank_file_search.hpp"
#include "tokenizer/import/tiktoken_ranks.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen::bindings::methods {

namespace {

using TokenIdPairs = std::vector<std::pair<ByteString, TokenId>>;

// A rank file holds no split pattern, so unlike training (which falls back
// on the model's rule) one must be named.
SplitRule required_split_rule(const std::optional<std::string>& word_rule, const std::optional<std::string>& pattern) {
    if (word_rule && pattern) throw nb::value_error("give word_rule or pattern, not both");
    if (pattern) return SplitRule{WordRule::pattern, *pattern};
    if (!word_rule) {
        throw nb::type_error(
            "from_tiktoken() needs word_rule or pattern: a rank file does not say how texts are split "
            "(word_rule='cl100k' for cl100k_base, 'o200k' for o200k_base, 'gpt2' for gpt2 and r50k_base)");
    }
    const std::optional<WordRule> rule = word_rule_named(*word_rule);
    if (!rule) {
        throw nb::value_error(
            ("word_rule must be " + std::string(word_rule_names) + ", not '" + *word_rule + "'").c_str());
    }
    return SplitRule{*rule, {}};
}

// The id of a mapping's value: an int from 0 to the largest id. `what` and
// `key` name the entry in messages.
TokenId id_value(nb::handle value, const char* what, nb::handle key) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
        nb::raise_type_error("%s: the value of %s must be an int, not %s", what, shown(key).c_str(),
                             shown_type(value).c_str());
    }
    int overflow = 0;
    const long long id = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (id == -1 && PyErr_Occurred()) throw nb::python_error();
    constexpr long long largest = std::numeric_limits<TokenId>::max();
    if (overflow != 0 || id < 0 || id > largest) {
        throw nb::value_error((std::string(what) + ": the value of " + shown(key) + " is " + shown(value) +
                               ", not an id from 0 to " + std::to_string(largest))
                                  .c_str());
    }
    return static_cast<TokenId>(id);
}

// Calls `entry(key, value)` for each item of a mapping: a dict read in
// place, any other collections.abc.Mapping through items(). TypeError,
// naming `expected`, for anything else.
template <typename Entry>
void for_each_item(nb::handle mapping, const char* what, const char* expected, Entry&& entry) {
    if (PyDict_Check(mapping.ptr())) {
        // The entries are converted without running Python code, so the
        // dict cannot change size meanwhile.
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        for (std::size_t k = 0; PyDict_Next(mapping.ptr(), &position, &key, &value) != 0; ++k) {
            entry(nb::handle(key), nb::handle(value));
            if (interrupted_at(k)) throw nb::python_error();
        }
        return;
    }
    nb::object abstract_mapping = nb::module_::import_("collections.abc").attr("Mapping");
    if (!nb::isinstance(mapping, abstract_mapping)) {
        nb::raise_type_error("%s must be %s, not %s", what, expected, shown_type(mapping).c_str());
    }
    std::size_t k = 0;
    for (nb::handle item : mapping.attr("items")()) {
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) {
            nb::raise_type_error("%s.items() must give (key, value) pairs, not %s", what,
                                 shown_type(item).c_str());
        }
        entry(nb::handle(PyTuple_GET_ITEM(item.ptr(), 0)), nb::handle(PyTuple_GET_ITEM(item.ptr(), 1)));
        if (interrupted_at(k++)) throw nb::python_error();
    }
}

// The tokens and ranks of a mapping of bytes to int. A str key is refused
// rather than taken as UTF-8: a rank file's tokens are bytes, many of them
// parts of characters, and tiktoken takes nothing else.
TokenList rank_list(nb::handle ranks) {
    TokenList list;
    if (PyDict_Check(ranks.ptr())) {
        // Sized once: a dict's keys are counted in one pass without
        // converting them.
        std::size_t total_bytes = 0;
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(ranks.ptr(), &position, &key, &value) != 0) {
            if (PyBytes_Check(key)) total_bytes += static_cast<std::size_t>(PyBytes_GET_SIZE(key));
        }
        list.reserve(static_cast<std::size_t>(PyDict_Size(ranks.ptr())), total_bytes);
    }
    for_each_item(ranks, "ranks", "a path (str or os.PathLike) or a mapping of bytes to int",
                  [&](nb::handle key, nb::handle value) {
                      const std::optional<TextBytes> token = TextBytes::of(key, /*str_allowed=*/false);
                      if (!token) {
                          nb::raise_type_error("ranks: every key must be bytes-like, not %s (%s)",
                                               shown_type(key).c_str(), shown(key).c_str());
                      }
                      list.add(token->bytes(), id_value(value, "ranks", key));
                  });
    return list;
}

// The special tokens of a mapping of str (taken as UTF-8) or bytes to int.
TokenIdPairs special_token_ids(nb::handle special_tokens) {
    TokenIdPairs tokens;
    if (special_tokens.is_none()) return tokens;
    for_each_item(special_tokens, "special_tokens", "a mapping of str or bytes to int, or None",
                  [&](nb::handle key, nb::handle value) {
                      tokens.emplace_back(token_bytes(key, "special_tokens' keys"),
                                          id_value(value, "special_tokens", key));
                  });
    return tokens;
}

// Whether `ranks` names a file rather than holding the ranks: a str, or an
// object with __fspath__ (os.PathLike).
bool is_path(nb::handle ranks) {
    return PyUnicode_Check(ranks.ptr()) || PyBytes_Check(ranks.ptr()) ||
           PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(ranks.ptr())), "__fspath__") != 0;
}

// The path `ranks` names, converted as the methods taking a path convert it
// (bytes refused).
std::string rank_file_path(nb::handle ranks) {
    nb::detail::make_caster<Path> caster;
    if (!caster.from_python(ranks, 0, nullptr)) {
        nb::raise_type_error("ranks must be a path (str or os.PathLike whose path is a str) or a mapping of bytes "
                             "to int, not %s",
                             shown_type(ranks).c_str());
    }
    return converted(caster.value).bytes;
}

// The folders of sys.path, where installed packages that ship rank files
// are looked for; entries that are no str (a hook's objects) are passed over.
std::vector<std::string> package_folders() {
    std::vector<std::string> folders;
    for (nb::handle entry : nb::module_::import_("sys").attr("path")) {
        if (!PyUnicode_Check(entry.ptr())) continue;
        nb::object encoded = nb::steal(PyUnicode_EncodeFSDefault(entry.ptr()));
        if (!encoded.is_valid()) {
            PyErr_Clear();
            continue;
        }
        folders.emplace_back(PyBytes_AS_STRING(encoded.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
    }
    return folders;
}

std::unique_ptr<SharedTokenizer> shared(BytePairEncoder encoder) {
    return std::make_unique<SharedTokenizer>(std::move(encoder));
}

}  // namespace

std::unique_ptr<SharedTokenizer> from_tiktoken(nb::handle ranks, const std::optional<std::string>& word_rule,
                                               const std::optional<std::string>& pattern,
                                               nb::handle special_tokens) {
    // Everything the arguments can get wrong is found before a file is read.
    const SplitRule rule = required_split_rule(word_rule, pattern);
    TokenIdPairs specials = special_token_ids(special_tokens);
    if (is_path(ranks)) {
        const std::string path = rank_file_path(ranks);
        return shared(without_gil([&](Cancellation& cancel) {
            return BytePairEncoder::from_imported(read_tiktoken_file(path, rule, std::move(specials), cancel), cancel);
        }));
    }
    TokenList ranks_given = rank_list(ranks);
    return shared(without_gil([&](Cancellation& cancel) {
        return BytePairEncoder::from_imported(tiktoken_vocabulary(std::move(ranks_given), rule, std::move(specials), "ranks"),
                                              cancel);
    }));
}

std::unique_ptr<SharedTokenizer> from_hf(const Path& path) {
    const std::string& given = converted(path).bytes;
    return shared(without_gil([&](Cancellation& cancel) {
        const std::string source = hf_tokenizer_path(given, HfCacheSearch::from_environment());
        return BytePairEncoder::from_imported(read_hf_tokenizer_file(source, cancel), cancel);
    }));
}

std::unique_ptr<SharedTokenizer> from_pretrained(const std::string& name, nb::handle path) {
    std::vector<std::string> given;
    if (!path.is_none()) {
        nb::detail::make_caster<Path> caster;
        if (!caster.from_python(path, 0, nullptr)) {
            nb::raise_type_error("path must be None or a path (str or os.PathLike whose path is a str), not %s",
                                 shown_type(path).c_str());
        }
        given.push_back(converted(caster.value).bytes);
    }
    RankFileSearch search = RankFileSearch::from_environment(std::move(given), package_folders());
    return shared(without_gil([&](Cancellation& cancel) {
        return BytePairEncoder::from_imported(load_named_encoding(name, search, cancel), cancel);
    }));
}

std::optional<nb::str> source(const SharedTokenizer& self) {
    auto snapshot = snapshot_of(self);
    if (!snapshot->is_imported()) return std::nullopt;
    // As the module's error messages decode the file names they hold.
    const std::string& text = snapshot->source();
    nb::object decoded =
        nb::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
    if (!decoded.is_valid()) throw nb::python_error();
    return nb::borrow<nb::str>(decoded);
}

}  // namespace Tokfen::bindings::methods
