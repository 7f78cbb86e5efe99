// encode_with_offsets: the ids of a text and where each starts in it, as two
// NumPy arrays.
#include <cstdint>
#include <utility>
#include <vector>

#include "bindings/conversion/python_inputs.hpp"
#include "bindings/conversion/added_tokens.hpp"
#include "bindings/interpreter/released_gil.hpp"
#include "bindings/methods/methods.hpp"
#include "tokenizer/encoding/offsets.hpp"

namespace Tokfen::bindings::methods {

nb::tuple encode_with_offsets(const SharedTokenizer& self, nb::handle data, nb::handle allowed_special,
                              nb::handle disallowed_special) {
    require_numpy("encode_with_offsets");
    const SpecialTokenPolicy policy = special_token_policy(allowed_special, disallowed_special);
    const TextBytes text = text_or_bytes(data, true);
    // A str is read as its UTF-8: its offsets go back to characters.
    const OffsetUnit unit = PyUnicode_Check(data.ptr()) ? OffsetUnit::characters : OffsetUnit::bytes;
    auto snapshot = snapshot_of(self);
    EncodingWithOffsets encoded = without_gil([&](Cancellation& cancel) {
        return Tokfen::encode_with_offsets(*snapshot, text.bytes(), policy, unit, cancel);
    });
    IdArray ids = to_id_array(std::move(encoded.ids));
    Int64Array starts = to_int64_array(std::move(encoded.starts));
    return nb::make_tuple(std::move(ids), std::move(starts));
}

}  // namespace Tokfen::bindings::methods
