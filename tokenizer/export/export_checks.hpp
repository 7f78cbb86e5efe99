#pragma once

#include <span>
#include <string>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/export/export_format.hpp"

namespace Tokfen {

// Throws Error (not_exportable, naming the format) when the peer of
// `format` cannot reproduce `encoder`'s ids exactly, saying why:
//  - two ids stand for the same bytes (both peers key tokens by bytes), a
//    special token's bytes among them;
//  - a special token is not valid UTF-8 (both peers hold them as text);
//  - tiktoken only: a learned token whose bytes, encoded alone by the rules
//    in order, are not that one token (tiktoken joins by the rank of the
//    joined bytes, not by the rule's pair: see export_checks.cpp);
//  - tiktoken only: one special token inside another (tiktoken finds them
//    with an alternation whose order it does not fix, not longest first);
//  - hf only: a special token holding a character that Hugging Face's
//    byte-level decoder reads as a byte (U+00A1-U+0143 but U+00AD).
// The split pattern is checked where it is made (export_pattern.hpp). Stops
// with Cancelled at `cancel`'s checkpoints, one per token checked.
void check_exportable(const BytePairEncoder& encoder, ExportFormat format,
                      Cancellation& cancel = Cancellation::none());

// How messages show a token's bytes: as a Python bytes literal, cut short
// after the first few dozen bytes.
std::string describe_bytes(std::span<const std::uint8_t> bytes);

// Whether `bytes` is valid UTF-8 (no overlong forms, no surrogates, nothing
// past U+10FFFF).
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

}  // namespace Tokfen
