#include "tokenizer/model/model_format.hpp"
#include "tokenizer/error.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>
#include <zlib.h>

namespace Tokfen {

namespace {

constexpr std::array<std::uint8_t, 8> magic{0x89, 'T', 'O', 'K', 'F', 'E', 'N', '\n'};
constexpr std::size_t header_size = 24;
constexpr std::size_t checksum_size = 4;
static_assert(header_size + checksum_size == smallest_model_size);
// Ids are signed 32-bit and the first 256 are the bytes.
constexpr std::uint64_t max_rules = std::uint64_t{std::numeric_limits<TokenId>::max()} + 1 - 256;

void put_little_endian(ByteString& out, std::uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

std::uint64_t get_little_endian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int k = 0; k < count; ++k) value |= std::uint64_t{bytes[at + k]} << (8 * k);
    return value;
}

void put_varint(ByteString& out, std::uint32_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes lengths as uInt: feed large inputs in parts.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t part = std::min<std::size_t>(bytes.size() - at, 1u << 30);
        crc = crc32(crc, bytes.data() + at, static_cast<uInt>(part));
        at += part;
    }
    return static_cast<std::uint32_t>(crc);
}

[[noreturn]] void refuse(const std::string& why) { throw Error(ErrorKind::invalid_model, why); }

// Reads the rules section: exactly `count` rules filling all of `section`.
class RuleReader {
public:
    explicit RuleReader(std::span<const std::uint8_t> section) : section_(section) {}

    std::vector<TokenPair> read(std::uint32_t count) {
        std::vector<TokenPair> rules;
        rules.reserve(count);
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint64_t defined = 256 + std::uint64_t{k};  // ids defined before rule k
            const std::uint32_t left = id(k), right = id(k);
            for (const std::uint32_t used : {left, right}) {
                if (used >= defined) {
                    refuse(fmt::format("rule {} refers to id {}, which is not defined before it (ids below {} are)",
                                       k, used, defined));
                }
            }
            rules.push_back({static_cast<TokenId>(left), static_cast<TokenId>(right)});
        }
        if (at_ != section_.size()) refuse(fmt::format("{} bytes follow the last rule", section_.size() - at_));
        return rules;
    }

private:
    std::uint32_t id(std::uint32_t rule) {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            if (at_ == section_.size()) refuse(fmt::format("the rules end inside rule {}", rule));
            const std::uint8_t byte = section_[at_++];
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            const bool last = (byte & 0x80) == 0;
            // One form per value: no fifth byte, no high zero byte.
            if (shift == 28 && (!last || value > std::numeric_limits<std::uint32_t>::max())) {
                refuse(fmt::format("rule {} holds an id beyond 32 bits", rule));
            }
            if (last) {
                if (byte == 0 && shift > 0) refuse(fmt::format("rule {} holds an id with superfluous bytes", rule));
                return static_cast<std::uint32_t>(value);
            }
        }
    }

    std::span<const std::uint8_t> section_;
    std::size_t at_ = 0;
};

}  // namespace

ByteString write_model(std::span<const TokenPair> rules) {
    ByteString rule_bytes;
    rule_bytes.reserve(rules.size() * 6);
    for (const TokenPair& rule : rules) {
        put_varint(rule_bytes, static_cast<std::uint32_t>(rule.left));
        put_varint(rule_bytes, static_cast<std::uint32_t>(rule.right));
    }
    ByteString out(magic.begin(), magic.end());
    out.reserve(header_size + rule_bytes.size() + checksum_size);
    put_little_endian(out, model_format_version, 4);
    put_little_endian(out, rules.size(), 4);
    put_little_endian(out, rule_bytes.size(), 8);
    out.insert(out.end(), rule_bytes.begin(), rule_bytes.end());
    put_little_endian(out, crc32_of(out), 4);
    return out;
}

std::uint64_t announced_rules_size(std::span<const std::uint8_t> head) {
    if (head.empty()) refuse("the file is empty");
    const std::size_t magic_seen = std::min(head.size(), magic.size());
    if (!std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(magic_seen), magic.begin())) {
        refuse("it does not start as a Tokfen model does (wrong magic)");
    }
    if (head.size() < smallest_model_size) {
        refuse(fmt::format("it is cut short: {} bytes, fewer than any model has ({})", head.size(),
                           smallest_model_size));
    }
    const std::uint64_t version = get_little_endian(head, 8, 4);
    if (version != model_format_version) {
        refuse(fmt::format("format version {} is {} (this build reads version {})", version,
                           version > model_format_version ? "newer than this build reads" : "unknown",
                           model_format_version));
    }
    return get_little_endian(head, 16, 8);
}

void check_model_size(std::uint64_t rules_size, std::uint64_t model_size) {
    const std::uint64_t available = model_size - header_size - checksum_size;
    if (rules_size != available) {
        refuse(rules_size > available
                   ? fmt::format("it is cut short: the header announces {} bytes of rules, {} are there",
                                 rules_size, available)
                   : fmt::format("{} bytes follow the end the header announces", available - rules_size));
    }
}

std::vector<TokenPair> read_model(std::span<const std::uint8_t> bytes) {
    const std::uint64_t section_size = announced_rules_size(bytes);
    check_model_size(section_size, bytes.size());
    const std::uint64_t count = get_little_endian(bytes, 12, 4);
    const std::size_t checked = header_size + static_cast<std::size_t>(section_size);
    if (crc32_of(bytes.first(checked)) != get_little_endian(bytes, checked, 4)) {
        refuse("the checksum does not match: the file is damaged");
    }
    if (count > max_rules) {
        refuse(fmt::format("it holds {} rules, more than 32-bit ids allow ({})", count, max_rules));
    }
    if (count > section_size / 2) {  // each rule takes at least two bytes
        refuse(fmt::format("{} rules cannot fit in {} bytes", count, section_size));
    }
    return RuleReader(bytes.subspan(header_size, static_cast<std::size_t>(section_size)))
        .read(static_cast<std::uint32_t>(count));
}

}  // namespace Tokfen
