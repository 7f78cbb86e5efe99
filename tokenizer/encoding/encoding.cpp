#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "tokenizer/encoding/encoding.hpp"

#include "tokenizer/platform/huge_pages.hpp"
#include "tokenizer/encoding/cache_shelf.hpp"
#include "tokenizer/encoding/first_stage_tables.hpp"
#include "tokenizer/encoding/piece_cache.hpp"
#include "tokenizer/encoding/piece_encoder.hpp"
#include "tokenizer/encoding/piece_starts.hpp"
#include "tokenizer/encoding/text_to_tokens.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/platform/bits.hpp"

namespace Tokfen {

namespace {

// Pieces up to this length are remembered; in running text they are the
// words, which repeat. Longer than the longest word: prose has lines of
// one character repeated (a heading's underline, often past 64 bytes), a
// few lengths over and over, and encoding one takes a heap of its pairs.
constexpr std::size_t cached_piece_length = 128;
// Text between two checkpoints, in blocks of 64 bytes: 64 KB, well under a
// millisecond of work however the text is cut into pieces.
constexpr std::size_t checkpoint_blocks = 1024;

// The tokens appended to `out` from `start` on, as the model's ids.
void to_model_ids(std::vector<TokenId>& out, std::size_t start, const TokenId* model_ids) {
    if (model_ids == nullptr) return;
    for (std::size_t k = start; k < out.size(); ++k) out[k] = model_ids[static_cast<std::size_t>(out[k])];
}

// Whether every text encodes to its bytes: no pair joins, and no word is
// taken whole (a vocabulary may hold tokens that no pair joins into, which
// only the whole-word lookup gives).
bool bytes_only(const EncodingTables& tables) { return tables.ranks.empty() && tables.whole_words == nullptr; }

// The tokens of `text` with no pair joined: its bytes.
std::vector<TokenId> byte_tokens(std::string_view text, const TokenId* model_ids) {
    std::vector<TokenId> tokens = text_to_tokens(text);
    to_model_ids(tokens, 0, model_ids);
    return tokens;
}

}  // namespace

// Cutting the text: a token spans the place between two adjacent bytes only
// if its own bytes hold that byte pair, and a rule joining two tokens across
// that place would create such a token. Where no token holds the pair, no
// rule ever acts across the place, and every rule's pass over the whole text
// is its pass over each side on its own. So the text is cut at every such
// place and each piece encoded alone; equal pieces encode equally.
//
// Each call takes its caches from a shelf the process shares (see
// CacheLease) and puts them back as it ends, so a batch of many texts, or a
// caller encoding text after text, encodes each distinct piece about once,
// as one call on all of them would.
// One TextEncoder serves a whole call, so that the pieces of all the words of
// a split text share one cache.
class TextEncoder {
public:
    TextEncoder(const EncodingTables& tables, std::size_t text_size)
        : TextEncoder(tables, text_size, nullptr) {}

    // The same with caches of the caller's (`given`, or else ones leased
    // from the shelf).
    TextEncoder(const EncodingTables& tables, std::size_t text_size, EncodingCaches* given)
        : tables_(tables), ranks_(tables.ranks), single_token_pieces_(tables.single_token_pieces),
          // Keyed: the pieces come from the text. The single-token pieces
          // were hashed with the process's key too.
          hash_key_(process_hash_key()), lease_(leased_unless(given, tables)), caches_(given ? *given : lease_->caches()),
          lines_(caches_.lines), cache_(caches_.long_pieces), pairs_(caches_.pairs) {
        // Most texts need fewer ids than this, so it is rarely outgrown; the
        // pages are only taken as ids are written.
        out_.reserve(text_size / 2 + text_size / 8 + 16);
        advise_huge_pages(out_.data(), out_.capacity() * sizeof(TokenId));
    }

    // Appends the ids of `text`, encoded whole; checks `cancel` every 64 KB.
    void add(std::string_view text, Cancellation& cancel) {
        // The places where pieces start are found 64 at a time, without a
        // branch per byte; the pieces are then visited from one start to the next.
        std::size_t piece_begin = 0;
        for (std::size_t begin = 0; begin < text.size(); begin += 64) {
            if ((begin / 64) % checkpoint_blocks == checkpoint_blocks - 1) cancel.checkpoint();
            const std::size_t end = std::min(text.size(), begin + 64);
            std::uint64_t starts = piece_starts(text, begin, end, ranks_);
            while (starts != 0) {
                const std::size_t at = begin + lowest_set_bit(starts);
                starts &= starts - 1;
                if (at == piece_begin + 1) {
                    out_.push_back(model_id(static_cast<unsigned char>(text[piece_begin])));
                } else if (at > piece_begin) {
                    encode_one(text, text.substr(piece_begin, at - piece_begin));
                }
                piece_begin = at;
            }
        }
        if (piece_begin + 1 == text.size()) {
            out_.push_back(model_id(static_cast<unsigned char>(text[piece_begin])));
        } else if (piece_begin < text.size()) {
            encode_one(text, text.substr(piece_begin));
        }
    }

    // The same for a word of a split text, or the whole of one encoded
    // whole: under tiktoken's rule a word that is a token is that token,
    // even when joining its bytes pair by pair would not make it. `readable`
    // bytes may be read from the word's start.
    void add_word(std::string_view word, std::size_t readable, Cancellation& cancel) {
        if (tables_.whole_words != nullptr && word.size() > 1 && word.size() <= cached_piece_length) {
            add_short_word(word, piece_key(word.data(), word.size(), readable, hash_key_));
            return;
        }
        if (tables_.whole_words != nullptr && word.size() > cached_piece_length) {
            const PieceKey key = piece_key(word.data(), word.size(), readable, hash_key_);
            if (const TokenId whole = tables_.whole_words->find(key, word.data()); whole >= 0) {
                out_.push_back(model_id(whole));
                return;
            }
        }
        add(word, cancel);
    }

    // The same as add_word, for the words of a split text one after another:
    // a word waits in a short queue while its slots in the tables are
    // fetched, so the lookups of several words overlap instead of each
    // waiting for memory in turn. finish_words() empties the queue.
    //
    // Both slots are asked for as the word comes in. Reading the line
    // halfway through the queue, to ask for the token's slot only when the
    // line misses, cost more than it saved (code ran 8-14% slower in paired
    // runs): the line is then read four words after it is asked for, not
    // eight.
    void queue_word(std::string_view word, std::size_t readable, Cancellation& cancel) {
        if (tables_.whole_words == nullptr) {
            add_word(word, readable, cancel);
            return;
        }
        if (queued_ == queue_depth) take_queued(cancel);
        QueuedWord& next = queue_[(queue_head_ + queued_) % queue_depth];
        next.word = word;
        next.readable = readable;
        if (word.size() > 1 && word.size() <= cached_piece_length) {
            next.key = piece_key(word.data(), word.size(), readable, hash_key_);
            lines_.prefetch(next.key);
            tables_.whole_words->prefetch(next.key);
        }
        ++queued_;
    }
    void finish_words(Cancellation& cancel) {
        while (queued_ > 0) take_queued(cancel);
    }

    ~TextEncoder();
    TextEncoder(const TextEncoder&) = delete;
    TextEncoder& operator=(const TextEncoder&) = delete;

    std::vector<TokenId> take() { return std::move(out_); }
    // How many ids have been written; the queue of words must be empty.
    std::size_t size() const { return out_.size(); }

private:
    static constexpr std::size_t queue_depth = 8;
    struct QueuedWord {
        std::string_view word;
        std::size_t readable;
        PieceKey key;  // made for a word of 2 to cached_piece_length bytes
    };
    QueuedWord queue_[queue_depth];
    std::size_t queue_head_ = 0;
    std::size_t queued_ = 0;

    void take_queued(Cancellation& cancel) {
        const QueuedWord& word = queue_[queue_head_];
        queue_head_ = (queue_head_ + 1) % queue_depth;
        --queued_;
        if (word.word.size() > 1 && word.word.size() <= cached_piece_length) {
            add_short_word(word.word, word.key);
        } else {
            add_word(word.word, word.readable, cancel);
        }
    }

    // A word of 2 to cached_piece_length bytes of a vocabulary that takes
    // whole words first. So large a vocabulary joins nearly every byte pair
    // of a word that cutting it first would rarely find a place: the word is
    // looked up whole, in the tokens and then in the cache, with one key.
    void add_short_word(std::string_view word, const PieceKey& key) { add_keyed<true>(word, key, *tables_.whole_words); }

    // A piece of up to cached_piece_length bytes with its key: a token of
    // `whole` as it stands, or the caches' ids for it, or else encoded and
    // remembered. The line cache holds what this gives with the model's own
    // table of whole pieces (`in_lines`): the tokens of all pieces under
    // tiktoken's rule, of the single-token pieces otherwise. The pieces of a
    // long word under tiktoken's rule are looked up among the single-token
    // pieces instead, so they keep out of the lines.
    template <bool in_lines>
    TOKFEN_ALWAYS_INLINE void add_keyed(std::string_view piece, const PieceKey& key, const SingleTokenPieces& whole) {
        if constexpr (in_lines) {
            if (const PieceLineCache::Found line = lines_.find(key, piece.data()); line.ids != nullptr) {
                out_.push_back(line.ids[0]);
                for (std::size_t k = 1; k < line.count; ++k) out_.push_back(line.ids[k]);
                return;
            }
        }
        if (const TokenId token = whole.find(key, piece.data()); token >= 0) {
            const TokenId id = model_id(token);
            out_.push_back(id);
            if constexpr (in_lines) {
                if (PieceLineCache::fits(piece.size(), 1)) lines_.insert(key, piece.data(), &id, 1);
            }
            return;
        }
        if (in_lines && piece.size() <= PieceLineCache::longest_piece) {
            encode_into_lines(piece, key);
            return;
        }
        const PieceCache::Found found = cache_.find(key, piece.data());
        if (found.tokens == nullptr) {
            encode_and_remember(piece, key);
            return;
        }
        out_.push_back(found.tokens[0]);
        for (std::size_t k = 1; k < found.size; ++k) out_.push_back(found.tokens[k]);
    }

    // A short piece met for the first time, or since its line was taken:
    // encoded, and kept in its line when its ids fit there. One of more
    // than seven ids (a run of rare characters) is encoded each time:
    // looking for it in the table of long pieces, on every piece the lines
    // miss, cost more than encoding the few there are (measured on text in
    // other scripts).
    TOKFEN_NEVER_INLINE void encode_into_lines(std::string_view piece, const PieceKey& key) {
        const std::size_t start = out_.size();
        join_piece(piece);
        to_model_ids(out_, start, tables_.model_ids);
        const std::size_t count = out_.size() - start;
        if (PieceLineCache::fits(piece.size(), count)) lines_.insert(key, piece.data(), out_.data() + start, count);
    }

    // A piece met for the first time in the call; the cache keeps its ids.
    TOKFEN_NEVER_INLINE void encode_and_remember(std::string_view piece, const PieceKey& key) {
        const std::size_t start = out_.size();
        join_piece(piece);
        to_model_ids(out_, start, tables_.model_ids);
        cache_.insert(key, piece.data(), out_.data() + start, out_.size() - start);
    }

    // Appends the tokens of a piece no cache holds, in the vocabulary's own
    // numbering.
    void join_piece(std::string_view piece) {
        pairs_.reserve();
        if (tables_.first_stage == nullptr) {
            encode_piece(piece, ranks_, tables_.rules, out_, pairs_);
        } else {
            encode_piece_in_stages(piece);
        }
    }

    // A superword model's piece. Every first-stage rule comes before every
    // second-stage rule, and none takes a second-stage token (none existed
    // yet), so no second-stage join ever makes a first-stage pair: joining
    // the lowest-ranked pair first takes every first-stage pair there will
    // be before any second-stage one. The piece is therefore encoded with
    // the first-stage rules alone, to the end, and the tokens left joined
    // with all the rules. The first step is a classic model's encoding: the
    // piece is cut wherever no first-stage token holds the byte pair, which
    // a phrase has between nearly all its words, and the parts, word-like
    // and repeating, come from the first stage's own caches. Pieces are
    // phrases that seldom repeat; joining each from its bytes with all the
    // rules was four times the cost of a classic model's encoding.
    TOKFEN_NEVER_INLINE void encode_piece_in_stages(std::string_view piece);

    struct FirstStage;
    // Made on the first piece that needs it.
    std::unique_ptr<FirstStage> first_stage_;

    TokenId model_id(TokenId token) const {
        return tables_.model_ids == nullptr ? token : tables_.model_ids[static_cast<std::size_t>(token)];
    }

    // Pieces of two bytes or more; a one-byte piece is its byte's token.
    // Inlined into the loop above: nearly every piece is found in one of the
    // two tables.
    TOKFEN_ALWAYS_INLINE void encode_one(std::string_view text, std::string_view piece) {
        if (piece.size() > cached_piece_length) {
            const std::size_t start = out_.size();
            join_piece(piece);
            to_model_ids(out_, start, tables_.model_ids);
            return;
        }
        const auto readable = static_cast<std::size_t>(text.data() + text.size() - piece.data());
        const PieceKey key = piece_key(piece.data(), piece.size(), readable, hash_key_);
        if (tables_.whole_words == nullptr) {
            add_keyed<true>(piece, key, single_token_pieces_);
        } else {
            add_keyed<false>(piece, key, single_token_pieces_);
        }
    }

    const EncodingTables& tables_;
    const MergeRanks& ranks_;
    const SingleTokenPieces& single_token_pieces_;
    static std::optional<CacheLease> leased_unless(EncodingCaches* given, const EncodingTables& tables) {
        if (given != nullptr) {
            given->keep_for(tables.ranks.identity(), tables.model_ids);
            return std::nullopt;
        }
        return std::optional<CacheLease>(std::in_place, tables.ranks.identity(), tables.model_ids);
    }

    const HashKey& hash_key_;
    std::optional<CacheLease> lease_;
    EncodingCaches& caches_;
    PieceLineCache& lines_;
    PieceCache& cache_;
    PairMemo& pairs_;
    std::vector<TokenId> out_;
};

// The first stage's encoder: its own tables, in the vocabulary's numbering
// (the ids of the model are given once the pieces are joined), and its own
// caches.
struct TextEncoder::FirstStage {
    FirstStage(const EncodingTables& model, EncodingCaches& caches)
        : tables{.ranks = model.first_stage->ranks,
                 .single_token_pieces = model.first_stage->single_token_pieces,
                 .rules = model.rules},
          encoder(tables, 0, &caches) {}
    EncodingTables tables;
    TextEncoder encoder;
};

TextEncoder::~TextEncoder() = default;

void TextEncoder::encode_piece_in_stages(std::string_view piece) {
    if (!first_stage_) {
        if (!caches_.first_stage) caches_.first_stage = std::make_unique<EncodingCaches>();
        first_stage_ = std::make_unique<FirstStage>(tables_, *caches_.first_stage);
    }
    TextEncoder& first = first_stage_->encoder;
    first.out_.clear();
    // No stop is checked inside one piece, as none is when a piece is
    // joined in one step.
    first.add(piece, Cancellation::none());
    join_tokens(first.out_, ranks_, out_, pairs_, *tables_.first_stage);
}

std::vector<TokenId> encode_text(std::string_view text, const EncodingTables& tables, Cancellation& cancel) {
    if (bytes_only(tables)) return byte_tokens(text, tables.model_ids);
    TextEncoder encoder(tables, text.size());
    encoder.add_word(text, text.size(), cancel);
    return encoder.take();
}

std::vector<TokenId> encode_words(std::string_view text, const TextSplitter& splitter, const EncodingTables& tables,
                                  Cancellation& cancel) {
    return encode_texts(std::span<const std::string_view>(&text, 1), &splitter, tables, cancel).ids;
}

std::vector<TokenId> encode_each(std::span<const std::string_view> words, const EncodingTables& tables,
                                 Cancellation& cancel) {
    std::size_t total = 0;
    for (const std::string_view word : words) total += word.size();
    if (bytes_only(tables)) {
        std::vector<TokenId> bytes;
        bytes.reserve(total);
        for (const std::string_view word : words) {
            for (const char byte : word) bytes.push_back(static_cast<unsigned char>(byte));
        }
        to_model_ids(bytes, 0, tables.model_ids);
        return bytes;
    }
    TextEncoder encoder(tables, total);
    std::size_t since_checkpoint = 0;
    for (const std::string_view word : words) {
        since_checkpoint += word.size();
        if (since_checkpoint >= checkpoint_blocks * 64) {
            cancel.checkpoint();
            since_checkpoint = 0;
        }
        encoder.queue_word(word, word.size(), cancel);
    }
    encoder.finish_words(cancel);
    return encoder.take();
}

EncodedTexts encode_texts(std::span<const std::string_view> texts, const TextSplitter* splitter,
                          const EncodingTables& tables, Cancellation& cancel) {
    EncodedTexts encoded;
    encoded.ends.reserve(texts.size());
    std::size_t total = 0;
    for (const std::string_view text : texts) total += text.size();
    if (bytes_only(tables)) {
        for (const std::string_view text : texts) {
            const std::vector<TokenId> bytes = byte_tokens(text, tables.model_ids);
            encoded.ids.insert(encoded.ids.end(), bytes.begin(), bytes.end());
            encoded.end_text();
        }
        return encoded;
    }
    TextEncoder encoder(tables, total);
    std::size_t since_checkpoint = 0;
    for (const std::string_view text : texts) {
        if (splitter != nullptr) {
            auto queue_word = [&](std::string_view word) {
                since_checkpoint += word.size();
                if (since_checkpoint >= checkpoint_blocks * 64) {
                    cancel.checkpoint();
                    since_checkpoint = 0;
                }
                encoder.queue_word(word, static_cast<std::size_t>(text.data() + text.size() - word.data()), cancel);
            };
            splitter->for_each_piece(text, queue_word, cancel);
            encoder.finish_words(cancel);
        } else {
            encoder.add_word(text, text.size(), cancel);
        }
        encoded.ends.push_back(encoder.size());
    }
    encoded.ids = encoder.take();
    return encoded;
}

std::size_t last_cut(std::string_view text, const MergeRanks& ranks) {
    for (std::size_t at = text.size(); at-- > 1;) {
        if (!ranks.joined(static_cast<std::uint8_t>(text[at - 1]), static_cast<std::uint8_t>(text[at]))) return at;
    }
    return 0;
}

}  // namespace Tokfen
