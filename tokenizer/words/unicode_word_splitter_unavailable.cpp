// Stands in for the Unicode word rule in a build without utf8proc.
#include <stdexcept>

#include "tokenizer/words/unicode_word_splitter.hpp"
#include "tokenizer/error.hpp"

namespace Tokfen {

namespace {

[[noreturn]] void unavailable() {
    throw Error(ErrorKind::unavailable, "this build of Tokfen has no Unicode word rule (it was built without utf8proc)");
}

}  // namespace

void UnicodeWordSplitter::feed(std::string_view) { unavailable(); }
void UnicodeWordSplitter::finish() { unavailable(); }
std::size_t UnicodeWordSplitter::count_words(std::string_view, bool) { unavailable(); }

std::size_t split_unicode_words(std::string_view, std::size_t, std::vector<std::size_t>&, std::size_t, bool) {
    unavailable();
}

bool unicode_words_available() { return false; }

}  // namespace Tokfen
