// BytePairEncoder.decode_stream and its stream's methods. A step decodes a
// token or a few, a fraction of a microsecond of work: it keeps the GIL,
// which releasing and taking back would cost more than the work itself.
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/methods/methods.hpp"
#include "bindings/conversion/python_text.hpp"
#include "bindings/interpreter/released_gil.hpp"
#include "tokenizer/streaming/known_ids.hpp"

namespace Tokfen::bindings::methods {

namespace {

nb::str as_str(std::string_view text) {
    // The stream gives valid UTF-8 only: this fails for want of memory alone.
    PyObject* str = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (str == nullptr) throw nb::python_error();
    return nb::steal<nb::str>(str);
}

// `why`, when given, says which item of a sequence is no id.
[[noreturn]] void refuse_ids(nb::handle ids, const std::string& why = {}) {
    throw nb::type_error(("DecodeStream.step() takes an int or a sequence of ints, each in the 32-bit signed "
                          "range, not " +
                          shown_type(ids) +
                          (PySequence_Check(ids.ptr()) ? " of other items" : "") + (why.empty() ? "" : ": " + why))
                             .c_str());
}

}  // namespace

TextStreamDecoder decode_stream(const SharedTokenizer& self) { return TextStreamDecoder(snapshot_of(self)); }

nb::str decode_stream_step(TextStreamDecoder& stream, nb::handle ids) {
    PyObject* object = ids.ptr();
    // One int, the usual step, read without building a list.
    if (PyLong_CheckExact(object)) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
        if (overflow != 0 || value < std::numeric_limits<TokenId>::min() || value > std::numeric_limits<TokenId>::max()) {
            refuse_ids(ids);
        }
        const auto id = static_cast<TokenId>(value);
        require_known_ids(stream.model(), std::span(&id, 1));
        return as_str(stream.step(id));
    }
    // Anything else is read as decode reads its ids: an int-like alone, or
    // a sequence of them.
    const auto flags = static_cast<std::uint8_t>(nb::detail::cast_flags::convert);
    if (PySequence_Check(object) == 0) {
        nb::detail::make_caster<TokenId> id;
        if (!id.from_python(ids, flags, nullptr)) {
            PyErr_Clear();
            refuse_ids(ids);
        }
        require_known_ids(stream.model(), std::span(&id.value, 1));
        return as_str(stream.step(id.value));
    }
    nb::detail::make_caster<TokenIds> sequence;
    if (!sequence.from_python(ids, flags, nullptr)) {
        PyErr_Clear();
        refuse_ids(ids);
    }
    if (!sequence.value.refusal.empty()) refuse_ids(ids, sequence.value.refusal);
    const std::vector<TokenId>& step_ids = converted(sequence.value).ids;
    require_known_ids(stream.model(), step_ids);
    return as_str(stream.step(step_ids));
}

nb::str decode_stream_flush(TextStreamDecoder& stream) { return as_str(stream.finish()); }

}  // namespace Tokfen::bindings::methods
