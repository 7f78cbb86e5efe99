// Training on any corpus learns exactly the rules of the literal algorithm,
// also when a second call continues from the first.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "tests/oracle/literal_bpe.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace {

Tokfen::WordCounts split(std::string_view text) {
    Tokfen::WordCounts counts;
    Tokfen::WordSplitter splitter(counts);
    splitter.feed(text);
    splitter.finish();
    return counts;
}

void expect_same_rules(Tokfen::BytePairEncoder& fast, Tokfen::literal::Model& model, std::string_view text,
                       std::int32_t cycles) {
    const Tokfen::WordCounts counts = split(text);
    fast.train(counts, cycles, false);
    Tokfen::literal::train(model, counts, cycles);
    if (fast.merges() != model.merges) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cerr.setstate(std::ios::badbit);  // the notice when pairs run out is noise here
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::int32_t first_cycles = data[0];
    const std::int32_t second_cycles = data[1] % 32;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t cut = text.size() * 3 / 4;

    Tokfen::BytePairEncoder fast;
    Tokfen::literal::Model model;
    expect_same_rules(fast, model, text.substr(0, cut), first_cycles);
    expect_same_rules(fast, model, text.substr(cut), second_cycles);
    return 0;
}
