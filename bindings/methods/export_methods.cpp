/*
 * Hands a model to other tools as a Hugging Face folder, as a file in a named format, or as a live
 * tiktoken Encoding object. Each call settles its Python arguments first, then takes a snapshot
 * and does the core's work with the GIL released. Only to_tiktoken needs the GIL again afterwards,
 * to build its dicts from the C++ result.
 */
#include <string>

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "bindings/interpreter/released_gil.hpp"
#include "bindings/methods/methods.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/export/export_format.hpp"
#include "tokenizer/export/export_model.hpp"
#include "tokenizer/export/hf_folder.hpp"
#include "tokenizer/export/tiktoken_export.hpp"

namespace Tokfen::bindings::methods {

using namespace nb::literals;

namespace {

// An unknown name becomes a ValueError that lists the accepted names.
ExportFormat format_named(const std::string& name) {
    const std::optional<ExportFormat> format = export_format_named(name);
    if (!format) {
        throw nb::value_error(("format must be " + std::string(export_format_names) + ", not '" + name + "'").c_str());
    }
    return *format;
}

// A role's token: None for none, else a str.
std::optional<std::string> role_token(nb::handle token, const char* name) {
    // The argument comes as a bare handle, so its type is checked here: a bytes value, say, raises
    // a TypeError that names the argument.
    if (token.is_none()) return std::nullopt;
    if (!PyUnicode_Check(token.ptr())) {
        nb::raise_type_error("%s must be a str or None, not %s", name, Py_TYPE(token.ptr())->tp_name);
    }
    return nb::cast<std::string>(token);
}

}  // namespace

void save_pretrained(const SharedTokenizer& self, const Path& folder, nb::handle eos_token,
                     const std::optional<std::string>& bos_token, const std::optional<std::string>& pad_token,
                     const std::optional<std::string>& unk_token) {
    const std::string& target = converted(folder).bytes;
    auto snapshot = snapshot_of(self);
    HfTokenRoles roles = default_token_roles(*snapshot);
    // Left out (Ellipsis), the end of text is the default role's.
    if (!eos_token.is(nb::ellipsis())) roles.eos = role_token(eos_token, "eos_token");
    // Unlike the end of text, these three replace the default roles even when empty, so None means
    // no such token.
    roles.bos = bos_token;
    roles.pad = pad_token;
    roles.unk = unk_token;
    without_gil([&](Cancellation& cancel) { save_hf_folder(*snapshot, target, roles, cancel); });
}

void export_to(const SharedTokenizer& self, const Path& path, const std::string& format) {
    const std::string& target = converted(path).bytes;
    // Resolved before the snapshot and the export, so a misspelt format fails before export_model
    // is given the path.
    const ExportFormat chosen = format_named(format);
    auto snapshot = snapshot_of(self);
    without_gil([&](Cancellation& cancel) { export_model(*snapshot, target, chosen, cancel); });
}

nb::object to_tiktoken(const SharedTokenizer& self, const std::string& name) {
    // Imported on call: tiktoken is no dependency of the module.
    nb::object tiktoken;
    // Comes before the encoding is built, so a missing package is reported without that work.
    try {
        tiktoken = nb::module_::import_("tiktoken");
    } catch (nb::python_error& error) {
        // ImportError also matches its subclass ModuleNotFoundError. Other exceptions raised while
        // tiktoken loads pass through unchanged, and raise_from keeps the original error as the
        // cause of the new one.
        if (!error.matches(PyExc_ImportError)) throw;
        nb::raise_from(error, PyExc_ImportError,
                       "to_tiktoken() needs the tiktoken package, which is not installed (pip install tiktoken)");
    }
    auto snapshot = snapshot_of(self);
    const TiktokenEncoding encoding = without_gil([&](Cancellation& cancel) { return tiktoken_encoding(*snapshot, cancel); });
    nb::dict ranks;
    for (const auto& [bytes, rank] : encoding.mergeable_ranks) {
        // Keys are bytes, not str, since a token may hold only part of a character. The explicit
        // size keeps tokens that contain a zero byte whole.
        ranks[nb::bytes(bytes.data(), bytes.size())] = rank;
    }
    nb::dict special_tokens;
    for (const SpecialToken& special : encoding.special_tokens) {
        // Checked to be UTF-8 by tiktoken_encoding.
        special_tokens[nb::str(reinterpret_cast<const char*>(special.bytes.data()), special.bytes.size())] = special.id;
    }
    // `name` is only passed on as the Encoding's name and selects nothing here.
    return tiktoken.attr("Encoding")(name, "pat_str"_a = nb::str(encoding.pattern.data(), encoding.pattern.size()),
                                     "mergeable_ranks"_a = ranks, "special_tokens"_a = special_tokens);
}

}  // namespace Tokfen::bindings::methods
