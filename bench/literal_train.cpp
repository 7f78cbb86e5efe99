// Trains with the literal algorithm of tests/oracle (every cycle recounts
// every pair of every distinct word) and reports how long it took.
//
// Usage: literal_train CORPUS CYCLES [RULES_OUT]
// Prints one JSON object to standard output:
//   {"seconds": <split + train>, "split_seconds": ..., "learned": N, "exhausted": bool,
//    "words": <distinct words>, "peak_rss_mb": <this process's VmHWM>}
// With RULES_OUT, writes the learned rules there, one "new_id left right" per line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/oracle/literal_bpe.hpp"

namespace {

// This process's peak resident set size (VmHWM of /proc/self/status) in MB.
double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: " << argv[0] << " CORPUS CYCLES [RULES_OUT]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto cycles = static_cast<std::int32_t>(std::strtol(argv[2], nullptr, 10));

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const Tokfen::WordCounts counts = Tokfen::literal::split_words(text);
    const auto split_done = Clock::now();
    Tokfen::literal::Model model;
    const Tokfen::literal::TrainingResult result = Tokfen::literal::train(model, counts, cycles);
    const auto done = Clock::now();

    if (argc == 4) {
        std::ofstream out(argv[3]);
        for (const Tokfen::MergeRule& rule : model.merges) {
            out << rule.new_id << ' ' << rule.left << ' ' << rule.right << '\n';
        }
    }
    const std::chrono::duration<double> total = done - start;
    const std::chrono::duration<double> split = split_done - start;
    std::printf("{\"seconds\": %.6f, \"split_seconds\": %.6f, \"learned\": %d, \"exhausted\": %s, \"words\": %zu, \"peak_rss_mb\": %.1f}\n",
                total.count(), split.count(), result.learned, result.exhausted ? "true" : "false",
                counts.size(), peak_rss_mb());
    return 0;
}
