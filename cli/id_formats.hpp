#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/byte_streams.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen::cli {

// How ids are written and read: decimal text separated by single spaces (one
// line per input), or little-endian 16- or 32-bit values back to back.
enum class IdFormat { text, u16, u32 };

IdFormat parse_id_format(const std::string& name);

// Writes the ids of one input, in pieces as they come.
class IdWriter {
public:
    IdWriter(Output& output, IdFormat format) : output_(output), format_(format) {}
    void write(std::span<const TokenId> ids);
    // Ends the input: its line, in the text format.
    void end_input();

private:
    void write_batch(std::span<const TokenId> ids);

    Output& output_;
    IdFormat format_;
    bool line_started_ = false;
    std::string buffer_;
};

// Reads ids from an input in a given format, in pieces.
class IdReader {
public:
    IdReader(Input& input, IdFormat format) : input_(input), format_(format) {}
    // The next ids, or an empty vector at the end. CommandError for what is
    // not an id in the format.
    std::vector<TokenId> next();

private:
    Input& input_;
    IdFormat format_;
    std::string carried_;  // bytes of an id cut by the end of a block
    bool ended_ = false;
};

}  // namespace Tokfen::cli
