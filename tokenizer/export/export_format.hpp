#pragma once

#include <optional>
#include <string_view>

namespace Tokfen {

// The peers a model can be exported to:
//  - tiktoken: a rank file as tiktoken.load.load_tiktoken_bpe reads it;
//  - hf: a tokenizer.json for Hugging Face's tokenizers and transformers.
enum class ExportFormat { tiktoken, hf };

// The names the module's `format` and the command's `--format` take, as
// messages name the formats too.
inline constexpr std::string_view format_name(ExportFormat format) {
    return format == ExportFormat::tiktoken ? "tiktoken" : "hf";
}

inline constexpr const char* export_format_names = "'tiktoken' or 'hf'";

inline std::optional<ExportFormat> export_format_named(std::string_view name) {
    if (name == "tiktoken") return ExportFormat::tiktoken;
    if (name == "hf") return ExportFormat::hf;
    return std::nullopt;
}

}  // namespace Tokfen
