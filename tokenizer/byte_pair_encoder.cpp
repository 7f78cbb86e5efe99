// The tokenizer's own members: its rule tables, kept in step as rules are
// added and dropped, and the calls that hand its tables to the encoder,
// the decoder and the model format. Training, the one long job that changes
// the rules, is the driver in training/training.cpp.
#include "tokenizer/byte_pair_encoder.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "tokenizer/encoding/encoding.hpp"
#include "tokenizer/error.hpp"
#include "tokenizer/encoding/piece_encoder.hpp"
#include "tokenizer/model/model_file.hpp"
#include "tokenizer/model/model_format.hpp"
#include "tokenizer/platform/files.hpp"

namespace Tokfen {

// --- the rules and the tables built from them ------------------------------

static_assert(SingleTokenPieces::longest <= Vocabulary::flat_length && SingleTokenPieces::longest <= short_piece_length);

void BytePairEncoder::append_rule(TokenPair pair) {
    const TokenId new_id = vocabulary_.add_merged(pair.left, pair.right);
    merges_.push_back({pair.left, pair.right, new_id});
    ranks_.add(merges_.back(), static_cast<std::int32_t>(merges_.size() - 1), vocabulary_);
    // Whether the new token's bytes encode to it alone is settled now: the
    // rules still to come create other ids, and none acts inside one token.
    if (vocabulary_.length_of(new_id) <= SingleTokenPieces::longest) {
        const std::string_view bytes = vocabulary_.flat_bytes_of(new_id);
        TokenId encoded[SingleTokenPieces::longest];
        if (encode_short_piece(bytes, ranks_, merges_, encoded) == 1 && encoded[0] == new_id) {
            single_token_pieces_.add(bytes, new_id);
        }
    }
}

void BytePairEncoder::reserve_rules(std::size_t count) {
    merges_.reserve(merges_.size() + count);
    vocabulary_.reserve(vocabulary_.size() + count);
    ranks_.reserve(merges_.size() + count);
}

void BytePairEncoder::drop_rules_from(std::size_t kept) noexcept {
    ranks_.drop_from(kept, merges_, vocabulary_);
    single_token_pieces_.drop_from(static_cast<TokenId>(256 + kept));
    merges_.resize(kept);
    vocabulary_.truncate(256 + kept);
}

// --- encoding and decoding ---------------------------------------------------

std::vector<TokenId> BytePairEncoder::encode(std::string_view data, Cancellation& cancel) const {
    return encode_text(data, EncodingTables{merges_, ranks_, single_token_pieces_}, cancel);
}

std::size_t BytePairEncoder::last_cut(std::string_view text) const { return Tokfen::last_cut(text, ranks_); }

ByteString BytePairEncoder::decode(std::span<const TokenId> tokens, Cancellation& cancel) const {
    // Sized once, then filled a stretch of ids at a time so that a stop is
    // answered in time however long the result.
    constexpr std::size_t ids_per_checkpoint = std::size_t{1} << 16;
    ByteString bytes;
    const std::size_t length = vocabulary_.output_length(tokens);
    try {
        bytes.resize(length + Vocabulary::copy_width);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory("the ids stand for " + std::to_string(length) + " bytes, more than there is memory for");
    }
    std::uint8_t* cursor = bytes.data();
    for (std::size_t at = 0; at < tokens.size(); at += ids_per_checkpoint) {
        cancel.checkpoint();
        cursor = vocabulary_.write_bytes(tokens.subspan(at, std::min(ids_per_checkpoint, tokens.size() - at)), cursor);
    }
    bytes.resize(length);
    return bytes;
}

// --- saved models --------------------------------------------------------------

BytePairEncoder BytePairEncoder::from_rules(std::span<const TokenPair> rules, Cancellation& cancel) {
    BytePairEncoder encoder;
    encoder.reserve_rules(rules.size());
    for (const TokenPair& rule : rules) {
        if (encoder.merges_.size() % 4096 == 0) cancel.checkpoint();
        if (!encoder.vocabulary_.contains(rule.left) || !encoder.vocabulary_.contains(rule.right)) {
            throw Error(ErrorKind::invalid_model,
                        "rule " + std::to_string(encoder.merges_.size()) + " refers to an id not defined before it");
        }
        if (!encoder.vocabulary_.can_merge(rule.left, rule.right)) {
            throw Error(
                ErrorKind::invalid_model,
                "rule " + std::to_string(encoder.merges_.size()) + " makes a token of " +
                std::to_string(encoder.vocabulary_.length_of(rule.left) + encoder.vocabulary_.length_of(rule.right)) +
                " bytes, longer than the " + std::to_string(Vocabulary::max_token_length) + " a token may hold");
        }
        encoder.append_rule(rule);
    }
    return encoder;
}

ByteString BytePairEncoder::model_bytes() const {
    std::vector<TokenPair> rules;
    rules.reserve(merges_.size());
    for (const MergeRule& rule : merges_) rules.push_back({rule.left, rule.right});
    return write_model(rules);
}

namespace {

// The refusal of a model, now naming where it came from; any other error
// passes on as it is.
[[noreturn]] void name_the_source(const Error& error, const std::string& source) {
    if (error.kind() != ErrorKind::invalid_model || !error.path().empty()) throw error;
    throw Error(ErrorKind::invalid_model, error.detail(), source);
}

}  // namespace

BytePairEncoder BytePairEncoder::from_model_bytes(std::span<const std::uint8_t> bytes, const std::string& source,
                                                  Cancellation& cancel) {
    try {
        return from_rules(read_model(bytes), cancel);
    } catch (const Error& error) {
        name_the_source(error, source);
    }
}

void BytePairEncoder::save(const std::string& path) const { write_file_atomically(path, model_bytes()); }

BytePairEncoder BytePairEncoder::from_file(const std::string& path, Cancellation& cancel) {
    ByteString bytes;
    try {
        bytes = read_model_file(path, cancel);
    } catch (const Error& error) {
        name_the_source(error, path);
    }
    return from_model_bytes(bytes, path, cancel);
}

void BytePairEncoder::load(const std::string& path, Cancellation& cancel) {
    // Built aside and moved in, so a failure leaves the rules held.
    BytePairEncoder loaded = from_file(path, cancel);
    *this = std::move(loaded);
}

}  // namespace Tokfen
