/*
 * Renders a model as one in-memory string in the peer's format, then hands its bytes to the file
 * writer.
 */
#include "tokenizer/export/export_model.hpp"

#include <span>

#include "tokenizer/export/hf_export.hpp"
#include "tokenizer/export/tiktoken_export.hpp"
#include "tokenizer/platform/files.hpp"

namespace Tokfen {

std::string exported_file(const BytePairEncoder& encoder, ExportFormat format, Cancellation& cancel) {
    // Every value but tiktoken lands on hf, so a new ExportFormat needs its own branch here.
    return format == ExportFormat::tiktoken ? tiktoken_rank_file(encoder, cancel) : hf_tokenizer_json(encoder, cancel);
}

void export_model(const BytePairEncoder& encoder, const std::string& path, ExportFormat format,
                  Cancellation& cancel) {
    // Finished before the write starts, so a throw here leaves `path` alone.
    const std::string contents = exported_file(encoder, format, cancel);
    write_file_atomically(path, std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()));
}

}  // namespace Tokfen
