#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tokenizer/error.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

// The saved form of a tokenizer: its rules in order, each as the pair of ids
// it joins (rule k creates id 256 + k, so the ids it creates and the bytes of
// every token follow from the pairs). Little-endian throughout:
//
//   offset  size  field
//   0       8     magic: 89 54 4F 4B 46 45 4E 0A ("\x89TOKFEN\n")
//   8       4     format version (1)
//   12      4     number of rules
//   16      8     length L of the rules section, in bytes
//   24      L     each rule's left id, then its right id, as unsigned LEB128
//                 (7 bits a byte, low bits first, no superfluous bytes)
//   24 + L  4     CRC-32 (zlib's) of all the bytes before it
//
// Every length is stated, so a file cut short anywhere is refused as such;
// the CRC catches any other change of up to 32 consecutive bits.
inline constexpr std::uint32_t model_format_version = 1;
// The header and the checksum, around no rules.
inline constexpr std::size_t smallest_model_size = 28;


// The saved form of `rules`: the same rules always give the same bytes.
ByteString write_model(std::span<const TokenPair> rules);

// The size of the rules section that a model starting with `head` announces,
// so that a reader can tell how much to read before reading it. Throws
// Error (invalid_model) when `head` (the first smallest_model_size bytes, or all
// of a shorter file) does not start a model of a version this build reads.
std::uint64_t announced_rules_size(std::span<const std::uint8_t> head);
// Throws Error (invalid_model) unless a model of `model_size` bytes in all has
// room for exactly `rules_size` bytes of rules (model_size is at least
// smallest_model_size).
void check_model_size(std::uint64_t rules_size, std::uint64_t model_size);

// The rules of a saved model. Throws Error (invalid_model) when `bytes` are not
// a whole model of a version this build reads, or when a rule refers to an
// id not defined before it.
std::vector<TokenPair> read_model(std::span<const std::uint8_t> bytes);

}  // namespace Tokfen
