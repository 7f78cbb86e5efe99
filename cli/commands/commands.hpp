#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tokenizer/types.hpp"

namespace Tokfen::cli {

struct TrainOptions {
    std::vector<std::string> corpora;
    std::int32_t merges = 0;
    std::optional<std::uint64_t> vocab_size;  // instead of merges: the ids to end with
    std::string output;
    bool verbose = false;
    std::string progress = "auto";
    std::string word_rule = "delimiters";
    std::optional<std::string> pattern;      // instead of word_rule
    std::vector<std::string> special_tokens;  // cut out of the corpora, added to the model
    std::int64_t min_frequency = 1;           // stop once the best pair occurs fewer times
    std::int64_t max_token_length = 0;        // the longest token learned, in bytes; 0: no limit
    std::optional<std::int64_t> superwords_after;  // the rule the second stage starts at
    std::optional<std::string> superword_pattern;  // the second stage's pattern; none: the default
};

struct EncodeOptions {
    std::string model;
    std::vector<std::string> inputs;  // none: standard input
    std::string output;               // none: standard output
    std::string format = "text";
    unsigned threads = 0;
    std::vector<std::string> allowed_special;  // special tokens encoded as their ids; "all": every one
};

struct DecodeOptions {
    std::string model;
    std::string input = "-";
    std::string output;
    std::string format = "text";
};

struct ExportOptions {
    std::string model;
    std::string format;
    std::string output;
};

struct ImportOptions {
    std::string tiktoken;                     // a rank file, or
    std::string hf;                           // a tokenizer.json (or its folder, or a cached repository), or
    std::string name;                         // a named encoding (o200k_base, ...)
    std::vector<std::string> data;            // rank files or folders looked in first, for a name
    std::string word_rule;                    // how a rank file's texts are cut, or
    std::optional<std::string> pattern;       // a split pattern of the caller's
    std::vector<std::string> special_tokens;  // TEXT=ID, for a rank file
    std::string output;
};

// A --special-token argument of import, TEXT=ID: the text and the id, or
// nothing when it is not one.
std::optional<std::pair<std::string, TokenId>> special_token_argument(const std::string& argument);

// Each runs one subcommand; failures throw (CommandError, Tokfen::Error, ...),
// and main turns them into a message and an exit status.
void run_train(const TrainOptions& options);
void run_encode(const EncodeOptions& options);
void run_decode(const DecodeOptions& options);
void run_info(const std::string& model);
void run_export(const ExportOptions& options);
void run_import(const ImportOptions& options);

}  // namespace Tokfen::cli
