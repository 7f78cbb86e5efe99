// A vocabulary made elsewhere, held in the tokenizer's own tables: its tokens
// numbered after the 256 bytes (which keep their numbers, as the encoder
// starts every piece from its bytes), every pair that joins in the rank
// table with the token it makes, and the model's ids at the edges.
#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/encoding/piece_encoder.hpp"
#include "tokenizer/error.hpp"
#include "tokenizer/import/byte_string_table.hpp"
#include "tokenizer/import/nested_tokens.hpp"
#include "tokenizer/vocabulary/shown_bytes.hpp"

namespace Tokfen {

namespace {

// Gaps between ids cost a table entry each: a vocabulary may leave a few
// (o200k leaves room for its special tokens), not billions.
constexpr std::size_t gap_allowance = std::size_t{1} << 20;

// Tables of at least this many entries are sized for exactly what they
// hold, four fifths full, where their memory counts for more than a
// lookup's probes: an import of millions of tokens. Smaller ones (o200k's
// 200,000 tokens and 446,189 pairs) grow as learned models' do, at most half
// full, which encodes measurably faster for a few MB.
constexpr std::size_t packed_from = std::size_t{1} << 20;

std::string_view as_view(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string shown(std::span<const std::uint8_t> bytes) { return shown_bytes(bytes); }
std::string shown_view(std::string_view bytes) {
    return shown_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace

BytePairEncoder BytePairEncoder::from_imported(ImportedVocabulary given, Cancellation& cancel) {
    const std::string source = given.source.empty() ? std::string("the vocabulary") : given.source;
    const auto refuse = [&](const std::string& why) { throw Error(ErrorKind::invalid_vocabulary, why, source); };

    // The ids: each in range and given once; the table from id to token is
    // filled once the tokens are numbered.
    TokenId highest = -1;
    for (const auto& [bytes, id] : given.tokens) {
        if (id < 0) refuse(fmt::format("token {} has a negative id {}", shown(bytes), id));
        if (bytes.empty()) refuse(fmt::format("the token with id {} is empty", id));
        highest = std::max(highest, id);
    }
    for (const auto& [bytes, id] : given.special_tokens) {
        if (id < 0) refuse(fmt::format("special token {} has a negative id {}", shown(bytes), id));
        if (bytes.empty()) refuse(fmt::format("the special token with id {} is empty", id));
        highest = std::max(highest, id);
    }
    const std::size_t id_limit = static_cast<std::size_t>(highest) + 1;
    if (id_limit > 2 * (given.tokens.size() + given.special_tokens.size()) + gap_allowance) {
        refuse(fmt::format("its ids reach {} for {} tokens; a vocabulary may leave at most {} ids unused", highest,
                           given.tokens.size() + given.special_tokens.size(), gap_allowance));
    }

    // The bytes first, then the other tokens in id order.
    // 32-bit positions: ids are 31-bit numbers, each given once, so no
    // vocabulary holds more tokens than that.
    if (given.tokens.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        refuse("it has more tokens than 31 bits number");
    }
    std::vector<std::uint32_t> order(given.tokens.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
    const TokenList& tokens = given.tokens;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::span<const std::uint8_t> a_bytes = tokens.bytes(a), b_bytes = tokens.bytes(b);
        const bool a_byte = a_bytes.size() == 1, b_byte = b_bytes.size() == 1;
        if (a_byte != b_byte) return a_byte;
        return a_byte ? a_bytes[0] < b_bytes[0] : tokens.id(a) < tokens.id(b);
    });

    BytePairEncoder encoder;
    std::vector<TokenId> token_of_id(id_limit, -1);
    std::vector<TokenId> model_ids;
    model_ids.reserve(given.tokens.size());
    const std::size_t total_bytes = tokens.total_bytes();
    encoder.vocabulary_.reserve(tokens.size(), total_bytes);
    // Tokens given twice are looked for once the given list is let go
    // (below), so that it and the table of tokens by their bytes are never
    // held at once. Any other fault stops the numbering and is kept with
    // where it was found: the fault reported is still the first one met in
    // this order, as if both were looked for together. Tokens given twice
    // are looked for among the positions before `fault_before`.
    std::string fault;
    std::size_t fault_before = order.size();
    const auto keep_fault = [&](std::string message, std::size_t before) {
        fault = std::move(message);
        fault_before = before;
    };
    const auto no_single_byte = [&](std::size_t byte) {
        return fmt::format("no token holds the single byte {}", shown(ByteString{static_cast<std::uint8_t>(byte)}));
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k % 4096 == 0) cancel.checkpoint();
        const auto [bytes, id] = tokens[order[k]];
        TokenId token;
        if (bytes.size() == 1) {
            token = bytes[0];
            if (static_cast<std::size_t>(token) < k) {
                keep_fault(fmt::format("token {} is given twice", shown(bytes)), k);
                break;
            }
            if (static_cast<std::size_t>(token) != k) {
                keep_fault(no_single_byte(k), k);
                break;
            }
        } else {
            if (k < 256) {
                keep_fault(no_single_byte(k), k);
                break;
            }
            token = encoder.vocabulary_.add_bytes(bytes);
        }
        model_ids.push_back(id);
        if (token_of_id[static_cast<std::size_t>(id)] >= 0) {
            // This token given twice would have been found first.
            keep_fault(fmt::format("id {} is given to two tokens", id), k + 1);
            break;
        }
        token_of_id[static_cast<std::size_t>(id)] = token;
    }
    if (fault.empty() && order.size() < 256) keep_fault(no_single_byte(order.size()), order.size());
    // Most vocabularies number their tokens as they are numbered here (the
    // 256 bytes in byte order, then the others with no id left out): their
    // ids are the tokens' numbers, and no table maps them either way.
    bool numbered_as_ids = true;
    for (std::size_t token = 0; token < model_ids.size() && numbered_as_ids; ++token) {
        numbered_as_ids = model_ids[token] == static_cast<TokenId>(token);
    }
    if (numbered_as_ids) {
        std::vector<TokenId>().swap(model_ids);
        std::vector<TokenId>().swap(token_of_id);
    }
    const auto id_of = [&](std::size_t token) {
        return numbered_as_ids ? static_cast<TokenId>(token) : model_ids[token];
    };
    // The tokens are the vocabulary's now: the given ones and the order are
    // let go before the table of tokens by their bytes is filled.
    std::vector<std::uint32_t>().swap(order);
    given.tokens.release();

    const Vocabulary& vocabulary = encoder.vocabulary_;
    MergeRanks& ranks = encoder.ranks_;
    if (given.ranking == PairRanking::joined_token && fault.empty()) {
        // The pairs that join, found before the table of tokens by their
        // bytes (below) is filled, which they do not need: so that table and
        // what finds them never take memory at once.
        // Any two tokens whose bytes together are a token join, with that
        // token's rank: its id. The cuts of a token into two are read off
        // the chains of tokens it begins and ends with, so a long token
        // costs its length, not its length for every cut.
        // Every token was given whole, so each is flat, and read in place.
        const NestedTokens nested = nested_tokens(vocabulary, cancel);
        const auto length = [&](std::int32_t token) { return vocabulary.length_of(static_cast<TokenId>(token)); };
        // Calls add(left, right, token) for each cut of each token into two.
        std::vector<std::int32_t> ends;  // the tokens a token ends with, shortest first
        const auto for_each_cut = [&](auto&& add) {
            for (std::size_t token = 256; token < vocabulary.size(); ++token) {
                if (token % 4096 == 0) cancel.checkpoint();
                ends.clear();
                for (std::int32_t right = nested.suffix[token]; right >= 0;
                     right = nested.suffix[static_cast<std::size_t>(right)]) {
                    ends.push_back(right);
                }
                std::reverse(ends.begin(), ends.end());
                const std::uint64_t whole = length(static_cast<std::int32_t>(token));
                // The tokens it begins with, longest first, want ever longer ends.
                auto end = ends.begin();
                for (std::int32_t left = nested.prefix[token]; left >= 0;
                     left = nested.prefix[static_cast<std::size_t>(left)]) {
                    const std::uint64_t wanted = whole - length(left);
                    while (end != ends.end() && length(*end) < wanted) ++end;
                    if (end == ends.end()) break;
                    if (length(*end) == wanted) add(left, *end, token);
                }
            }
        };
        // Counted first: the table is sized once, for exactly these.
        std::size_t pairs = 0;
        for_each_cut([&](std::int32_t, std::int32_t, std::size_t) { ++pairs; });
        if (pairs >= packed_from) {
            ranks.reserve_known(pairs);
        } else {
            ranks.reserve(pairs);
        }
        for_each_cut([&](std::int32_t left, std::int32_t right, std::size_t token) {
            ranks.add_pair(left, right, id_of(token), static_cast<TokenId>(token), vocabulary);
        });
    }

    // The tokens of two bytes or more by their bytes (a single byte is its
    // own number): what pairs are looked up in, and the whole words a
    // vocabulary that takes them first looks up. It reads their bytes in
    // the vocabulary, which no longer changes.
    SingleTokenPieces by_bytes;
    const std::size_t numbered = std::min(fault_before, vocabulary.size());
    by_bytes.share_bytes(vocabulary.flat_buffer());
    if (numbered - std::min<std::size_t>(numbered, 256) >= packed_from) by_bytes.reserve(numbered - 256, 0);
    for (std::size_t token = 256; token < numbered; ++token) {
        if (token % 4096 == 0) cancel.checkpoint();
        const auto id = static_cast<TokenId>(token);
        const std::string_view bytes = vocabulary.flat_bytes_of(id);
        if (const TokenId same = by_bytes.find(bytes); same >= 0) {
            refuse(fmt::format("token {} is given twice (ids {} and {})", shown_view(bytes),
                               id_of(static_cast<std::size_t>(same)), id_of(token)));
        }
        by_bytes.add_shared(vocabulary.flat_offset_of(id), bytes.size(), id);
    }
    if (!fault.empty()) refuse(fault);
    const auto token_of_bytes = [&](std::string_view bytes) -> TokenId {
        return bytes.size() == 1 ? static_cast<unsigned char>(bytes[0]) : by_bytes.find(bytes);
    };
    // The token of the id `id`, below id_limit, or -1.
    const auto token_at = [&](TokenId id) -> TokenId {
        if (!numbered_as_ids) return token_of_id[static_cast<std::size_t>(id)];
        return static_cast<std::size_t>(id) < vocabulary.size() ? id : -1;
    };

    // Before the special tokens: a model with some takes no new rule.
    encoder.use_split_rule(given.split_rule);

    // The pairs that join, for a merge list: each merge's bytes are looked up.
    if (given.ranking == PairRanking::merge_list) {
        if (given.merges.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            refuse("it has more merges than 31 bits number");
        }
        if (given.merges.size() >= packed_from) {
            ranks.reserve_known(given.merges.size());
        } else {
            ranks.reserve(given.merges.size());
        }
        std::string joined;
        const auto token_with_id = [&](TokenId id, std::size_t merge) {
            const TokenId token = id < 0 || static_cast<std::size_t>(id) >= id_limit ? -1 : token_at(id);
            if (token < 0) refuse(fmt::format("merge {} joins id {}, which is no token", merge, id));
            return token;
        };
        for (std::size_t k = 0; k < given.merges.size(); ++k) {
            if (k % 4096 == 0) cancel.checkpoint();
            const TokenId left = token_with_id(given.merges[k].left, k);
            const TokenId right = token_with_id(given.merges[k].right, k);
            joined.clear();
            for (const TokenId part : {left, right}) {
                vocabulary.for_each_run(part, [&](std::string_view run) {
                    joined += run;
                    return true;
                });
            }
            const TokenId made = token_of_bytes(joined);
            if (made < 0) {
                refuse(fmt::format("merge {} joins ids {} and {} into bytes that are no token", k,
                                   given.merges[k].left, given.merges[k].right));
            }
            if (!ranks.add_pair(left, right, static_cast<std::int32_t>(k), made, vocabulary)) {
                refuse(fmt::format("merge {} joins ids {} and {} again", k, given.merges[k].left,
                                   given.merges[k].right));
            }
        }
    }

    // Special tokens: own bytes, own ids, unless a token with the same bytes
    // has the same id (tokenizer.json lists such tokens in both places).
    std::vector<std::pair<ByteString, TokenId>> specials = std::move(given.special_tokens);
    std::sort(specials.begin(), specials.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    ByteStringTable special_bytes(specials.size());
    for (std::size_t k = 0; k < specials.size(); ++k) {
        if (k % 4096 == 0) cancel.checkpoint();
        const auto& [bytes, id] = specials[k];
        if (k > 0 && specials[k - 1].second == id) refuse(fmt::format("id {} is given to two special tokens", id));
        if (special_bytes.insert(as_view(bytes), static_cast<std::uint32_t>(k)) != ByteStringTable::absent) {
            refuse(fmt::format("special token {} is given twice", shown(bytes)));
        }
        const TokenId same_bytes = token_of_bytes(as_view(bytes));
        const TokenId same_id = token_at(id);
        if (same_bytes >= 0 && same_bytes != same_id) {
            refuse(fmt::format("special token {} has the bytes of the token with id {}", shown(bytes),
                               id_of(static_cast<std::size_t>(same_bytes))));
        }
        if (same_id >= 0 && same_bytes < 0) {
            refuse(fmt::format("special token {} has id {}, which is the token {}'s", shown(bytes), id,
                               shown(vocabulary.bytes_of(same_id))));
        }
        encoder.special_tokens_.push_back({bytes, id});
    }

    auto imported = std::make_shared<ImportedModel>();
    // Tokens whose bytes encode to them alone, found as a learned model's
    // are: pieces that equal them need no pair joined. A vocabulary that
    // takes whole words first looks every word up among all its tokens, and
    // cuts only words too long for that; it is spared finding them.
    TokenId encoded[SingleTokenPieces::longest];
    if (!given.whole_piece_first) encoder.single_token_pieces_.share_bytes(vocabulary.flat_buffer());
    for (std::size_t token = 256; !given.whole_piece_first && token < vocabulary.size(); ++token) {
        const auto id = static_cast<TokenId>(token);
        if (token % 4096 == 0) cancel.checkpoint();
        if (vocabulary.length_of(id) > SingleTokenPieces::longest) continue;
        const std::string_view bytes = vocabulary.flat_bytes_of(id);
        if (encode_short_piece(bytes, ranks, encoded) == 1 && encoded[0] == id) {
            encoder.single_token_pieces_.add_shared(vocabulary.flat_offset_of(id), bytes.size(), id);
        }
    }
    if (given.whole_piece_first) imported->whole_words = std::move(by_bytes);
    imported->given.ranking = given.ranking;
    imported->given.merges = std::move(given.merges);
    imported->given.whole_piece_first = given.whole_piece_first;
    imported->given.add_prefix_space = given.add_prefix_space;
    imported->given.split_rule = std::move(given.split_rule);
    imported->given.source = std::move(given.source);
    imported->token_of_id = std::move(token_of_id);
    encoder.token_ids_ = std::move(model_ids);
    encoder.imported_ = std::move(imported);
    encoder.imported_id_limit_ = id_limit;
    return encoder;
}

ImportedVocabulary BytePairEncoder::imported_settings() const {
    ImportedVocabulary vocabulary = imported_->given;
    // Special tokens added since the import are kept with the others.
    for (const SpecialToken& special : special_tokens_) vocabulary.special_tokens.emplace_back(special.bytes, special.id);
    return vocabulary;
}

const std::string& BytePairEncoder::source() const {
    static const std::string none;
    return imported_ ? imported_->given.source : none;
}

bool BytePairEncoder::is_imported() const { return imported_ != nullptr; }

bool BytePairEncoder::adds_prefix_space() const { return imported_ && imported_->given.add_prefix_space; }

}  // namespace Tokfen
