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

// Written whole, and only if no stop signal has come before the file
// replaces the old one.
void write_text(const std::string& path, const std::string& text) {
    AtomicFile file(path);
    file.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    stop_if_signalled();
    file.commit();
}

}  // namespace

void run_export(const ExportOptions& options) {
    const std::optional<ExportFormat> format = export_format_named(options.format);
    if (!format) throw CommandError("unknown export format '" + options.format + "'");
    Cancellation& cancel = interrupt_cancellation();
    const BytePairEncoder encoder = load_model(options.model);
    if (*format == ExportFormat::hf) {
        write_text(options.output, hf_tokenizer_json(encoder, cancel));
        return;
    }
    // The rank file holds the ranks alone: the pattern and the special
    // tokens tiktoken.Encoding needs too go to standard output.
    const TiktokenEncoding encoding = tiktoken_encoding(encoder, cancel);
    write_text(options.output, tiktoken_rank_file(encoding, cancel));
    Output output("");
    output.write(tiktoken_settings_json(encoding));
    output.finish();
}

}  // namespace Tokfen::cli
