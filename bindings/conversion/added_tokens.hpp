#pragma once

// Special tokens as the methods take them: each a str (its UTF-8 bytes) or a
// bytes-like object, in iterables, and the allowed and disallowed tokens of
// an encoding call, each "all" or a collection of tokens (tiktoken's
// `allowed_special` and `disallowed_special`).

#include <vector>

#include <nanobind/nanobind.h>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen::bindings {

namespace nb = nanobind;

// The bytes of one token argument; TypeError naming `what` for anything but
// a str or a bytes-like object.
ByteString token_bytes(nb::handle token, const char* what);

// The tokens of an iterable, in order. TypeError for a
// single str or bytes-like object (an iterable of characters, not of tokens)
// and for an item that is neither str nor bytes-like, naming its position.
std::vector<ByteString> token_list(nb::handle tokens, const char* what);

// The policy of `allowed_special` and `disallowed_special`. ValueError for a
// str other than "all".
SpecialTokenPolicy special_token_policy(nb::handle allowed, nb::handle disallowed);

// Whether a policy leaves every special token's text ordinary text, as the
// calls without one do.
inline bool treats_special_text_as_ordinary(const SpecialTokenPolicy& policy) {
    return !policy.allow_all && policy.allowed.empty() && !policy.disallow_all && policy.disallowed.empty();
}

}  // namespace Tokfen::bindings
