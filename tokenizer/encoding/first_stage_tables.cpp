#include "tokenizer/encoding/first_stage_tables.hpp"

#include <string_view>

#include "tokenizer/encoding/piece_encoder.hpp"

namespace Tokfen {

std::shared_ptr<const FirstStageTables> build_first_stage_tables(const std::vector<MergeRule>& merges,
                                                                 std::size_t rule_count,
                                                                 const Vocabulary& vocabulary) {
    auto tables = std::make_shared<FirstStageTables>();
    tables->rule_count = rule_count;
    tables->ranks.reserve(rule_count);
    // As the model's own tables are built rule by rule (append_rule): a
    // token whose bytes encode to it alone once its rule is in does so under
    // every later rule too, since none of them acts inside one token.
    for (std::size_t k = 0; k < rule_count; ++k) {
        const MergeRule& rule = merges[k];
        tables->ranks.add(rule, static_cast<std::int32_t>(k), vocabulary);
        if (vocabulary.length_of(rule.new_id) > SingleTokenPieces::longest) continue;
        const std::string_view bytes = vocabulary.flat_bytes_of(rule.new_id);
        TokenId encoded[SingleTokenPieces::longest];
        if (encode_short_piece(bytes, tables->ranks, encoded) == 1 && encoded[0] == rule.new_id) {
            tables->single_token_pieces.add(bytes, rule.new_id);
        }
    }
    tables->model_rule_count = merges.size();
    tables->second_stage_left.assign(vocabulary.size(), false);
    tables->second_stage_right.assign(vocabulary.size(), false);
    for (std::size_t k = rule_count; k < merges.size(); ++k) {
        tables->second_stage_left[static_cast<std::size_t>(merges[k].left)] = true;
        tables->second_stage_right[static_cast<std::size_t>(merges[k].right)] = true;
    }
    return tables;
}

}  // namespace Tokfen
