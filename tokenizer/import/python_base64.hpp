#pragma once

#include <string>
#include <string_view>

#include "tokenizer/types.hpp"

namespace Tokfen {

// Decodes `text` as Python's base64.b64decode does without validate=True
// (binascii.a2b_base64 outside its strict mode), which is how tiktoken reads
// a rank file's tokens, so that a file tiktoken reads gives the same bytes
// here: characters outside the standard alphabet are passed over, decoding
// stops at the padding that completes a group of four, and '=' before a
// group has two characters is passed over too. Writes the bytes to `bytes`
// (replacing what it held) and returns an empty string, or returns why the
// text is refused: a last group of one character, or one of two or three
// without its padding.
std::string decode_python_base64(std::string_view text, ByteString& bytes);

}  // namespace Tokfen
