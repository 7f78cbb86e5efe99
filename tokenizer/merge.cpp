#include "tokenizer/merge.hpp"

namespace Tokfen {

std::vector<TokenId> text_to_tokens(std::string_view bytes) {
    std::vector<TokenId> tokens(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        tokens[i] = static_cast<unsigned char>(bytes[i]);
    }
    return tokens;
}

void apply_merge(std::vector<TokenId>& tokens, TokenPair pair, TokenId new_id) {
    const std::size_t n = tokens.size();
    std::size_t write = 0;
    // The write position never passes the read position, so the rewrite
    // compacts in place without a second buffer.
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
    for (TrainingWord& word : words) {
        apply_merge(word.tokens, pair, new_id);
    }
}

}  // namespace Tokfen
