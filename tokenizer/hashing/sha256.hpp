#pragma once

#include <string>
#include <string_view>

namespace Tokfen {

// The SHA-256 digest of `bytes` as 64 lowercase hexadecimal digits, the way
// published checksums (and Python's hashlib.hexdigest) spell it. Throws
// Error (unavailable) in a build made without a SHA-256 library.
std::string sha256_hex(std::string_view bytes);

// Whether this build can compute sha256_hex.
bool has_sha256();

}  // namespace Tokfen
