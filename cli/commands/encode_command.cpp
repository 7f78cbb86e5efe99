#include "cli/byte_streams.hpp"
#include "cli/command_error.hpp"
#include "cli/commands/commands.hpp"
#include "cli/id_formats.hpp"
#include "cli/interrupt.hpp"
#include "cli/model_loading.hpp"
#include "tokenizer/streaming/stream_encoding.hpp"

namespace Tokfen::cli {

void run_encode(const EncodeOptions& options) {
    const BytePairEncoder encoder = load_model(options.model);
    const IdFormat format = parse_id_format(options.format);
    if (format == IdFormat::u16 && encoder.vocabulary().size() > 65536) {
        throw CommandError("the model has ids up to " + std::to_string(encoder.vocabulary().size() - 1) +
                               ", beyond what u16 holds (65535); use --format u32",
                           options.model);
    }
    Output output(options.output);
    IdWriter writer(output, format);
    const std::vector<std::string> inputs = options.inputs.empty() ? std::vector<std::string>{"-"} : options.inputs;
    for (const std::string& name : inputs) {
        Input input(name);
        try {
            encode_stream(
                encoder, [&](std::span<char> into) { return input.read(into); },
                [&](std::span<const TokenId> ids) { writer.write(ids); }, options.threads, interrupt_cancellation());
        } catch (const Error& error) {
            if (error.kind() != ErrorKind::uncut_too_long) throw;
            throw CommandError("cannot encode the input: " + error.detail(), input.name());
        }
        writer.end_input();
    }
    output.finish();
}

}  // namespace Tokfen::cli
