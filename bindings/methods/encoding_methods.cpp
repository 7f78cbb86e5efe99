/*
 * Turns texts into token ids and ids back into bytes for Python callers. Arguments are converted
 * while the GIL is held, one snapshot of the encoder then serves the whole call, and the core's
 * work runs inside without_gil with a Cancellation it can consult. The single-text calls that
 * return a list share encode_to_list, while the batch calls hand groups of results to a callback
 * in the order of the texts.
 */
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/methods/methods.hpp"
#include "bindings/conversion/python_inputs.hpp"
#include "bindings/conversion/added_tokens.hpp"
#include "bindings/interpreter/collector_pause.hpp"
#include "bindings/interpreter/released_gil.hpp"
#include "bindings/conversion/results.hpp"
#include "tokenizer/concurrency/ordered_batch.hpp"
#include "tokenizer/streaming/batches.hpp"
#include "tokenizer/streaming/known_ids.hpp"

namespace Tokfen::bindings::methods {

namespace {

// `bytes` is a view, so the caller must keep the text it points into alive until this returns,
// including while the GIL is released.
IdList encode_to_list(const SharedTokenizer& self, std::string_view bytes, const SpecialTokenPolicy& policy) {
    // The snapshot is taken within the same release of the GIL as the work:
    // short texts are encoded one call at a time, and a release costs.
    std::shared_ptr<const BytePairEncoder> snapshot;
    // `snapshot` is declared outside the lambda, so its reference to the encoder is dropped only
    // when the function ends, with the GIL held again.
    const std::vector<TokenId> ids = without_gil([&](Cancellation& cancel) {
        snapshot = self.snapshot();
        return snapshot->encode(bytes, policy, cancel);
    });
    return to_list(ids);
}

}  // namespace

IdList encode(const SharedTokenizer& self, const Text& data) {
    return encode_to_list(self, converted(data).bytes, SpecialTokenPolicy{});
}

IdList encode_special(const SharedTokenizer& self, const Text& text, nb::handle allowed_special,
                      nb::handle disallowed_special) {
    const std::string_view bytes = converted(text).bytes;
    return encode_to_list(self, bytes, special_token_policy(allowed_special, disallowed_special));
}

IdList encode_bytes(const SharedTokenizer& self, nb::handle data, nb::handle allowed_special,
                    nb::handle disallowed_special) {
    const SpecialTokenPolicy policy = special_token_policy(allowed_special, disallowed_special);
    // The temporary from text_or_bytes lives until the end of this full expression, so its bytes
    // stay valid through the whole encoding. The policy is resolved first, so a bad policy is
    // reported before bad data.
    return encode_to_list(self, text_or_bytes(data, false).bytes(), policy);
}

IdLists encode_batch(const SharedTokenizer& self, nb::handle texts, int threads, nb::handle allowed_special,
                     nb::handle disallowed_special) {
    const unsigned thread_total = thread_count(threads);
    const SpecialTokenPolicy policy = special_token_policy(allowed_special, disallowed_special);
    const HeldTexts items = all_texts(texts, "texts");
    auto snapshot = snapshot_of(self);
    // One slot per text: `first` in the callback below is the index at which a group's lists go.
    ResultLists lists(items.bytes.size());
    // Stays in scope until the function returns, so the pause covers both the encoding and the
    // final lists.lists().
    const CollectorPause no_collection_while_the_lists_are_built;
    without_gil([&](Cancellation& cancel) {
        // Each text's list is built as soon as it is encoded, while the
        // other threads encode the texts after it.
        encode_batch_in_order(
            *snapshot, items.bytes, thread_total, cancel,
            [&](std::size_t first, EncodedTexts&& group) { lists.put(first, group); },
            treats_special_text_as_ordinary(policy) ? nullptr : &policy);
    });
    return lists.lists();
}

IdArray encode_to_numpy(const SharedTokenizer& self, nb::handle data, nb::handle allowed_special,
                        nb::handle disallowed_special) {
    require_numpy("encode_to_numpy");
    const SpecialTokenPolicy policy = special_token_policy(allowed_special, disallowed_special);
    const TextBytes text = text_or_bytes(data, true);
    auto snapshot = snapshot_of(self);
    // The ids arrive as a temporary vector that to_id_array can take over, and it runs after
    // without_gil has returned.
    return to_id_array(
        without_gil([&](Cancellation& cancel) { return snapshot->encode(text.bytes(), policy, cancel); }));
}

nb::tuple encode_batch_to_numpy(const SharedTokenizer& self, nb::handle texts, int threads,
                                nb::handle allowed_special, nb::handle disallowed_special) {
    require_numpy("encode_batch_to_numpy");
    const unsigned thread_total = thread_count(threads);
    const SpecialTokenPolicy policy = special_token_policy(allowed_special, disallowed_special);
    const HeldTexts items = all_texts(texts, "texts");
    auto snapshot = snapshot_of(self);
    std::vector<TokenId> ids;
    // Begins with 0 and gains one end per text, so text k owns ids[starts[k]] up to ids[starts[k +
    // 1]]. Texts of 3, 0 and 2 ids give 0, 3, 3, 5, and an empty batch leaves just 0.
    std::vector<std::int64_t> starts{0};
    without_gil([&](Cancellation& cancel) {
        std::size_t total = 0;
        for (const std::string_view text : items.bytes) total += text.size();
        // For example, 400 bytes of text reserve room for 116 ids.
        ids.reserve(total / 4 + 16);  // grown as needed: a guess, not a bound
        starts.reserve(items.bytes.size() + 1);
        // The callback ignores the group's index and simply appends, which is right only because
        // groups come in the order of the texts.
        encode_batch_in_order(
            *snapshot, items.bytes, thread_total, cancel,
            [&](std::size_t, EncodedTexts&& group) {
                // Read before the insert, because a group's ends count from its own first id. With
                // 3 ids already stored, ends of 2 and 6 become 5 and 9.
                const std::size_t base = ids.size();
                ids.insert(ids.end(), group.ids.begin(), group.ids.end());
                for (const std::size_t end : group.ends) starts.push_back(static_cast<std::int64_t>(base + end));
            },
            treats_special_text_as_ordinary(policy) ? nullptr : &policy);
    });
    IdArray id_array = to_id_array(std::move(ids));
    Int64Array start_array = to_int64_array(std::move(starts));
    return nb::make_tuple(std::move(id_array), std::move(start_array));
}

IdList decode(const SharedTokenizer& self, const TokenIds& tokens) {
    const std::vector<TokenId>& ids = converted(tokens).ids;
    const ByteString bytes = without_gil([&](Cancellation& cancel) { return self.snapshot()->decode(ids, cancel); });
    return to_list(bytes);
}

IdLists decode_batch(const SharedTokenizer& self, nb::handle batch, int threads) {
    const unsigned thread_total = thread_count(threads);
    const std::vector<std::vector<TokenId>> sequences = id_sequences(batch);
    // The spans point into `sequences`, which must stay alive and unchanged until decoding ends.
    const std::vector<std::span<const TokenId>> spans(sequences.begin(), sequences.end());
    auto snapshot = snapshot_of(self);
    const std::vector<ByteString> decoded = without_gil([&](Cancellation& cancel) {
        // Every sequence is checked before any is decoded, so an unknown id fails the whole batch
        // and the message names its item, counted from 0. The snapshot checked is the one decoded
        // with, so a model changed meanwhile cannot undo the check.
        for (std::size_t k = 0; k < spans.size(); ++k) {
            require_known_ids(*snapshot, spans[k], cancel, " of item " + std::to_string(k) + " of batch");
        }
        return Tokfen::decode_batch(*snapshot, spans, thread_total, cancel);
    });
    return to_lists(decoded);
}

}  // namespace Tokfen::bindings::methods
