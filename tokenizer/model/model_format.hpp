#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "tokenizer/error.hpp"
#include "tokenizer/import/imported_vocabulary.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/words/word_rule.hpp"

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
//
// Version 2 is written for a model that also has a split rule other than the
// delimiters rule, or special tokens; every other model is written as
// version 1, byte for byte as before. In version 2, L is the length of the
// whole body, which holds the rules as above, then:
//
//   1     the word rule (WordRule's number)
//   ...   for the pattern rule only: the pattern's length (LEB128), its bytes
//   ...   the number of special tokens (LEB128), then for each, in id order:
//         its id, its length (LEB128 each) and its bytes
//
// The model's ids are 0 to 256 + n + s - 1 (n rules, s special tokens): the
// special tokens have the ids stored, and the rules take the others, in
// order.
//
// Version 3 holds a vocabulary made elsewhere (ImportedVocabulary), whose ids
// and pairs are its own. The count in the header is its number of tokens,
// and the body holds, with every number LEB128 as above:
//
//   1     how pairs are ranked (PairRanking's number)
//   1     flags: 1 a word that is a token is that token, 2 add_prefix_space
//   ...   the source's length, its bytes
//   ...   the word rule, as in version 2
//   ...   each token: its id, its length and its bytes
//   ...   the number of merges, then each merge's left and right id
//   ...   the special tokens, as in version 2
//
// Whether these make a whole vocabulary is checked as any imported one is.
//
// Version 4 is written for a superword model (one trained in two stages) and
// only for one: its body is version 2's, then the second stage's pattern
// (its length, LEB128, and its bytes) and the number of the rule it starts
// at (LEB128).
inline constexpr std::uint32_t model_format_version = 4;

// What a saved model holds.
struct ModelContents {
    std::vector<TokenPair> rules;  // rule k joins two of the ids below 256 + k
    SplitRule split_rule;
    std::vector<std::pair<ByteString, TokenId>> special_tokens;  // in id order
    // The second stage of a superword model (version 4).
    std::optional<SuperwordStage> superwords;
    // A vocabulary made elsewhere (version 3), which holds all of the model
    // in place of the fields above.
    std::optional<ImportedVocabulary> imported;
};
// The header and the checksum, around no rules.
inline constexpr std::size_t smallest_model_size = 28;


// The saved form of `rules` (version 1): the same rules always give the
// same bytes.
ByteString write_model(std::span<const TokenPair> rules);
// The saved form of a model: version 3 for an imported vocabulary, else
// version 1 when it has the delimiters rule and no special tokens, else
// version 2.
ByteString write_model(const ModelContents& model);
// The saved form (version 3) of an imported vocabulary whose tokens are
// not held as a list, so that saving a large one copies none of them:
// `token(k)` gives the k-th of its `count` tokens in the order they are
// saved (the same each time it is asked); `vocabulary.tokens` is not read.
ByteString write_imported_model(const ImportedVocabulary& vocabulary, std::size_t count,
                                const std::function<TokenList::Entry(std::size_t)>& token);
// Where a saved form is written as it is made: called with its bytes in
// order, a part at a time (the last part ends with the checksum).
using ModelSink = std::function<void(std::span<const std::uint8_t>)>;
// The same, handed to `sink` a part at a time, so that saving a large
// vocabulary holds none of it whole.
void write_imported_model(const ImportedVocabulary& vocabulary, std::size_t count,
                          const std::function<TokenList::Entry(std::size_t)>& token, const ModelSink& sink);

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
// All a saved model holds. Throws as read_model does, and also when the
// split rule or the special tokens are not in their one form (an unknown
// rule, special ids out of order or out of range, an empty or repeated
// special token).
ModelContents read_model_contents(std::span<const std::uint8_t> bytes);

}  // namespace Tokfen
