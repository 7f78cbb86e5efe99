/*
 * Encodes the inputs in turn into one shared output. Without allowed special tokens an input is
 * streamed: encode_stream pulls bytes through one callback and hands ids to the writer through
 * another. Otherwise the input is gathered in memory and encoded in one call.
 */
#include <algorithm>

#include "cli/byte_streams.hpp"
#include "cli/command_error.hpp"
#include "cli/commands/commands.hpp"
#include "cli/id_formats.hpp"
#include "cli/interrupt.hpp"
#include "cli/model_loading.hpp"
#include "tokenizer/streaming/stream_encoding.hpp"

namespace Tokfen::cli {

namespace {

// --allowed-special: the special tokens encoded as their ids ("all": every
// one the model has); the others' text stays ordinary text.
SpecialTokenPolicy policy_of(const EncodeOptions& options) {
    SpecialTokenPolicy policy;
    for (const std::string& token : options.allowed_special) {
        if (token == "all") {
            policy.allow_all = true;
        } else {
            policy.allowed.emplace_back(token.begin(), token.end());
        }
    }
    return policy;
}

// The whole input, for encoding with special tokens.
std::string read_all(Input& input) {
    std::string bytes;
    std::vector<char> block(std::size_t{1} << 20);
    // A read may fill only part of the block, so just the `got` bytes are appended; 0 means the
    // end.
    while (const std::size_t got = input.read(block)) {
        bytes.append(block.data(), got);
        interrupt_cancellation().checkpoint();
    }
    return bytes;
}

}  // namespace

void run_encode(const EncodeOptions& options) {
    const BytePairEncoder encoder = load_model(options.model);
    const IdFormat format = parse_id_format(options.format);
    // A vocabulary of 65536 still fits, its last id being 65535; 65537 is refused, before any
    // output is opened.
    if (format == IdFormat::u16 && encoder.vocab_size() > 65536) {
        throw CommandError("the model has ids up to " + std::to_string(encoder.vocab_size() - 1) +
                               ", beyond what u16 holds (65535); use --format u32",
                           options.model);
    }
    const SpecialTokenPolicy policy = policy_of(options);
    const bool special = policy.allow_all || !policy.allowed.empty();
    Output output(options.output);
    IdWriter writer(output, format);
    const std::vector<std::string> inputs = options.inputs.empty() ? std::vector<std::string>{"-"} : options.inputs;
    for (const std::string& name : inputs) {
        Input input(name);
        if (special) {
            // The streamed encoding takes no special tokens: each input is
            // read whole and encoded at once.
            writer.write(encoder.encode(read_all(input), policy, interrupt_cancellation()));
            writer.end_input();
            continue;
        }
        try {
            encode_stream(
                encoder, [&](std::span<char> into) { return input.read(into); },
                [&](std::span<const TokenId> ids) { writer.write(ids); }, options.threads, interrupt_cancellation());
        } catch (const Error& error) {
            // Only this kind is reworded to name the input. A CommandError from input.read is not
            // an Error and passes by unchanged.
            if (error.kind() != ErrorKind::uncut_too_long) throw;
            throw CommandError("cannot encode the input: " + error.detail(), input.name());
        }
        writer.end_input();
    }
    // One commit covers all inputs: if the second of two fails, an --output file keeps its old
    // content, though standard output may already hold ids of the first.
    output.finish();
}

}  // namespace Tokfen::cli
