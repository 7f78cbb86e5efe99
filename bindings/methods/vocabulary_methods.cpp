/*
 * Looks tokens up by their bytes or their id, lists the whole vocabulary, turns ids back into
 * bytes and adds special tokens. A call that reads works on one snapshot of the model, so a change
 * published meanwhile is not seen halfway through. Python arguments are converted while the GIL is
 * held; decoding and adding tokens then run with it released, on plain C++ values.
 */
#include <optional>
#include <string>
#include <vector>

#include "bindings/methods/methods.hpp"
#include "bindings/interpreter/progress_callback.hpp"
#include "bindings/conversion/added_tokens.hpp"
#include "bindings/conversion/python_text.hpp"
#include "bindings/interpreter/released_gil.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/streaming/known_ids.hpp"

namespace Tokfen::bindings::methods {

namespace {

nb::bytes to_bytes(const ByteString& bytes) { return nb::bytes(bytes.data(), bytes.size()); }

}  // namespace

std::optional<TokenId> token_to_id(const SharedTokenizer& self, nb::handle token) {
    const ByteString bytes = token_bytes(token, "token");
    return snapshot_of(self)->token_to_id(bytes);
}

nb::bytes id_to_token(const SharedTokenizer& self, const nb::int_& id) {
    int overflow = 0;
    // Too large an int is reported through overflow, not as a Python error; it then fails the
    // range check and gets the same message as any other unknown id.
    const long long value = PyLong_AsLongLongAndOverflow(id.ptr(), &overflow);
    if (value == -1 && PyErr_Occurred()) throw nb::python_error();
    auto snapshot = snapshot_of(self);
    std::optional<ByteString> bytes;
    if (overflow == 0 && value >= 0 && value <= std::numeric_limits<TokenId>::max()) {
        bytes = snapshot->id_to_token(static_cast<TokenId>(value));
    }
    // ValueError here, where decode_single_token_bytes raises KeyError for the same id.
    if (!bytes) {
        throw nb::value_error(("the model has no id " + shown(id) + " (its ids are 0 to " +
                               std::to_string(snapshot->vocab_size() - 1) + ")")
                                  .c_str());
    }
    return to_bytes(*bytes);
}

nb::typed<nb::dict, nb::bytes, int> get_vocab(const SharedTokenizer& self) {
    auto snapshot = snapshot_of(self);
    nb::dict vocabulary;
    // Ids in order, so that bytes two learned tokens share map to the lower
    // id, as token_to_id finds them; a special token's bytes are never a
    // learned token's.
    for (std::size_t id = 0; id < snapshot->vocab_size(); ++id) {
        // An imported vocabulary may leave ids unused (o200k's before its
        // special tokens).
        const std::optional<ByteString> bytes = snapshot->id_to_token(static_cast<TokenId>(id));
        if (bytes) {
            nb::bytes key = to_bytes(*bytes);
            // The first id to claim the bytes keeps them: if 300 and 420 share theirs, 420 is
            // passed over and the dict has fewer entries than the model has ids.
            if (!vocabulary.contains(key)) vocabulary[key] = id;
        }
        // Outside the test above, so that a long run of unused ids can be interrupted too.
        if (interrupted_at(id)) throw nb::python_error();
    }
    return nb::typed<nb::dict, nb::bytes, int>(vocabulary);
}

nb::bytes decode_bytes(const SharedTokenizer& self, const TokenIds& tokens) {
    const std::vector<TokenId>& ids = converted(tokens).ids;
    auto snapshot = snapshot_of(self);
    const ByteString bytes = without_gil([&](Cancellation& cancel) {
        // Checked on the same snapshot that decodes, so an id found here cannot be gone by the
        // next line.
        require_known_ids(*snapshot, ids, cancel);
        return snapshot->decode(ids, cancel);
    });
    return to_bytes(bytes);
}

void add_special_tokens(SharedTokenizer& self, nb::handle tokens) {
    // Comes before the tokens are read, so a refused call does not consume the caller's iterable.
    refuse_change_during_its_progress_callback(self);
    const std::vector<ByteString> added = token_list(tokens, "tokens");
    without_gil([&](Cancellation& cancel) {
        // The tokens go into a model built aside; if one is refused, the exception leaves before
        // anything is published.
        self.update([&](BytePairEncoder& next) { next.add_special_tokens(added, cancel); });
    });
}

nb::typed<nb::dict, nb::bytes, int> special_tokens(const SharedTokenizer& self) {
    auto snapshot = snapshot_of(self);
    nb::dict tokens;
    for (const SpecialToken& token : snapshot->special_tokens()) tokens[to_bytes(token.bytes)] = token.id;
    return nb::typed<nb::dict, nb::bytes, int>(tokens);
}

}  // namespace Tokfen::bindings::methods
