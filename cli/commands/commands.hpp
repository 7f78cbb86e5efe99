#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tokfen::cli {

struct TrainOptions {
    std::vector<std::string> corpora;
    std::int32_t merges = 0;
    std::string output;
    bool verbose = false;
    std::string progress = "auto";
    std::string word_rule = "delimiters";
    std::optional<std::string> pattern;      // instead of word_rule
    std::vector<std::string> special_tokens;  // cut out of the corpora, added to the model
    std::int64_t min_frequency = 1;           // stop once the best pair occurs fewer times
    std::int64_t max_token_length = 0;        // the longest token learned, in bytes; 0: no limit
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

// Each runs one subcommand; failures throw (CommandError, Tokfen::Error, ...),
// and main turns them into a message and an exit status.
void run_train(const TrainOptions& options);
void run_encode(const EncodeOptions& options);
void run_decode(const DecodeOptions& options);
void run_info(const std::string& model);
void run_export(const ExportOptions& options);

}  // namespace Tokfen::cli
