#include <new>
#include <string>
#include <utility>

#include "bindings/methods/methods.hpp"
#include "bindings/interpreter/progress_callback.hpp"
#include "bindings/conversion/pickled_state.hpp"
#include "bindings/interpreter/released_gil.hpp"
#include "bindings/conversion/results.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/model/model_summary.hpp"

namespace Tokfen::bindings::methods {

void save(const SharedTokenizer& self, const Path& path) {
    const std::string& target = converted(path).bytes;
    auto snapshot = snapshot_of(self);
    without_gil([&](Cancellation&) { snapshot->save(target); });
}

void load(SharedTokenizer& self, const Path& path) {
    refuse_change_during_its_progress_callback(self);
    const std::string& source = converted(path).bytes;
    without_gil([&](Cancellation& cancel) {
        self.replace([&] { return BytePairEncoder::from_file(source, cancel); });
    });
}

nb::typed<nb::list, nb::typed<nb::tuple, int, int>> merges(const SharedTokenizer& self) {
    auto snapshot = snapshot_of(self);
    if (snapshot->special_tokens().empty()) return to_pair_list(snapshot->merges());
    // Rules learned after special tokens were added are numbered after them.
    std::vector<MergeRule> rules = snapshot->merges();
    for (MergeRule& rule : rules) {
        rule = {snapshot->id_of_token(rule.left), snapshot->id_of_token(rule.right), snapshot->id_of_token(rule.new_id)};
    }
    return to_pair_list(rules);
}

std::size_t vocab_size(const SharedTokenizer& self) { return snapshot_of(self)->vocab_size(); }

nb::str repr(const SharedTokenizer& self) {
    const std::string text = "<Tokfen.BytePairEncoder: " + model_summary(*snapshot_of(self)) + ">";
    // A file name in it may not be UTF-8; it is shown as the module's
    // messages show file names.
    nb::object decoded =
        nb::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
    if (!decoded.is_valid()) throw nb::python_error();
    return nb::borrow<nb::str>(decoded);
}

std::optional<std::size_t> superwords_after(const SharedTokenizer& self) {
    const auto& stage = snapshot_of(self)->superwords();
    if (!stage) return std::nullopt;
    return stage->after;
}

std::optional<std::string> superword_pattern(const SharedTokenizer& self) {
    const auto& stage = snapshot_of(self)->superwords();
    if (!stage) return std::nullopt;
    return stage->pattern;
}

nb::bytes get_state(const SharedTokenizer& self) {
    auto snapshot = snapshot_of(self);
    const ByteString state = without_gil([&](Cancellation&) { return snapshot->model_bytes(); });
    return nb::bytes(state.data(), state.size());
}

void set_state(nb::handle self, nb::handle state) {
    // Not a constructor to nanobind: the checks and the marking of the
    // instance as ready are done here, with messages of our own.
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
}

nb::tuple reduce(nb::handle self) {
    // Protocols 0 and 1 would otherwise rebuild through object.__new__,
    // which a native class cannot use.
    nb::object make = nb::module_::import_("copyreg").attr("__newobj__");
    return nb::make_tuple(make, nb::make_tuple(self.type()), state_to_pickle(self));
}

}  // namespace Tokfen::bindings::methods
