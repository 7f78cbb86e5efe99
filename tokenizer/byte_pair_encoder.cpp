// The tokenizer's own members: its rule tables, kept in step as rules are
// added and dropped, and the calls that hand its tables to the encoder,
// the decoder and the model format. Training, the one long job that changes
// the rules, is the driver in training/training.cpp.
#include "tokenizer/byte_pair_encoder.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "tokenizer/encoding/encoding.hpp"
#include "tokenizer/error.hpp"
#include "tokenizer/encoding/piece_encoder.hpp"
#include "tokenizer/model/model_file.hpp"
#include "tokenizer/model/model_format.hpp"
#include "tokenizer/platform/files.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/vocabulary/shown_bytes.hpp"
#include "tokenizer/words/added_token_cutting.hpp"

namespace Tokfen {

namespace {

// Tokens longer than this are left out of the index (only crafted models
// have them) and looked up by a walk over the vocabulary.
constexpr std::size_t longest_indexed_token = std::size_t{1} << 16;

// Nothing is copied, so the view is good only as long as the bytes it was made from.
std::string_view as_view(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// --- the rules and the tables built from them ------------------------------

static_assert(SingleTokenPieces::longest <= Vocabulary::flat_length && SingleTokenPieces::longest <= short_piece_length);

// Adds one rule and brings every table that depends on the rules into step. The rule names tokens
// by their number in the vocabulary, not by model id, and is not checked here; from_rules and
// from_model_bytes call check_rule first.
void BytePairEncoder::append_rule(TokenPair pair) {
    // The rule's token takes the model's next id: after special tokens, that
    // is no longer its number among the tokens, and the ids are mapped.
    const auto model_id = static_cast<TokenId>(vocab_size());
    // The map from token number to model id is made at the first rule where the two differ. With
    // 257 tokens and one special token holding id 257, the next rule makes token 257 with model id
    // 258: the map is filled with 0 to 256, then 258 is pushed.
    if (token_ids_.empty() && model_id != static_cast<TokenId>(vocabulary_.size())) {
        token_ids_.reserve(vocabulary_.size() + 1);
        for (std::size_t token = 0; token < vocabulary_.size(); ++token) token_ids_.push_back(static_cast<TokenId>(token));
    }
    if (!token_ids_.empty()) token_ids_.push_back(model_id);
    const TokenId new_id = vocabulary_.add_merged(pair.left, pair.right);
    merges_.push_back({pair.left, pair.right, new_id});
    // The rule has to be ranked before the check below, which encodes the new token's own bytes
    // with this rule in force.
    ranks_.add(merges_.back(), static_cast<std::int32_t>(merges_.size() - 1), vocabulary_);
    // The index does not compare itself with the vocabulary, so without the reset a lookup would
    // go on missing the new token.
    index_.reset();
    // Whether the new token's bytes encode to it alone is settled now: the
    // rules still to come create other ids, and none acts inside one token.
    if (vocabulary_.length_of(new_id) <= SingleTokenPieces::longest) {
        const std::string_view bytes = vocabulary_.flat_bytes_of(new_id);
        TokenId encoded[SingleTokenPieces::longest];
        // A token's bytes need not encode to it. With the rules (b, c), (a, b), (ab, c) in that
        // order, "abc" becomes a, bc because (b, c) ranks first, so the token of the third rule is
        // not entered as a single-token piece.
        if (encode_short_piece(bytes, ranks_, encoded) == 1 && encoded[0] == new_id) {
            single_token_pieces_.add(bytes, new_id);
        }
    }
}

// Changes how texts are cut into words, which is possible only while the model has no rules, no
// special tokens and is not an imported one. Asking for the rule already held is accepted at any
// time and does nothing.
void BytePairEncoder::use_split_rule(const SplitRule& rule) {
    if (rule == split_rule_) return;
    if (!merges_.empty() || !special_tokens_.empty() || imported_) {
        throw Error(ErrorKind::invalid_argument, "the model splits texts by the word rule " + describe(split_rule_) +
                                                     ", not " + describe(rule) +
                                                     "; it can only be trained further with its own rule");
    }
    // The new splitter is built before either member is assigned, so an exception while building
    // it leaves the old rule and splitter together. It stays null for a rule that does not split
    // when encoding, and encode_ordinary_as_is then encodes the text unsplit.
    std::shared_ptr<const TextSplitter> splitter;
    if (rule.splits_when_encoding()) splitter = std::make_shared<const TextSplitter>(rule);
    split_rule_ = rule;
    splitter_ = std::move(splitter);
}

// Gives each new token the next free model id, in the order given. Tokens the model already has
// and repeats within the list are passed over without an error and use up no id.
void BytePairEncoder::add_special_tokens(std::span<const ByteString> tokens, Cancellation& cancel) {
    // Everything is checked, and the lookup of the tokens that will be held
    // is built, before anything is added: a refusal or a stop changes nothing.
    constexpr std::size_t tokens_per_checkpoint = 4096;
    const std::shared_ptr<const SpecialTokenIds> held = special_index_.ids(special_tokens_);
    // Both this set and the list after it point into the caller's tokens, which must stay
    // unchanged until the bytes are copied below.
    std::unordered_set<std::string_view, KeyedBytesHash, std::equal_to<>> seen;
    std::vector<const ByteString*> added;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (k % tokens_per_checkpoint == 0) cancel.checkpoint();
        const ByteString& token = tokens[k];
        if (token.empty()) throw Error(ErrorKind::invalid_argument, "a special token cannot be empty");
        const std::string_view bytes = as_view(token);
        if (held->contains(bytes) || !seen.insert(bytes).second) continue;
        if (const std::optional<TokenId> learned = learned_token_of(token)) {
            throw Error(ErrorKind::invalid_argument,
                        "the special token " + shown_bytes(token) + " has the bytes of the learned token " +
                            std::to_string(id_of_token(*learned)) + "; a special token needs bytes of its own");
        }
        added.push_back(&token);
    }
    // Ids count from 0, so a model may hold one more token than the largest id: a vocab_size() of
    // max + 1 means the last id is max itself.
    if (vocab_size() + added.size() > std::size_t{std::numeric_limits<TokenId>::max()} + 1) {
        throw Error(ErrorKind::invalid_argument, "the model has no ids left for more special tokens");
    }
    if (added.empty()) return;
    // The lookup is extended in a copy, so the one the model holds stays as it is until the new
    // tokens are in place.
    auto ids = std::make_shared<SpecialTokenIds>(*held);
    ids->reserve(held->size() + added.size());
    std::vector<SpecialToken> fresh;
    fresh.reserve(added.size());
    for (std::size_t k = 0; k < added.size(); ++k) {
        if (k % tokens_per_checkpoint == 0) cancel.checkpoint();
        // vocab_size() does not move during this loop, as the tokens are added to the model later;
        // k alone sets the ids apart. With a vocab_size() of 300, two new tokens get 300 and 301.
        const auto id = static_cast<TokenId>(vocab_size() + k);
        fresh.push_back({*added[k], id});
        ids->emplace(std::string(as_view(*added[k])), id);
    }
    special_tokens_.reserve(special_tokens_.size() + fresh.size());
    cancel.checkpoint();
    // Nothing from here on can fail or be stopped: the room is reserved and
    // the tokens are moved in.
    for (SpecialToken& token : fresh) special_tokens_.push_back(std::move(token));
    if (imported_) imported_id_limit_ += fresh.size();
    special_index_.keep(std::move(ids), special_tokens_.size());
}

std::shared_ptr<const SpecialTokenSet> BytePairEncoder::special_token_set(Cancellation& cancel) const {
    return special_index_.all(special_tokens_, cancel);
}

void BytePairEncoder::reserve_rules(std::size_t count) {
    merges_.reserve(merges_.size() + count);
    vocabulary_.reserve(vocabulary_.size() + count);
    ranks_.reserve(merges_.size() + count);
}

// Forgets the rules from number kept on. Rule k makes token 256 + k, so keeping 10 rules keeps the
// tokens 0 to 265. The ranks go first because dropping them reads the rules and the vocabulary,
// which must still hold what is being dropped.
void BytePairEncoder::drop_rules_from(std::size_t kept) noexcept {
    ranks_.drop_from(kept, merges_, vocabulary_);
    single_token_pieces_.drop_from(static_cast<TokenId>(256 + kept));
    merges_.resize(kept);
    vocabulary_.truncate(256 + kept);
    if (!token_ids_.empty()) token_ids_.resize(256 + kept);
    index_.reset();
    // The first-stage tables are recognised by rule counts alone. Without this reset, dropping
    // five rules and learning five others would bring back the same counts and, with them, the
    // tables of the dropped rules.
    first_stage_.reset();
}

const FirstStageTables& BytePairEncoder::FirstStageCache::of(const std::vector<MergeRule>& merges,
                                                             std::size_t rule_count,
                                                             const Vocabulary& vocabulary) const {
    // The lock lets const calls on several threads share the cache. The tables are built anew when
    // either count differs from the one they were made for; the reference returned refers to the
    // cached tables, so it is good until they are replaced or reset.
    std::lock_guard lock(mutex_);
    if (!built_ || built_->rule_count != rule_count || built_->model_rule_count != merges.size()) {
        built_ = build_first_stage_tables(merges, rule_count, vocabulary);
    }
    return *built_;
}

// --- the model's ids --------------------------------------------------------


const std::unordered_multimap<std::string_view, TokenId>& BytePairEncoder::TokenIndex::of(
    const Vocabulary& vocabulary) const {
    // Built at the first lookup, under the lock, and kept until reset. One pass sums the lengths,
    // a second joins the tokens' bytes into one string, and a third takes views into it. The views
    // need the string to be complete, since growing it could move its bytes.
    std::lock_guard lock(mutex_);
    if (!built_) {
        auto built = std::make_shared<Built>();
        std::size_t total = 0;
        for (std::size_t token = 0; token < vocabulary.size(); ++token) {
            const std::uint64_t length = vocabulary.length_of(static_cast<TokenId>(token));
            if (length <= longest_indexed_token) total += length;
        }
        built->bytes.reserve(total);
        built->tokens.reserve(vocabulary.size());
        for (std::size_t token = 0; token < vocabulary.size(); ++token) {
            const auto id = static_cast<TokenId>(token);
            if (vocabulary.length_of(id) > longest_indexed_token) continue;
            vocabulary.for_each_run(id, [&](std::string_view run) {
                built->bytes.append(run);
                return true;
            });
        }
        std::size_t at = 0;
        for (std::size_t token = 0; token < vocabulary.size(); ++token) {
            const auto id = static_cast<TokenId>(token);
            const std::uint64_t length = vocabulary.length_of(id);
            // The same tokens must be skipped here as when the bytes were joined, or `at` would
            // drift from the token it stands for.
            if (length > longest_indexed_token) continue;
            built->tokens.emplace(std::string_view(built->bytes).substr(at, length), id);
            at += length;
        }
        // Stored only once complete, so running out of memory on the way leaves no half-built
        // index. Moving the pointer leaves the string where it is, and the views into it stay
        // good.
        built_ = std::move(built);
    }
    return built_->tokens;
}

// Finds a vocabulary token by its bytes and gives its token number, not its model id; callers map
// it with id_of_token. Special tokens are not searched.
std::optional<TokenId> BytePairEncoder::learned_token_of(std::span<const std::uint8_t> bytes) const {
    if (bytes.size() > longest_indexed_token) {
        for (std::size_t token = 256; token < vocabulary_.size(); ++token) {
            const auto id = static_cast<TokenId>(token);
            // Lengths are compared first, so bytes are fetched only for tokens that could match.
            if (vocabulary_.length_of(id) == bytes.size() && vocabulary_.bytes_of(id) == ByteString(bytes.begin(), bytes.end())) {
                return id;
            }
        }
        return std::nullopt;
    }
    const auto& tokens = index_.of(vocabulary_);
    const auto found = tokens.find(as_view(bytes));
    if (found == tokens.end()) return std::nullopt;
    // Of two tokens with the same bytes (crafted models only), the first.
    TokenId first = found->second;
    const auto [begin, end] = tokens.equal_range(as_view(bytes));
    // The multimap promises no order by id among equal keys, so the smallest has to be searched
    // for.
    for (auto it = begin; it != end; ++it) first = std::min(first, it->second);
    return first;
}

// Gives a model id for the bytes. Special tokens are looked up before the vocabulary; bytes found
// in neither give nullopt.
std::optional<TokenId> BytePairEncoder::token_to_id(std::span<const std::uint8_t> bytes) const {
    if (!special_tokens_.empty()) {
        const std::shared_ptr<const SpecialTokenIds> special = special_index_.ids(special_tokens_);
        if (const auto found = special->find(as_view(bytes)); found != special->end()) return found->second;
    }
    if (const std::optional<TokenId> learned = learned_token_of(bytes)) return id_of_token(*learned);
    return std::nullopt;
}

std::optional<ByteString> BytePairEncoder::id_to_token(TokenId id) const {
    if (const SpecialToken* special = special_token_of_id(id)) return special->bytes;
    const TokenId token = token_of_id(id);
    if (token < 0) return std::nullopt;
    return vocabulary_.bytes_of(token);
}

// An id that stands for no vocabulary token gives 0; special tokens are not consulted here, unlike
// in id_to_token.
std::uint64_t BytePairEncoder::length_of_id(TokenId id) const {
    const TokenId token = token_of_id(id);
    return token < 0 ? 0 : vocabulary_.length_of(token);
}

// Turns a model id into the token's number in the vocabulary, or -1 when no vocabulary token has
// it. For a learned model whose map is 0 to 256 and then 258, id 258 is found at position 257 and
// so is token 257, while id 257 stops at the entry 258, does not match and gives -1.
TokenId BytePairEncoder::token_of_id(TokenId id) const {
    if (imported_) {
        const std::vector<TokenId>& tokens = imported_->token_of_id;
        if (tokens.empty()) return vocabulary_.contains(id) ? id : -1;  // the ids are the tokens' numbers
        return id >= 0 && static_cast<std::size_t>(id) < tokens.size() ? tokens[static_cast<std::size_t>(id)] : -1;
    }
    if (token_ids_.empty()) return vocabulary_.contains(id) ? id : -1;
    // Model ids grow with the tokens' numbers: a binary search finds it.
    const auto found = std::lower_bound(token_ids_.begin(), token_ids_.end(), id);
    if (found == token_ids_.end() || *found != id) return -1;
    return static_cast<TokenId>(found - token_ids_.begin());
}

// The pointer leads into special_tokens_ and is good until that list changes; null means the id is
// no special token's.
const SpecialToken* BytePairEncoder::special_token_of_id(TokenId id) const {
    // In id order: a binary search.
    const auto found = std::lower_bound(special_tokens_.begin(), special_tokens_.end(), id,
                                        [](const SpecialToken& token, TokenId wanted) { return token.id < wanted; });
    return found != special_tokens_.end() && found->id == id ? &*found : nullptr;
}

// --- encoding and decoding ---------------------------------------------------

EncodingTables BytePairEncoder::encoding_tables() const {
    // The encoder gives the model's ids itself, so no pass over its output
    // maps them.
    return EncodingTables{
        .ranks = ranks_,
        .single_token_pieces = single_token_pieces_,
        .rules = imported_ ? nullptr : &merges_,
        .whole_words = imported_ && imported_->given.whole_piece_first ? &imported_->whole_words : nullptr,
        .model_ids = token_ids_.empty() ? nullptr : token_ids_.data(),
        .first_stage = encodes_in_stages() ? &first_stage_.of(merges_, superwords_->after, vocabulary_) : nullptr,
    };
}

// Empty text, and text that already begins with a space, is encoded unchanged. When special tokens
// cut a text, each stretch between them comes here separately and gets a space of its own: "a<s>b"
// is encoded as " a", the id of <s>, and " b".
std::vector<TokenId> BytePairEncoder::encode_ordinary(std::string_view data, Cancellation& cancel) const {
    if (imported_ && imported_->given.add_prefix_space && !data.empty() && data.front() != ' ') {
        // ByteLevel's add_prefix_space: the text is encoded as if it began
        // with a space.
        std::string spaced;
        spaced.reserve(data.size() + 1);
        spaced += ' ';
        spaced += data;
        return encode_ordinary_as_is(spaced, cancel);
    }
    return encode_ordinary_as_is(data, cancel);
}

// The tables point into this model, so they are fetched for each call and the rules must not
// change while it runs. With a splitter the text is cut into words first; without one it is
// encoded as a single run.
std::vector<TokenId> BytePairEncoder::encode_ordinary_as_is(std::string_view data, Cancellation& cancel) const {
    const EncodingTables tables = encoding_tables();
    if (splitter_) return Tokfen::encode_words(data, *splitter_, tables, cancel);
    return encode_text(data, tables, cancel);
}

std::vector<TokenId> BytePairEncoder::encode(std::string_view data, Cancellation& cancel) const {
    return encode_ordinary(data, cancel);
}

// Encodes a stretch of a longer text, without adding a prefix space.
std::vector<TokenId> BytePairEncoder::encode_part(std::string_view data, Cancellation& cancel) const {
    // A split text's words are each looked up whole, part or not.
    if (splitter_) return encode_continued(data, cancel);
    EncodingTables tables = encoding_tables();
    // A stretch whose bytes happen to equal a token is not the whole text, so the lookup that
    // takes a whole text as one token must be off for it.
    tables.whole_words = nullptr;
    return encode_text(data, tables, cancel);
}

// Gives the length up to which a text might be one token as it stands; a longer text cannot be. It
// is 0 when that lookup does not apply to whole texts: the model splits its texts, was not
// imported, or does not try whole pieces first.
std::size_t BytePairEncoder::longest_text_taken_whole() const {
    if (splitter_ || !imported_ || !imported_->given.whole_piece_first) return 0;
    std::uint64_t longest = 0;
    for (std::size_t id = 0; id < vocabulary_.size(); ++id) {
        longest = std::max(longest, vocabulary_.length_of(static_cast<TokenId>(id)));
    }
    return static_cast<std::size_t>(longest);
}

// The words are taken as already cut: neither the splitter nor the prefix space is applied.
std::vector<TokenId> BytePairEncoder::encode_words(std::span<const std::string_view> words, Cancellation& cancel) const {
    return encode_each(words, encoding_tables(), cancel);
}

std::vector<TokenId> BytePairEncoder::encode_piece(std::string_view piece) const {
    return encode_text(piece, encoding_tables(), Cancellation::none());
}

// Turns a policy into the two sets that encode searches for; a set left null means there is
// nothing to look for. disallow_all takes the place of the explicit disallowed list, and it covers
// the special tokens that are not allowed, so together with allow_all it refuses nothing.
SpecialTokenChoice BytePairEncoder::special_token_choice(const SpecialTokenPolicy& policy,
                                                          Cancellation& cancel) const {
    SpecialTokenChoice choice;
    // Texts named as disallowed are refused wherever they occur, as tiktoken
    // refuses them: whether the model has them as special tokens or not, and
    // whether they are allowed too or not.
    if (!policy.disallow_all && !policy.disallowed.empty()) {
        if (std::any_of(policy.disallowed.begin(), policy.disallowed.end(),
                        [](const ByteString& text) { return text.empty(); })) {
            throw Error(ErrorKind::invalid_argument,
                        "the disallowed tokens hold the empty string, which every text holds; leave it out of them");
        }
        choice.disallowed = std::make_shared<const SpecialTokenSet>(std::span(policy.disallowed), cancel);
    }
    // The explicit disallowed texts are already in the choice at this point, so they are refused
    // even by a model without special tokens.
    if (special_tokens_.empty()) return choice;
    if (policy.allow_all) {
        choice.allowed = special_token_set(cancel);
        return choice;
    }
    // The model's tokens the allowed list names, found by their bytes.
    const std::shared_ptr<const SpecialTokenIds> ids = special_index_.ids(special_tokens_);
    std::unordered_set<TokenId> allowed;
    for (const ByteString& token : policy.allowed) {
        // An allowed text that is no special token of the model is passed over without an error.
        if (const auto it = ids->find(as_view(token)); it != ids->end()) allowed.insert(it->second);
    }
    if (allowed.empty()) {
        if (policy.disallow_all) choice.disallowed = special_token_set(cancel);
        return choice;
    }
    std::vector<std::string_view> allowed_tokens, disallowed_tokens;
    // With the special tokens A, B and C, B allowed and disallow_all set, the allowed set becomes
    // B and the disallowed set A and C. The views point into special_tokens_.
    for (const SpecialToken& special : special_tokens_) {
        if (allowed.contains(special.id)) {
            allowed_tokens.push_back(as_view(special.bytes));
        } else if (policy.disallow_all) {
            disallowed_tokens.push_back(as_view(special.bytes));
        }
    }
    // Every token, the set the model keeps; another, made here.
    const auto set_of = [&](const std::vector<std::string_view>& tokens) -> std::shared_ptr<const SpecialTokenSet> {
        if (tokens.empty()) return nullptr;
        if (tokens.size() == special_tokens_.size()) return special_token_set(cancel);
        return std::make_shared<const SpecialTokenSet>(std::span<const std::string_view>(tokens), cancel);
    };
    choice.allowed = set_of(allowed_tokens);
    if (policy.disallow_all) choice.disallowed = set_of(disallowed_tokens);
    return choice;
}

// The sets are built anew on each call; a caller with many texts can make the choice once and pass
// it to the overload below.
std::vector<TokenId> BytePairEncoder::encode(std::string_view data, const SpecialTokenPolicy& policy,
                                             Cancellation& cancel) const {
    return encode(data, special_token_choice(policy, cancel), cancel);
}

// Refuses or cuts, in that order: the whole text is searched for disallowed texts before any of it
// is encoded, so a refusal gives no partial result. Then the stretches between allowed special
// tokens are encoded as ordinary text and the tokens' ids are put between them.
std::vector<TokenId> BytePairEncoder::encode(std::string_view data, const SpecialTokenChoice& choice,
                                             Cancellation& cancel) const {
    if (choice.disallowed) {
        if (const auto found = choice.disallowed->find(data, 0, data.size(), cancel)) {
            const std::string_view token = data.substr(found->start, found->length);
            const ByteString bytes(token.begin(), token.end());
            // These checks choose the wording of the message; the text is refused whatever they
            // find.
            const bool special = special_index_.ids(special_tokens_)->contains(token);
            // The longest allowed token starting at the found text's start is
            // that text exactly when the text is allowed.
            const auto allowed_here = choice.allowed ? choice.allowed->find(token, 0, 1) : std::nullopt;
            const bool allowed = allowed_here && allowed_here->length == token.size();
            const std::string why =
                !special ? "; it is no special token of the model, but text named as disallowed is refused wherever "
                           "it occurs; leave it out of the disallowed tokens to encode it as ordinary text"
                : allowed
                    ? ", which is disallowed, and a disallowed token is refused even when allowed; leave it out of "
                      "the disallowed tokens to encode it as its id"
                    : ", which is disallowed; allow it to encode it as its id, or leave it out of the disallowed "
                      "tokens to encode it as ordinary text";
            throw Error(ErrorKind::invalid_argument, std::string("the text holds ") +
                                                         (special ? "the special token " : "the disallowed text ") +
                                                         shown_bytes(std::span(bytes.data(), bytes.size())) +
                                                         " at byte " + std::to_string(found->start) + why);
        }
    }
    if (!choice.allowed) return encode(data, cancel);
    const std::shared_ptr<const SpecialTokenIds> ids = special_index_.ids(special_tokens_);
    std::vector<TokenId> tokens;
    std::size_t at = 0;
    // `at` is where the last special token ended. In "hi<s>yo" the token is found at 2 with length
    // 3: "hi" is encoded, the id is pushed, `at` becomes 5, and the call after the search encodes
    // "yo". Neighbouring special tokens leave an empty stretch, which must not reach the encoder.
    const auto encode_stretch = [&](std::size_t end) {
        if (end == at) return;
        const std::vector<TokenId> stretch = encode_ordinary(data.substr(at, end - at), cancel);
        tokens.insert(tokens.end(), stretch.begin(), stretch.end());
    };
    choice.allowed->for_each_occurrence(
        data, 0, data.size(),
        [&](TokenOccurrence found) {
            encode_stretch(found.start);
            // The result of find is not tested, so the allowed set must hold special tokens of
            // this model, as special_token_choice makes it.
            tokens.push_back(ids->find(data.substr(found.start, found.length))->second);
            at = found.start + found.length;
        },
        cancel);
    encode_stretch(data.size());
    return tokens;
}

EncodedTexts BytePairEncoder::encode_texts(std::span<const std::string_view> texts, const SpecialTokenChoice* choice,
                                           Cancellation& cancel) const {
    // A choice with neither set has nothing to search for and may take the joint way.
    const bool special = choice != nullptr && (choice->allowed || choice->disallowed);
    if (!special && !adds_prefix_space()) return Tokfen::encode_texts(texts, splitter_.get(), encoding_tables(), cancel);
    // Special tokens cut each text first, and a prefix space makes a copy
    // of it: these take the way of one text.
    EncodedTexts encoded;
    encoded.ends.reserve(texts.size());
    for (const std::string_view text : texts) {
        const std::vector<TokenId> ids = special ? encode(text, *choice, cancel) : encode(text, cancel);
        encoded.ids.insert(encoded.ids.end(), ids.begin(), ids.end());
        encoded.end_text();
    }
    return encoded;
}

std::size_t BytePairEncoder::last_cut(std::string_view text) const { return Tokfen::last_cut(text, ranks_); }

// Takes token numbers of the vocabulary, not model ids; decode does the mapping first where the
// two differ.
ByteString BytePairEncoder::decode_tokens(std::span<const TokenId> tokens, Cancellation& cancel) const {
    // Sized once, then filled a stretch of ids at a time so that a stop is
    // answered in time however long the result.
    constexpr std::size_t ids_per_checkpoint = std::size_t{1} << 16;
    ByteString bytes;
    const std::size_t length = vocabulary_.output_length(tokens);
    try {
        // The buffer has copy_width bytes more than the output while write_bytes fills it; the
        // last resize takes them off again.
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

ByteString BytePairEncoder::decode(std::span<const TokenId> tokens, Cancellation& cancel) const {
    // With no special tokens and no id map, the ids can be handed to the vocabulary as they are,
    // which saves the second buffer.
    if (special_tokens_.empty() && token_ids_.empty()) return decode_tokens(tokens, cancel);
    // The model's ids back to tokens of the vocabulary, a stretch at a time
    // between special tokens.
    ByteString bytes;
    std::vector<TokenId> stretch;
    // Ordinary tokens are gathered and written together. The gathered ones must be written before
    // a special token's bytes are added, or the output would be out of order, and once more after
    // the last id.
    const auto flush = [&] {
        if (stretch.empty()) return;
        const ByteString part = decode_tokens(stretch, cancel);
        bytes.insert(bytes.end(), part.begin(), part.end());
        stretch.clear();
    };
    for (const TokenId id : tokens) {
        if (const SpecialToken* special = special_token_of_id(id)) {
            flush();
            bytes.insert(bytes.end(), special->bytes.begin(), special->bytes.end());
        } else if (const TokenId token = token_of_id(id); token >= 0) {
            stretch.push_back(token);
        }  // an id the model does not have adds nothing
    }
    flush();
    return bytes;
}

// --- saved models --------------------------------------------------------------

BytePairEncoder BytePairEncoder::from_rules(std::span<const TokenPair> rules, Cancellation& cancel) {
    BytePairEncoder encoder;
    encoder.reserve_rules(rules.size());
    for (const TokenPair& rule : rules) {
        if (encoder.merges_.size() % 4096 == 0) cancel.checkpoint();
        // Each rule is checked against the rules before it, so the check has to come right before
        // the rule is added and cannot be done for all rules beforehand.
        encoder.check_rule(rule);
        encoder.append_rule(rule);
    }
    return encoder;
}

// Refuses a rule that uses a token not made yet or makes one that is too long. Both sides are
// token numbers: rule 0 may name 0 to 255, and rule 1 also 256, the token of rule 0.
void BytePairEncoder::check_rule(TokenPair rule) const {
    if (!vocabulary_.contains(rule.left) || !vocabulary_.contains(rule.right)) {
        throw Error(ErrorKind::invalid_model,
                    "rule " + std::to_string(merges_.size()) + " refers to an id not defined before it");
    }
    if (!vocabulary_.can_merge(rule.left, rule.right)) {
        throw Error(ErrorKind::invalid_model,
                    "rule " + std::to_string(merges_.size()) + " makes a token of " +
                        std::to_string(vocabulary_.length_of(rule.left) + vocabulary_.length_of(rule.right)) +
                        " bytes, longer than the " + std::to_string(Vocabulary::max_token_length) +
                        " a token may hold");
    }
}

// The function returned holds a pointer to this encoder, and its entries view the vocabulary's
// bytes, so the encoder must outlive it and stay unchanged while it is in use.
std::function<TokenList::Entry(std::size_t)> BytePairEncoder::saved_tokens() const {
    // Every token was given whole, so each is flat.
    return [this](std::size_t token) {
        const std::string_view bytes = vocabulary_.flat_bytes_of(static_cast<TokenId>(token));
        return TokenList::Entry{{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                                id_of_token(static_cast<TokenId>(token))};
    };
}

ByteString BytePairEncoder::model_bytes() const {
    if (imported_) return write_imported_model(imported_settings(), vocabulary_.size(), saved_tokens());
    ModelContents model;
    model.rules.reserve(merges_.size());
    // new_id is left out because it follows from the rule's place in the list.
    for (const MergeRule& rule : merges_) model.rules.push_back({rule.left, rule.right});
    model.split_rule = split_rule_;
    model.superwords = superwords_;
    // Special tokens are saved with their ids, from which loading works out the model ids the
    // rules skip.
    for (const SpecialToken& special : special_tokens_) model.special_tokens.emplace_back(special.bytes, special.id);
    return write_model(model);
}

void BytePairEncoder::write_model_to(const ModelSink& sink) const {
    if (imported_) {
        write_imported_model(imported_settings(), vocabulary_.size(), saved_tokens(), sink);
    } else {
        sink(model_bytes());  // a learned model's rules are a few bytes each
    }
}

namespace {

// The refusal of a model, now naming where it came from; any other error
// passes on as it is.
[[noreturn]] void name_the_source(const Error& error, const std::string& source) {
    if (error.kind() != ErrorKind::invalid_model || !error.path().empty()) throw error;
    throw Error(ErrorKind::invalid_model, error.detail(), source);
}

}  // namespace

// Rebuilds a model in one of three ways: an imported one from its vocabulary, one without special
// tokens straight from its rules, and any other by adding rules and special tokens in id order.
// `source` is named in the error when the bytes are refused.
BytePairEncoder BytePairEncoder::from_model_bytes(std::span<const std::uint8_t> bytes, const std::string& source,
                                                  Cancellation& cancel) {
    try {
        ModelContents model = read_model_contents(bytes);
        if (model.imported) {
            try {
                return from_imported(std::move(*model.imported), cancel);
            } catch (const Error& error) {
                // A bad vocabulary inside a model file is reported as a bad model. The new error
                // leaves through the outer handler, which passes it on unchanged once it carries a
                // path.
                if (error.kind() != ErrorKind::invalid_vocabulary) throw;
                throw Error(ErrorKind::invalid_model, error.detail(), source);
            }
        }
        // The rules take the ids the special tokens leave: they are added
        // in id order, each special token as its id comes.
        BytePairEncoder encoder;
        // This has to come before any rule or special token is added, since use_split_rule refuses
        // a different rule after that.
        encoder.use_split_rule(model.split_rule);
        if (model.superwords) {
            encoder.superwords_ = model.superwords;
            // The superwords' own split rule replaces the splitter just made, while split_rule_
            // keeps the model's rule.
            encoder.splitter_ = std::make_shared<const TextSplitter>(model.superwords->split_rule());
        }
        if (model.special_tokens.empty()) {
            BytePairEncoder built = from_rules(model.rules, cancel);
            // from_rules starts from an empty encoder, so the split settings prepared above are
            // carried over to its result.
            built.split_rule_ = encoder.split_rule_;
            built.superwords_ = encoder.superwords_;
            built.splitter_ = encoder.splitter_;
            return built;
        }
        encoder.reserve_rules(model.rules.size());
        std::size_t next_special = 0;
        // Adds the special tokens whose id is next. With one special token at 257, rule 0 takes id
        // 256; before rule 1 vocab_size() is 257, the special token goes in, and rule 1 takes 258.
        // It loops because special tokens may have neighbouring ids.
        const auto add_specials_due = [&] {
            while (next_special < model.special_tokens.size() &&
                   model.special_tokens[next_special].second == static_cast<TokenId>(encoder.vocab_size())) {
                const ByteString& token = model.special_tokens[next_special].first;
                if (encoder.learned_token_of(token)) {
                    throw Error(ErrorKind::invalid_model, "special token " + std::to_string(next_special) +
                                                              " has the bytes of a learned token");
                }
                encoder.special_tokens_.push_back({token, model.special_tokens[next_special].second});
                ++next_special;
            }
        };
        for (std::size_t k = 0; k < model.rules.size(); ++k) {
            add_specials_due();
            if (k % 4096 == 0) cancel.checkpoint();
            encoder.check_rule(model.rules[k]);
            encoder.append_rule(model.rules[k]);
        }
        // Special tokens whose ids follow the last rule are still waiting here.
        add_specials_due();
        return encoder;
    } catch (const Error& error) {
        name_the_source(error, source);
    }
}

void BytePairEncoder::save(const std::string& path) const {
    AtomicFile file(path);
    write_model_to([&](std::span<const std::uint8_t> part) { file.write(part); });
    // Reached only when every part was written; an error on the way leaves by exception, without
    // the commit.
    file.commit();
}

BytePairEncoder BytePairEncoder::from_file(const std::string& path, Cancellation& cancel) {
    ByteString bytes;
    try {
        // Reading is wrapped by itself because from_model_bytes, given the path, names the source
        // of its own errors.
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
