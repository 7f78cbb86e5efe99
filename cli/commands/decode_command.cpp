/*
 * Decodes ids batch by batch: each batch the reader returns goes through decode_stream, whose
 * callback passes the bytes to the output, until an empty batch ends the loop.
 */
#include "cli/byte_streams.hpp"
#include "cli/commands/commands.hpp"
#include "cli/id_formats.hpp"
#include "cli/interrupt.hpp"
#include "cli/model_loading.hpp"
#include "tokenizer/streaming/stream_decoding.hpp"

namespace Tokfen::cli {

void run_decode(const DecodeOptions& options) {
    const BytePairEncoder encoder = load_model(options.model);
    Input input(options.input);
    IdReader reader(input, parse_id_format(options.format));
    Output output(options.output);
    for (std::vector<TokenId> ids = reader.next(); !ids.empty(); ids = reader.next()) {
        interrupt_cancellation().checkpoint();
        decode_stream(
            encoder, ids, [&](std::span<const std::uint8_t> bytes) { output.write(bytes); },
            interrupt_cancellation());
    }
    // Reached only when every batch decoded; an earlier throw leaves an --output file uncommitted.
    output.finish();
}

}  // namespace Tokfen::cli
