#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/training/incremental_pair_counts.hpp"
#include "tokenizer/encoding/encoding.hpp"
#include "tokenizer/encoding/first_stage_tables.hpp"
#include "tokenizer/encoding/merge_ranks.hpp"
#include "tokenizer/training/progress.hpp"
#include "tokenizer/training/training_controls.hpp"
#include "tokenizer/encoding/single_token_pieces.hpp"
#include "tokenizer/import/imported_vocabulary.hpp"
#include "tokenizer/model/model_format.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/vocabulary/vocabulary.hpp"
#include "tokenizer/words/added_token_index.hpp"
#include "tokenizer/words/word_counts.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen {

class TextSplitter;

// Which special tokens an encoding call treats as such, as tiktoken reads
// its `allowed_special` and `disallowed_special`: an allowed special token's
// text becomes its id; a text holding any of the disallowed bytes is refused,
// whether they are a special token of the model or not, allowed or not
// (disallow_all: every special token not allowed); any other text is
// ordinary text.
struct SpecialTokenPolicy {
    bool allow_all = false;
    std::vector<ByteString> allowed;
    bool disallow_all = false;
    std::vector<ByteString> disallowed;
};

// A SpecialTokenPolicy applied to a model's special tokens: the sets to find
// in a text, made once for any number of texts.
struct SpecialTokenChoice {
    std::shared_ptr<const SpecialTokenSet> allowed;     // null for none
    std::shared_ptr<const SpecialTokenSet> disallowed;  // null for none
};

// A byte-level BPE tokenizer: 256 base tokens plus the merge rules learned by
// `train`, replayed by `encode` and undone by `decode`.
class BytePairEncoder {
public:
    // The base vocabulary (id b stands for the byte b) and no rules.
    BytePairEncoder() = default;

    // Learns up to `cycles` rules from the file `filename`; rule k of the
    // instance creates id 256 + k. Throws Error: corpus_not_opened when the
    // file cannot be opened, corpus_not_read when reading fails part-way,
    // corpus_too_large past training's limits. On any failure (Cancelled
    // included) the instance is left as it was. A second call continues from
    // the rules already held.
    void train(const std::string& filename, std::int32_t cycles, bool verbose,
               Cancellation& cancel = Cancellation::none());

    // The same from words already counted; ties between equally frequent
    // pairs are settled by the order of `counts`' entries. `controls` limit
    // the rules learned (see TrainingControls); a training they stop early
    // says why on standard error, as one that runs out of pairs does. Throws
    // Error: counts_too_large when the counts are too large to total,
    // invalid_argument for controls out of range (before anything is done).
    void train(const WordCounts& counts, std::int32_t cycles, bool verbose,
               Cancellation& cancel = Cancellation::none(), const ProgressListener* progress = nullptr,
               const TrainingControls& controls = {});

    // Two-stage training: the rules up to number plan.after are learned
    // from `first_stage_words` (cut by the split rule), the rest from the
    // words `second_stage_words` gives (cut by plan.rule), each starting as
    // the rules learned so far make it. A model already in its second stage
    // stays in it. `first_stage_words` is read only when the model has fewer
    // than plan.after rules, and `second_stage_words` is called once stage 1
    // is over (its words may be counted then, when the first stage's are
    // gone). A first stage that stops early (no pair left, or none frequent
    // enough) ends the training, and the model stays a classic one. Special
    // tokens held are cut out of both word lists. Checks as
    // superword_plan does; on any failure the instance is left as it was.
    void train_superwords(const WordCounts* first_stage_words,
                          const std::function<WordCounts(Cancellation&)>& second_stage_words, std::int32_t cycles,
                          bool verbose, const SuperwordStage& plan, Cancellation& cancel = Cancellation::none(),
                          const ProgressListener* progress = nullptr, const TrainingControls& controls = {});
    // The second stage a training of `cycles` rules takes: the model's own
    // when it has one (a pattern or a start given must be the same), else
    // one starting after rule `after` with `pattern` (by default
    // default_superword_pattern), or nothing when neither is given. Throws
    // Error (invalid_argument) for a start before the rules the model holds
    // or after those the training can reach, or a pattern without a start;
    // Error (invalid_pattern or unavailable) for a pattern the engine
    // refuses or a build without one.
    std::optional<SuperwordStage> superword_plan(const std::optional<std::string>& pattern,
                                                 std::optional<std::int64_t> after, std::int32_t cycles) const;
    // Whether a training of `plan` learns rules from the first stage's words.
    bool needs_first_stage_words(const SuperwordStage& plan) const { return merges_.size() < plan.after; }
    // The model's second stage, when it is a superword model.
    const std::optional<SuperwordStage>& superwords() const { return superwords_; }
    // The rule encoding cuts texts by: the second stage's, or the split rule.
    SplitRule encoding_rule() const { return superwords_ ? superwords_->split_rule() : split_rule_; }

    // The ids of `data`'s bytes with every learned rule applied, in order,
    // each over the whole text, or over each word of it when the model's
    // split rule cuts texts into words (split_rule().splits_when_encoding()).
    // Special tokens' text is ordinary text here.
    std::vector<TokenId> encode(std::string_view data, Cancellation& cancel = Cancellation::none()) const;
    // The same with the special tokens `policy` allows encoded as their ids.
    // Throws Error (invalid_argument) naming the token and its byte offset
    // when the text holds one that `policy` disallows (the first of them,
    // the longer of two starting there). Where two special tokens overlap,
    // the one starting first wins, then the longer.
    std::vector<TokenId> encode(std::string_view data, const SpecialTokenPolicy& policy,
                                Cancellation& cancel = Cancellation::none()) const;
    // The same with the policy applied beforehand, for many texts.
    std::vector<TokenId> encode(std::string_view data, const SpecialTokenChoice& choice,
                                Cancellation& cancel = Cancellation::none()) const;
    // Each of `texts` encoded on its own, exactly as encode(text, *choice)
    // (or encode(text) with no choice) gives it, one text's ids after
    // another's: the texts share one encoder and its caches, so a run of
    // short texts costs little more than one text of all of them.
    EncodedTexts encode_texts(std::span<const std::string_view> texts, const SpecialTokenChoice* choice = nullptr,
                              Cancellation& cancel = Cancellation::none()) const;
    // The special tokens `policy` allows and disallows, as sets to search for.
    SpecialTokenChoice special_token_choice(const SpecialTokenPolicy& policy,
                                            Cancellation& cancel = Cancellation::none()) const;
    // The same for a text that continues one already encoded (a stream's
    // later blocks): no space is put before it, as `encode` puts before a
    // whole text when adds_prefix_space().
    std::vector<TokenId> encode_continued(std::string_view data, Cancellation& cancel = Cancellation::none()) const {
        return encode_ordinary_as_is(data, cancel);
    }
    // The same for a part of a longer text, cut at a last_cut(): a model
    // that encodes texts whole and looks a text up among its tokens first
    // (see longest_text_taken_whole) does not look the part up whole, as
    // the text it is part of is no token.
    std::vector<TokenId> encode_part(std::string_view data, Cancellation& cancel = Cancellation::none()) const;
    // The length of the longest token that a model encoding texts whole
    // takes a whole text as, before it joins any pair (a vocabulary made
    // elsewhere that looks whole pieces up first); 0 for every other model.
    // A text longer than this is encoded alike whole and in parts.
    std::size_t longest_text_taken_whole() const;
    // Whether the model encodes each text (each stretch between special
    // tokens) not starting with a space as if it did: ByteLevel's
    // add_prefix_space, of an imported tokenizer.json.
    bool adds_prefix_space() const;
    // The ids of one piece of text, encoded whole whatever the split rule
    // (the rules applied in order over it).
    std::vector<TokenId> encode_piece(std::string_view piece) const;
    // The ids of words already cut from a text, each encoded whole, in order.
    std::vector<TokenId> encode_words(std::span<const std::string_view> words,
                                      Cancellation& cancel = Cancellation::none()) const;
    // The splitter of the split rule, when the model splits texts when
    // encoding; nullptr for a model that encodes texts whole.
    const TextSplitter* splitter() const { return splitter_.get(); }

    // The last place in `text` where it can be cut so that its two sides
    // encode on their own exactly as the whole would (no learned token holds
    // the byte pair there, so no rule acts across it): an index in
    // [1, text.size()), or 0 when there is none.
    std::size_t last_cut(std::string_view text) const;

    // The bytes the ids stand for; ids the instance does not know add nothing.
    // Throws Error (output_too_large) when they are more than a byte string
    // can hold, OutOfMemory when there is no memory for them.
    ByteString decode(std::span<const TokenId> tokens, Cancellation& cancel = Cancellation::none()) const;
    ByteString decode(std::initializer_list<TokenId> tokens) const { return decode(std::span(tokens)); }

    // The tokens that rules build, numbered as the rules are: id b is the
    // byte b and rule k creates token 256 + k. These are the model's ids
    // unless special tokens were added before later rules (see id_of_token).
    const Vocabulary& vocabulary() const { return vocabulary_; }
    const std::vector<MergeRule>& merges() const { return merges_; }

    // How the model cuts texts into words, for training and encoding.
    const SplitRule& split_rule() const { return split_rule_; }
    // Sets the split rule of a model that has neither rules nor special
    // tokens; otherwise a different rule is refused with Error
    // (invalid_argument). Throws Error (invalid_pattern) for a pattern the
    // engine refuses.
    void use_split_rule(const SplitRule& rule);

    // In id order.
    const std::vector<SpecialToken>& special_tokens() const { return special_tokens_; }
    // Gives each token not yet a special token the next id; one already
    // special keeps its id. Throws Error (invalid_argument), adding none,
    // for an empty token or one whose bytes are a learned token's; a stop
    // (Cancelled) adds none either.
    void add_special_tokens(std::span<const ByteString> tokens, Cancellation& cancel = Cancellation::none());
    // All special tokens, to find them in texts (built on first use).
    std::shared_ptr<const SpecialTokenSet> special_token_set(Cancellation& cancel = Cancellation::none()) const;

    // The model's ids: the 256 bytes, the rules' tokens and the special
    // tokens, numbered in the order they were added, 0 to vocab_size() - 1.
    // (An imported vocabulary's ids need not be contiguous: its size is one
    // more than its highest id, as tiktoken counts it.)
    std::size_t vocab_size() const {
        return imported_ ? imported_id_limit_ : vocabulary_.size() + special_tokens_.size();
    }
    // The model's id of the token `token` of vocabulary().
    TokenId id_of_token(TokenId token) const {
        return token_ids_.empty() ? token : token_ids_[static_cast<std::size_t>(token)];
    }
    // The id of the token (learned or special) whose bytes are `bytes`.
    std::optional<TokenId> token_to_id(std::span<const std::uint8_t> bytes) const;
    // The bytes of the id, or nothing for an id the model does not have.
    std::optional<ByteString> id_to_token(TokenId id) const;
    // The length of the learned token with the model's id `id`; 0 for any
    // other id.
    std::uint64_t length_of_id(TokenId id) const;
    // The token of vocabulary() that the model's id `id` stands for, or -1
    // for a special token's id or an id the model does not have.
    TokenId token_of_id(TokenId id) const;
    // The special token with the model's id `id`, or nullptr.
    const SpecialToken* special_token_of_id(TokenId id) const;

    // An instance holding `rules` in order: rule k joins its pair into id
    // 256 + k. Throws Error (invalid_model) when a rule refers to an id not
    // defined before it or would make a token longer than
    // Vocabulary::max_token_length.
    static BytePairEncoder from_rules(std::span<const TokenPair> rules, Cancellation& cancel = Cancellation::none());

    // A vocabulary made elsewhere, numbered as it numbers its tokens and
    // encoding as its own tokenizer does (see ImportedVocabulary). Throws
    // Error (invalid_vocabulary, naming its source) when it is not whole:
    // a missing single byte, ids or bytes given twice, a merge of tokens it
    // does not have or into bytes that are no token of it. Taken by value:
    // a caller that moves it in has its tokens let go as soon as the model
    // holds them.
    static BytePairEncoder from_imported(ImportedVocabulary vocabulary, Cancellation& cancel = Cancellation::none());
    // Where an imported vocabulary came from (ImportedVocabulary::source);
    // empty for a model Tokfen trained.
    const std::string& source() const;
    bool is_imported() const;

    // The rules in their saved form (see model_format.hpp).
    ByteString model_bytes() const;
    // The same handed to `sink` a part at a time, so that a large imported
    // vocabulary is written without its saved form held whole.
    void write_model_to(const ModelSink& sink) const;
    // An instance holding the rules of a saved form. Throws Error (invalid_model),
    // its message naming `source` and what is wrong, when they are not one.
    static BytePairEncoder from_model_bytes(std::span<const std::uint8_t> bytes, const std::string& source,
                                            Cancellation& cancel = Cancellation::none());

    // The rules saved in the file `path`, read header first (see
    // read_model_file). Throws Error (file or invalid_model).
    static BytePairEncoder from_file(const std::string& path, Cancellation& cancel = Cancellation::none());

    // Writes the rules to the file `path`, replacing it only once the new
    // contents are whole (see write_file_atomically). Throws Error (file).
    void save(const std::string& path) const;
    // Replaces the rules with those saved in the file `path`; on any error
    // (an Error, a cancellation) the instance keeps the rules it had.
    void load(const std::string& path, Cancellation& cancel = Cancellation::none());

private:
    // Adds the rule joining `pair` as the next id.
    void append_rule(TokenPair pair);
    // Throws Error (invalid_model) unless `rule` can be the next rule.
    void check_rule(TokenPair rule) const;
    // Room for `count` more rules, so that a model of known size is built
    // without growing its tables step by step.
    void reserve_rules(std::size_t count);

    IncrementalPairCounts count_pairs_of(const WordCounts& counts, Cancellation& cancel) const;
    // Adds up to `cycles` rules; on failure takes back the ones it added.
    // Progress counts `done_before` rules already learned, out of `total`
    // (0: `cycles`). Returns whether it stopped early for want of a pair.
    bool learn(IncrementalPairCounts& pair_counts, std::int32_t cycles, bool verbose, Cancellation& cancel,
               const ProgressListener* progress, const TrainingControls& controls = {},
               std::uint64_t done_before = 0, std::uint64_t total = 0);
    // Removes the rules from number `kept` on.
    void drop_rules_from(std::size_t kept) noexcept;

    Vocabulary vocabulary_;
    std::vector<MergeRule> merges_;
    SplitRule split_rule_;
    std::optional<SuperwordStage> superwords_;
    // Of encoding_rule(), when it splits when encoding.
    std::shared_ptr<const TextSplitter> splitter_;
    std::vector<SpecialToken> special_tokens_;
    SpecialTokenIndex special_index_;  // of special_tokens_
    // The model's id of each token of vocabulary_, once special tokens were
    // added before a rule; empty while every id is the token's own number.
    std::vector<TokenId> token_ids_;

    // The learned tokens by their bytes, built on the first lookup and
    // dropped when the rules change; copies start without one.
    class TokenIndex {
    public:
        TokenIndex() = default;
        TokenIndex(const TokenIndex&) {}
        TokenIndex& operator=(const TokenIndex&) {
            reset();
            return *this;
        }
        void reset() {
            std::lock_guard lock(mutex_);
            built_.reset();
        }
        const std::unordered_multimap<std::string_view, TokenId>& of(const Vocabulary& vocabulary) const;

    private:
        struct Built {
            std::string bytes;  // the indexed tokens back to back
            std::unordered_multimap<std::string_view, TokenId> tokens;
        };
        mutable std::mutex mutex_;
        mutable std::shared_ptr<const Built> built_;
    };
    TokenIndex index_;

    // The tables of a superword model's first-stage rules, built on the
    // first encoding that needs them; kept with the rule counts they were
    // built for, so that a model trained further or in another stage builds
    // them again (and dropped with dropped rules). Copies start without them.
    class FirstStageCache {
    public:
        FirstStageCache() = default;
        FirstStageCache(const FirstStageCache&) {}
        FirstStageCache& operator=(const FirstStageCache&) {
            reset();
            return *this;
        }
        void reset() {
            std::lock_guard lock(mutex_);
            built_.reset();
        }
        const FirstStageTables& of(const std::vector<MergeRule>& merges, std::size_t rule_count,
                                   const Vocabulary& vocabulary) const;

    private:
        mutable std::mutex mutex_;
        mutable std::shared_ptr<const FirstStageTables> built_;
    };
    FirstStageCache first_stage_;
    // Whether encoding takes a superword model's pieces in two steps: when
    // it has rules of both stages.
    bool encodes_in_stages() const {
        return !imported_ && superwords_ && superwords_->after > 0 && superwords_->after < merges_.size();
    }

    // The token of vocabulary_ whose bytes are `bytes`, if any.
    std::optional<TokenId> learned_token_of(std::span<const std::uint8_t> bytes) const;
    // Plain text (special tokens as ordinary text), in the model's ids.
    std::vector<TokenId> encode_ordinary(std::string_view data, Cancellation& cancel) const;
    // The same without the space an imported vocabulary may put before it.
    std::vector<TokenId> encode_ordinary_as_is(std::string_view data, Cancellation& cancel) const;
    ByteString decode_tokens(std::span<const TokenId> tokens, Cancellation& cancel) const;
    // Derived from merges_, for encoding.
    MergeRanks ranks_;
    SingleTokenPieces single_token_pieces_;
    // What encoding reads of the tables above.
    EncodingTables encoding_tables() const;

    // What an imported vocabulary keeps beyond the tables: how it was given
    // (to save it as it was) and how its ids are found.
    struct ImportedModel {
        ImportedVocabulary given;  // its tokens, merges and special tokens as given
        // The token of vocabulary_ of each id, or -1; empty where the ids
        // are the tokens' numbers (token_ids_ is empty then too).
        std::vector<TokenId> token_of_id;
        SingleTokenPieces whole_words;  // every token of two bytes or more
    };
    std::shared_ptr<const ImportedModel> imported_;
    // An imported model as it would be given again (the special tokens added
    // since included), but for its tokens, which vocabulary_ and token_ids_ hold.
    ImportedVocabulary imported_settings() const;
    // The k-th token of an imported model in the order it is saved, and its id.
    std::function<TokenList::Entry(std::size_t)> saved_tokens() const;
    std::size_t imported_id_limit_ = 0;
    // Throws Error (invalid_argument) for an imported vocabulary: its ids are
    // not the ones training gives.
    void refuse_training_if_imported() const;
};

}  // namespace Tokfen
