#pragma once

#include <string>
#include <string_view>

#include "tokenizer/concurrency/cancellation.hpp"

namespace Tokfen {

// Whether `contents` starts as a gzip stream does (its two magic bytes):
// packages ship rank files compressed, under names that need not say so.
bool is_gzip(std::string_view contents);

// The bytes a gzip stream holds (members one after another read as one, as
// gzip -d reads them). Throws Error (invalid_vocabulary, naming `source`)
// for a stream that is damaged or cut short, and for one that inflates past
// largest_vocabulary_file. Checks `cancel` between blocks.
std::string gunzipped(std::string_view contents, const std::string& source,
                      Cancellation& cancel = Cancellation::none());

}  // namespace Tokfen
