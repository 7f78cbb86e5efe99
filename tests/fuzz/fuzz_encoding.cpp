// Encoding any text after training on any corpus gives the literal replay's
// tokens, and decoding them gives the text back.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "tests/oracle/literal_bpe.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/words/word_splitter.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cerr.setstate(std::ios::badbit);  // the notice when pairs run out is noise here
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = input.size() / 2;
    const std::string_view corpus = input.substr(0, cut);
    // Repeating the text reaches the long-piece path as well as the short one.
    std::string text;
    for (int k = 0; k <= data[0] % 8; ++k) text.append(input.substr(cut));

    Tokfen::WordCounts counts;
    Tokfen::WordSplitter splitter(counts);
    splitter.feed(corpus);
    splitter.finish();
    Tokfen::BytePairEncoder fast;
    Tokfen::literal::Model model;
    fast.train(counts, 200, false);
    Tokfen::literal::train(model, counts, 200);

    const std::vector<Tokfen::TokenId> tokens = fast.encode(text);
    if (tokens != Tokfen::literal::encode(model, text)) std::abort();
    const Tokfen::ByteString bytes = fast.decode(tokens);
    if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) != text) std::abort();
    return 0;
}
