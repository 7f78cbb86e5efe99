#include <span>

#include "cli/byte_streams.hpp"
#include "cli/command_error.hpp"
#include "cli/commands/commands.hpp"
#include "cli/interrupt.hpp"
#include "cli/model_loading.hpp"
#include "tokenizer/export/export_format.hpp"
#include "tokenizer/export/hf_export.hpp"
#include "tokenizer/export/tiktoken_export.hpp"
#include "tokenizer/platform/files.hpp"

namespace Tokfen::cli {

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

void run_export(const ExportOptions& options) {
    const std::optional<ExportFormat> format = export_format_named(options.format);
    if (!format) throw CommandError("unknown export format '" + options.format + "'");
    Cancellation& cancel = interrupt_cancellation();
    const BytePairEncoder encoder = load_model(options.model);
    if (*format == ExportFormat::hf) {
        AtomicFile file(options.output);
        file.write(bytes_of(hf_tokenizer_json(encoder, cancel)));
        // A stop signal that came after the last checkpoint still leaves the
        // old file.
        stop_if_signalled();
        file.commit();
        return;
    }
    // The rank file holds the ranks alone: the pattern and the special
    // tokens tiktoken.Encoding needs too go to standard output. The rank
    // file takes its place only once they are out, so a failure there (a
    // full disk, a closed pipe) leaves --output as it was.
    const TiktokenEncoding encoding = tiktoken_encoding(encoder, cancel);
    AtomicFile ranks(options.output);
    ranks.write(bytes_of(tiktoken_rank_file(encoding, cancel)));
    Output output("");
    output.write(tiktoken_settings_json(encoding));
    output.finish();
    stop_if_signalled();
    ranks.commit();
}

}  // namespace Tokfen::cli
