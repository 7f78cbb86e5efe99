/*
 * Splits a text into counted words, then learns or replays merge rules by rescanning everything at
 * each step, with no index kept between steps. Training first replays the rules the model already
 * holds over each counted word, then repeats one cycle: total the adjacent pairs, choose one,
 * rewrite the words with it, and record the rule and its bytes. What passes from one training call
 * to the next is the model, whose rule list and vocabulary grow together, so a later call
 * continues where the earlier one stopped.
 */
#include "tests/oracle/literal_bpe.hpp"

#include "tokenizer/encoding/text_to_tokens.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen::literal {

void apply_merge(std::vector<TokenId>& tokens, TokenPair pair, TokenId new_id) {
    const std::size_t n = tokens.size();
    std::size_t write = 0;
    // Reading never falls behind writing, so one vector serves both. With the pair (a, a) and new
    // id X, the tokens a a a become X a: a match moves read by two and write by one.
    for (std::size_t read = 0; read < n; ++write) {
        if (read + 1 < n && tokens[read] == pair.left && tokens[read + 1] == pair.right) {
            tokens[write] = new_id;
            read += 2;
        } else {
            tokens[write] = tokens[read];
            read += 1;
        }
    }
    tokens.resize(write);
}

void apply_merge(std::vector<TrainingWord>& words, TokenPair pair, TokenId new_id) {
    for (TrainingWord& word : words) apply_merge(word.tokens, pair, new_id);
}

WordCounts split_words(std::string_view text) {
    WordCounts counts;
    auto byte_at = [&](std::size_t i) -> std::uint8_t {
        return i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;  // the end reads as NUL
    };
    // substr throws for a start past the end, hence the clamp. A length of 0 passes an empty word
    // on, as between two neighbouring multi-byte characters; train skips empty entries.
    auto count = [&](std::size_t start, std::size_t length) {
        counts.add(text.substr(std::min(start, text.size()), length));
    };
    std::size_t start = 0;
    std::size_t length = 0;
    // For "a b" the space ends "a" and opens the pending word " b". At the end of the text the NUL
    // read there counts " b" and moves start to text.size(), which ends the loop.
    while (start < text.size()) {
        const std::size_t i = start + length;
        const std::uint8_t c = byte_at(i);
        const int n = utf8_sequence_length(c);
        if (n >= 2) {
            count(start, length);
            count(i, static_cast<std::size_t>(n));  // substr keeps what the text has
            start = i + static_cast<std::size_t>(n);
            length = 0;
        } else if (c == ' ' || c == 0) {
            count(start, length);
            start = i;
            length = 1;
        } else if (is_word_delimiter(c)) {
            count(start, length);
            std::size_t p = i;
            while (is_word_delimiter(byte_at(p))) {
                count(p, 1);
                ++p;
            }
            start = p;
            // The byte after the run joins the pending word without being looked at.
            length = 1;
        } else {
            ++length;
        }
    }
    return counts;
}

TokenPair most_frequent_pair(const std::vector<TrainingWord>& words) {
    return most_frequent_pair(words, [](TokenPair) { return true; }).pair;
}

PairChoice most_frequent_pair(const std::vector<TrainingWord>& words,
                              const std::function<bool(TokenPair)>& admits) {
    struct Hash {
        std::size_t operator()(TokenPair pair) const {
            return static_cast<std::size_t>(pair.left) * 997u + static_cast<std::size_t>(pair.right);
        }
    };
    std::unordered_map<TokenPair, std::int64_t, Hash> totals;
    std::int64_t best_total = 0;
    TokenPair best = no_pair;
    for (const TrainingWord& word : words) {
        for (std::size_t j = 0; j + 1 < word.tokens.size(); ++j) {
            const TokenPair pair{word.tokens[j], word.tokens[j + 1]};
            if (!admits(pair)) continue;
            const std::int64_t total = (totals[pair] += word.count);
            // Strictly greater, so a later pair that merely equals the best total does not replace
            // it: with (a, b) at 2 first and (c, d) reaching 2 afterwards, (a, b) stays.
            if (total > best_total) {
                best_total = total;
                best = pair;
            }
        }
    }
    return {best, best_total};
}

Model::Model() {
    for (int value = 0; value < 256; ++value) vocab[value] = ByteString{static_cast<std::uint8_t>(value)};
}

std::vector<TokenId> encode(const Model& model, std::string_view text) {
    std::vector<TokenId> tokens = text_to_tokens(text);
    // Order matters: a rule may name ids that earlier rules create.
    for (const MergeRule& rule : model.merges) apply_merge(tokens, {rule.left, rule.right}, rule.new_id);
    return tokens;
}

TrainingResult train(Model& model, const WordCounts& counts, std::int32_t cycles,
                     const TrainingControls& controls) {
    TrainingResult result;
    for (const WordCount& entry : counts.entries()) {
        if (!entry.word.empty()) result.words.push_back({encode(model, entry.word), entry.count});
    }
    const auto admits = [&](TokenPair pair) {
        return !controls.max_token_length ||
               model.vocab.at(pair.left).size() + model.vocab.at(pair.right).size() <= *controls.max_token_length;
    };
    for (std::int32_t cycle = 0; cycle < cycles; ++cycle) {
        const PairChoice choice = most_frequent_pair(result.words, admits);
        const TokenPair pair = choice.pair;
        if (pair == no_pair) {
            result.exhausted = true;
            // Recounting without the length limit tells a corpus with no pairs left from one whose
            // remaining pairs are all too long.
            result.only_longer_pairs_left = most_frequent_pair(result.words) != no_pair;
            break;
        }
        if (choice.total < controls.min_frequency) {
            result.below_min_frequency = true;
            break;
        }
        // Taken before the rule is pushed: the first rule makes 256, the next 257.
        const auto new_id = static_cast<TokenId>(256 + model.merges.size());
        apply_merge(result.words, pair, new_id);
        model.merges.push_back({pair.left, pair.right, new_id});
        ByteString bytes = model.vocab.at(pair.left);
        const ByteString& right = model.vocab.at(pair.right);
        bytes.insert(bytes.end(), right.begin(), right.end());
        model.vocab[new_id] = std::move(bytes);
        ++result.learned;
    }
    return result;
}

}  // namespace Tokfen::literal
