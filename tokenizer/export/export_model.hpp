#pragma once

#include <string>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/export/export_format.hpp"

namespace Tokfen {

// The model in the peer's file format: tiktoken's rank file or Hugging
// Face's tokenizer.json. Throws Error (not_exportable) when the peer cannot
// reproduce the model's ids exactly; Cancelled when `cancel` stops it.
std::string exported_file(const BytePairEncoder& encoder, ExportFormat format,
                          Cancellation& cancel = Cancellation::none());

// The same written to `path`, replacing it only once whole (see
// write_file_atomically); nothing is written when the model is refused.
// Throws Error (not_exportable or file), or Cancelled with `path` untouched.
void export_model(const BytePairEncoder& encoder, const std::string& path, ExportFormat format,
                  Cancellation& cancel = Cancellation::none());

}  // namespace Tokfen
