#include "tokenizer/import/tiktoken_ranks.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tokenizer/error.hpp"
#include "tokenizer/import/byte_string_table.hpp"
#include "tokenizer/import/python_base64.hpp"
#include "tokenizer/import/vocabulary_file.hpp"
#include "tokenizer/vocabulary/shown_bytes.hpp"

namespace Tokfen {

namespace {

// Ranks are ids, and the largest id is kept out of reach so that one past
// every id still is a TokenId.
constexpr std::int64_t largest_rank = INT32_MAX - 1;

// Lines (or tokens) read between two checks of the cancellation.
constexpr std::size_t checkpoint_interval = 4096;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view text_of(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The characters Python's bytes.split() cuts at; a line holds no \n or \r.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Up to three fields of `line`, as bytes.split() gives them; a third means
// there are too many.
std::size_t split_fields(std::string_view line, std::array<std::string_view, 3>& fields) {
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < fields.size()) {
        while (at < line.size() && is_separator(line[at])) ++at;
        if (at == line.size()) break;
        const std::size_t start = at;
        while (at < line.size() && !is_separator(line[at])) ++at;
        fields[count++] = line.substr(start, at - start);
    }
    return count;
}

// A rank as Python's int() reads it from bytes: an optional sign, then
// decimal digits with single underscores between them. Nothing when it is
// no such number; a value past largest_rank (either way) stands for all the
// ones out of range.
std::optional<std::int64_t> python_integer(std::string_view text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at == text.size()) return std::nullopt;
    std::int64_t value = 0;
    bool after_digit = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '_') {
            if (!after_digit || at + 1 == text.size()) return std::nullopt;
            after_digit = false;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        if (value <= largest_rank) value = value * 10 + (c - '0');
        after_digit = true;
    }
    return negative ? -value : value;
}

[[noreturn]] void refuse_line(std::size_t line_number, const std::string& detail, const std::string& source) {
    throw Error(ErrorKind::invalid_vocabulary, "line " + std::to_string(line_number) + ": " + detail, source);
}

// Calls `visit(line_number, line)` for each line of `contents` that is not
// empty, as Python's bytes.splitlines() cuts them (at \n, \r or \r\n),
// until `visit` returns false.
template <typename Visit>
void for_each_line(std::string_view contents, Visit&& visit) {
    std::size_t line_number = 0;
    std::size_t at = 0;
    while (at < contents.size()) {
        ++line_number;
        std::size_t end = at;
        while (end < contents.size() && contents[end] != '\n' && contents[end] != '\r') ++end;
        const std::string_view line = contents.substr(at, end - at);
        at = end;
        if (at < contents.size()) at += (contents[at] == '\r' && at + 1 < contents.size() && contents[at + 1] == '\n') ? 2 : 1;
        if (!line.empty() && !visit(line_number, line)) return;
    }
}

// The line of the token `index` of the ranks read from `contents`: found
// again only for a refusal, so that reading keeps no number a line.
std::size_t line_of_token(std::string_view contents, std::size_t index) {
    std::size_t found = 0;
    std::size_t seen = 0;
    for_each_line(contents, [&](std::size_t line_number, std::string_view) {
        found = line_number;
        return seen++ < index;
    });
    return found;
}

// Refuses a rank of `ranks` given twice, naming the lines of `contents`
// they were given on.
void refuse_repeated_ranks(const TokenList& ranks, std::string_view contents, const std::string& source) {
    // Rank files list their ranks in order: check that first.
    bool increasing = true;
    for (std::size_t k = 1; k < ranks.size() && increasing; ++k) increasing = ranks.id(k - 1) < ranks.id(k);
    if (increasing) return;
    std::vector<std::uint32_t> order(ranks.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
    // By rank, then by line, so that the later of two is the one named.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return ranks.id(a) != ranks.id(b) ? ranks.id(a) < ranks.id(b) : a < b;
    });
    // The repeat named is the one on the earliest line: the second of its
    // run of equal ranks, named with the first.
    std::optional<std::pair<std::size_t, std::size_t>> named;  // (first, repeat)
    for (std::size_t k = 1; k < order.size(); ++k) {
        const bool repeat = ranks.id(order[k - 1]) == ranks.id(order[k]);
        const bool starts_run = k == 1 || ranks.id(order[k - 2]) != ranks.id(order[k - 1]);
        if (repeat && starts_run && (!named || order[k] < named->second)) named = {order[k - 1], order[k]};
    }
    if (named) {
        const auto [first, repeat] = *named;
        refuse_line(line_of_token(contents, repeat),
                    "the rank " + std::to_string(ranks.id(repeat)) + " is given twice (first on line " +
                        std::to_string(line_of_token(contents, first)) + ")",
                    source);
    }
}

// The first token of `ranks`, in their order, whose bytes an earlier one
// has, and the earliest of those: found once every line is read, by sorting
// the tokens by a hash of their bytes (16 bytes a token, where a table of
// views of them took 40; a rank file of millions of tokens peaks here).
std::optional<std::pair<std::size_t, std::size_t>> first_repeated_token(const TokenList& ranks, Cancellation& cancel) {
    struct Hashed {
        std::uint64_t hash;
        std::uint32_t index;
    };
    std::vector<Hashed> hashed(ranks.size());
    for (std::size_t k = 0; k < ranks.size(); ++k) {
        if (k % checkpoint_interval == 0) cancel.checkpoint();
        hashed[k] = {ByteStringTable::hash_of(ranks.text(k)), static_cast<std::uint32_t>(k)};
    }
    std::size_t comparisons = 0;
    std::sort(hashed.begin(), hashed.end(), [&](const Hashed& a, const Hashed& b) {
        if (++comparisons % (64 * checkpoint_interval) == 0) cancel.checkpoint();
        return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
    });
    // Tokens of one hash are, but for a chance in 2^64, the same bytes: each
    // meets its earliest twin at the first comparison.
    std::optional<std::pair<std::size_t, std::size_t>> found;  // (repeat, first)
    for (std::size_t run = 0; run < hashed.size();) {
        std::size_t end = run + 1;
        while (end < hashed.size() && hashed[end].hash == hashed[run].hash) ++end;
        for (std::size_t later = run + 1; later < end; ++later) {
            for (std::size_t earlier = run; earlier < later; ++earlier) {
                if (ranks.text(hashed[earlier].index) != ranks.text(hashed[later].index)) continue;
                if (!found || hashed[later].index < found->first) found = {hashed[later].index, hashed[earlier].index};
                break;
            }
        }
        run = end;
    }
    return found;
}

}  // namespace

TokenList read_tiktoken_ranks(std::string_view contents, const std::string& source, Cancellation& cancel) {
    TokenList ranks;
    // Base64 takes 4 characters for 3 bytes: the tokens' bytes are fewer
    // than three quarters of the file's. Room reserved and never written to
    // takes no memory.
    const std::size_t lines = static_cast<std::size_t>(std::count(contents.begin(), contents.end(), '\n')) + 1;
    ranks.reserve(lines, contents.size() / 4 * 3 + 3);

    ByteString bytes;
    std::size_t read = 0;
    for_each_line(contents, [&](std::size_t line_number, std::string_view line) {
        if (read++ % checkpoint_interval == 0) cancel.checkpoint();
        std::array<std::string_view, 3> fields;
        if (split_fields(line, fields) != 2) {
            refuse_line(line_number, "expected a token in base64, a space and its rank, not " + shown_bytes(bytes_of(line)),
                        source);
        }
        const std::string why = decode_python_base64(fields[0], bytes);
        if (!why.empty()) refuse_line(line_number, "the token " + shown_bytes(bytes_of(fields[0])) + " is " + why, source);
        if (bytes.empty()) refuse_line(line_number, "the token " + shown_bytes(bytes_of(fields[0])) + " is empty", source);
        const std::optional<std::int64_t> rank = python_integer(fields[1]);
        if (!rank) refuse_line(line_number, "the rank " + shown_bytes(bytes_of(fields[1])) + " is not a whole number", source);
        if (*rank < 0 || *rank > largest_rank) {
            refuse_line(line_number,
                        "the rank " + shown_bytes(bytes_of(fields[1])) + " is out of range (0 to " +
                            std::to_string(largest_rank) + ")",
                        source);
        }
        ranks.add(bytes, static_cast<TokenId>(*rank));
        return true;
    });
    if (const auto repeated = first_repeated_token(ranks, cancel)) {
        const auto [repeat, first] = *repeated;
        refuse_line(line_of_token(contents, repeat),
                    "the token " + shown_bytes(ranks.bytes(repeat)) + " is given twice (first on line " +
                        std::to_string(line_of_token(contents, first)) + ")",
                    source);
    }
    refuse_repeated_ranks(ranks, contents, source);
    return ranks;
}

ImportedVocabulary tiktoken_vocabulary(TokenList ranks, SplitRule split_rule,
                                       std::vector<std::pair<ByteString, TokenId>> special_tokens, std::string source) {
    const auto refuse = [&](const std::string& detail) {
        throw Error(ErrorKind::invalid_vocabulary, detail, source);
    };
    const auto out_of_range = [](TokenId id) { return id < 0 || id > largest_rank; };
    const std::string range = " (0 to " + std::to_string(largest_rank) + ")";
    // The special tokens first: there are few, so each token of the ranks
    // is looked up among them rather than the other way round.
    ByteStringTable special_of_bytes(special_tokens.size());
    std::unordered_map<TokenId, std::size_t> special_of_id;
    for (std::size_t k = 0; k < special_tokens.size(); ++k) {
        const auto& [bytes, id] = special_tokens[k];
        if (bytes.empty()) refuse("a special token is empty");
        const std::string shown = "the special token " + shown_bytes(bytes);
        if (out_of_range(id)) refuse(shown + " has the id " + std::to_string(id) + ", out of range" + range);
        if (special_of_bytes.insert(text_of(bytes), static_cast<std::uint32_t>(k)) != ByteStringTable::absent) {
            refuse(shown + " is given twice");
        }
        if (const auto same = special_of_id.emplace(id, k); !same.second) {
            refuse("the special tokens " + shown_bytes(special_tokens[same.first->second].first) + " and " +
                   shown_bytes(bytes) + " have the same id " + std::to_string(id));
        }
    }
    // Ranks that did not come from a file (a dict of them) are checked here
    // as a file's lines are, without the lines to name; tokens given twice
    // are left to BytePairEncoder::from_imported, a dict having none.
    std::vector<TokenId> sorted_ranks;
    sorted_ranks.reserve(ranks.size());
    for (const auto& [bytes, rank] : ranks) {
        if (bytes.empty()) refuse("a token is empty (rank " + std::to_string(rank) + ")");
        if (out_of_range(rank)) {
            refuse("the token " + shown_bytes(bytes) + " has the rank " + std::to_string(rank) + ", out of range" +
                   range);
        }
        if (const std::uint32_t special = special_of_bytes.find(text_of(bytes)); special != ByteStringTable::absent) {
            refuse("the special token " + shown_bytes(bytes) + " is also a token of the ranks (rank " +
                   std::to_string(rank) + ")");
        }
        if (const auto special = special_of_id.find(rank); special != special_of_id.end()) {
            refuse("the special token " + shown_bytes(special_tokens[special->second].first) + " has the id " +
                   std::to_string(rank) + ", the rank of the token " + shown_bytes(bytes));
        }
        sorted_ranks.push_back(rank);
    }
    if (!std::is_sorted(sorted_ranks.begin(), sorted_ranks.end())) std::sort(sorted_ranks.begin(), sorted_ranks.end());
    if (const auto repeat = std::adjacent_find(sorted_ranks.begin(), sorted_ranks.end()); repeat != sorted_ranks.end()) {
        refuse("the rank " + std::to_string(*repeat) + " is given to two tokens");
    }

    ImportedVocabulary vocabulary;
    vocabulary.tokens = std::move(ranks);
    vocabulary.ranking = PairRanking::joined_token;
    vocabulary.whole_piece_first = true;
    vocabulary.split_rule = std::move(split_rule);
    vocabulary.special_tokens = std::move(special_tokens);
    vocabulary.source = std::move(source);
    return vocabulary;
}

ImportedVocabulary read_tiktoken_file(const std::string& path, SplitRule split_rule,
                                      std::vector<std::pair<ByteString, TokenId>> special_tokens, Cancellation& cancel) {
    std::string source = "tiktoken rank file " + path;
    TokenList ranks = read_tiktoken_ranks(read_vocabulary_file(path, source, cancel), source, cancel);
    return tiktoken_vocabulary(std::move(ranks), std::move(split_rule), std::move(special_tokens), std::move(source));
}

}  // namespace Tokfen
