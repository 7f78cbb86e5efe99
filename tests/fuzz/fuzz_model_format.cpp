// Reading a model from any bytes either refuses them or accepts exactly the
// one form the writer gives those rules, and the rules it accepts build a
// tokenizer that encodes and decodes without fault.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/model/model_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    Tokfen::BytePairEncoder encoder;
    try {
        encoder = Tokfen::BytePairEncoder::from_model_bytes(bytes, "input");
    } catch (const Tokfen::Error& error) {
        if (error.kind() != Tokfen::ErrorKind::invalid_model) std::abort();  // bytes can only be no model
        return 0;
    }
    const Tokfen::ByteString written = encoder.model_bytes();
    if (!std::equal(written.begin(), written.end(), bytes.begin(), bytes.end())) std::abort();
    const std::string_view text("the model's own bytes \x89TOKFEN");
    const Tokfen::ByteString decoded = encoder.decode(encoder.encode(text));
    // A vocabulary imported with add_prefix_space encodes a space before the text.
    const std::string expected = encoder.adds_prefix_space() ? " " + std::string(text) : std::string(text);
    if (std::string_view(reinterpret_cast<const char*>(decoded.data()), decoded.size()) != expected) std::abort();
    return 0;
}
