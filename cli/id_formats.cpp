/*
 * Converts token ids to bytes and back, as decimal text or as little-endian integers of two or
 * four bytes. On the way out, ids are formatted in batches into one reused buffer, and the
 * separator state outlives a call, so an input written in several pieces stays on one line until
 * end_input() closes it. On the way in, next() reads a block, parses the ids that are whole and
 * carries a cut one over to the following block.
 */
#include "cli/id_formats.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "cli/command_error.hpp"

namespace Tokfen::cli {

namespace {

constexpr std::size_t read_block_size = 1 << 20;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Bad input as it may be shown on a terminal: printable ASCII as is, any
// other byte as \xNN, so that control bytes in it never reach the terminal.
std::string escaped(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        // Through unsigned char, since a negative char would make byte >> 4 a negative index into
        // hex: 0xE9 gives 14 and 9, shown as \xe9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            text += "\\x";
            text += hex[byte >> 4];
            text += hex[byte & 0xF];
        }
    }
    return text;
}

}  // namespace

// An unknown name comes out as u32, so a new format needs a line here as well as an entry in
// main's id_formats.
IdFormat parse_id_format(const std::string& name) {
    if (name == "text") return IdFormat::text;
    if (name == "u16") return IdFormat::u16;
    return IdFormat::u32;  // the only other choice the parser lets through
}

void IdWriter::write(std::span<const TokenId> ids) {
    // In batches, so that the formatted text of a large piece is never held
    // whole.
    constexpr std::size_t batch = 1 << 16;
    for (std::size_t at = 0; at < ids.size(); at += batch) {
        write_batch(ids.subspan(at, std::min(batch, ids.size() - at)));
    }
}

void IdWriter::write_batch(std::span<const TokenId> ids) {
    buffer_.clear();
    if (format_ == IdFormat::text) {
        char digits[16];
        for (TokenId id : ids) {
            // The flag, not the position in the batch, decides on the space, so the first id of a
            // later batch or write() call is separated too.
            if (line_started_) buffer_.push_back(' ');
            line_started_ = true;
            const auto written = std::to_chars(digits, digits + sizeof digits, id);
            buffer_.append(digits, written.ptr);
        }
    } else {
        const int width = format_ == IdFormat::u16 ? 2 : 4;
        for (TokenId id : ids) {
            const auto value = static_cast<std::uint32_t>(id);
            // Low byte first whatever the host's byte order: 258 is written as 02 01 in u16 and as
            // 02 01 00 00 in u32.
            for (int k = 0; k < width; ++k) buffer_.push_back(static_cast<char>(value >> (8 * k)));
        }
    }
    output_.write(buffer_);
}

void IdWriter::end_input() {
    if (format_ == IdFormat::text) output_.write(std::string_view("\n"));
    line_started_ = false;
}

std::vector<TokenId> IdReader::next() {
    std::vector<TokenId> ids;
    while (ids.empty() && !ended_) {
        std::string block = std::move(carried_);
        carried_.clear();
        const std::size_t held = block.size();
        block.resize(held + read_block_size);
        const std::size_t got = input_.read(std::span<char>(block.data() + held, read_block_size));
        block.resize(held + got);
        // Only an empty read ends the input; a short one, as from a pipe, does not.
        ended_ = got == 0;

        if (format_ == IdFormat::text) {
            // A number at the very end may continue in the next block.
            std::size_t complete = block.size();
            // The text "12 34" gives 12 and carries 34; if "5 " follows, the next block starts as
            // "345 ". At the end nothing more can come, so the tail is parsed as it is.
            if (!ended_) {
                while (complete > 0 && !is_space(block[complete - 1])) --complete;
            }
            carried_.assign(block, complete, std::string::npos);
            // Bounds the carried text, which would otherwise grow by a block per read in input
            // without whitespace.
            if (carried_.size() > 64) {
                throw CommandError("not an id in the 32-bit signed range: '" + escaped(carried_.substr(0, 40)) + "...'",
                                   input_.name());
            }
            std::string_view text(block.data(), complete);
            while (!text.empty()) {
                if (is_space(text.front())) {
                    text.remove_prefix(1);
                    continue;
                }
                std::size_t length = 0;
                while (length < text.size() && !is_space(text[length])) ++length;
                const std::string_view token = text.substr(0, length);
                TokenId id = 0;
                const auto parsed = std::from_chars(token.data(), token.data() + token.size(), id);
                // from_chars stops at the first character that does not fit, so 12a parses as 12
                // and only the end check rejects it.
                if (parsed.ec != std::errc() || parsed.ptr != token.data() + token.size()) {
                    throw CommandError("not an id in the 32-bit signed range: '" + escaped(token.substr(0, 40)) + "'",
                                       input_.name());
                }
                ids.push_back(id);
                text.remove_prefix(length);
            }
        } else {
            const std::size_t width = format_ == IdFormat::u16 ? 2 : 4;
            // Seven bytes in u32 make one id, with three bytes carried.
            const std::size_t whole = block.size() / width * width;
            for (std::size_t at = 0; at < whole; at += width) {
                std::uint32_t value = 0;
                for (std::size_t k = 0; k < width; ++k) {
                    value |= std::uint32_t{static_cast<unsigned char>(block[at + k])} << (8 * k);
                }
                ids.push_back(static_cast<TokenId>(value));  // beyond 2^31 - 1: an unknown id, as in decode
            }
            carried_.assign(block, whole, std::string::npos);
            if (ended_ && !carried_.empty()) {
                throw CommandError("the input ends inside an id (" + std::to_string(carried_.size()) + " stray bytes)",
                                   input_.name());
            }
        }
    }
    return ids;
}

}  // namespace Tokfen::cli
