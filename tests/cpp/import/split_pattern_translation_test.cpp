// Split patterns of tokenizer.json files, written for Oniguruma, rewritten
// for PCRE2 so that they cut texts into the pieces tokenizers' Split
// (Isolated) makes; what cannot be rewritten surely is refused. The pieces
// expected below are what tokenizers' pre_tokenize_str gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cpp/support/available_rules.hpp"
#include "tokenizer/error.hpp"
#include "tokenizer/import/split_pattern_translation.hpp"
#include "tokenizer/splitting/text_splitter.hpp"

namespace Tokfen {
namespace {

// The rewritten pattern without the alternative that keeps unmatched
// stretches whole.
std::string rewritten(const std::string& pattern) {
    const std::string whole = pcre2_split_regex(pattern, "tokenizer.json");
    const std::string tail = ")|[\\s\\S](?:(?!(?1))[\\s\\S])*";
    EXPECT_EQ(whole.front(), '(');
    EXPECT_EQ(whole.substr(whole.size() - tail.size()), tail);
    return whole.substr(1, whole.size() - 1 - tail.size());
}

TEST(SplitPatternTranslation, WritesOnigurumaTermsAsPcre2s) {
    const std::vector<std::pair<std::string, std::string>> cases{
        // What both read alike is left as it is.
        {R"((?i:'s|'t)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?\d+(?!\S)|\p{^L})",
         R"((?i:'s|'t)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?\d+(?![^\t-\r\x{85}\p{Z}])|\p{^L})"},
        {R"(\.\x41\x{1F600}[\]a-z]\A\z\Z(?=a)(?<!b)(?>c)*+)", R"(\.\x41\x{1F600}[\]a-z]\A\z\Z(?=a)(?<!b)(?>c)*+)"},
        {R"([]a])", R"([\]a])"},
        // Anchors are a line's to Oniguruma.
        {R"(^a|b$)", R"((?m:^)a|b(?m:$))"},
        {R"([$^])", R"([$^])"},
        // Its \s, \w and \b, its m option, \h, \v, \u and {,n}.
        {R"(\s+\S)", R"([\t-\r\x{85}\p{Z}]+[^\t-\r\x{85}\p{Z}])"},
        {R"([^\s\p{L}])", R"([^\t-\r\x{85}\p{Z}\p{L}])"},
        {R"(\w\W)", R"([\p{L}\p{M}\p{N}\p{Pc}][^\p{L}\p{M}\p{N}\p{Pc}])"},
        {R"(\bx)", R"((?:(?<=[\p{L}\p{M}\p{N}\p{Pc}])(?![\p{L}\p{M}\p{N}\p{Pc}])|(?<![\p{L}\p{M}\p{N}\p{Pc}])(?=[\p{L}\p{M}\p{N}\p{Pc}]))x)"},
        {R"((?m:.)(?i-m).)", R"((?s:.)(?i-s).)"},
        {R"(\h[\h]\H)", R"([0-9a-fA-F][0-9a-fA-F][^0-9a-fA-F])"},
        {R"(\v\u00e9)", R"(\x{0B}\x{00e9})"},
        {R"(a{,2}b{2,}c{1}d{x)", R"(a{0,2}b{2,}c{1}d\{x)"},
        // Named groups are groups; comments go.
        {R"((?<word>\p{L}+)(?'n'x)(?#note)y)", R"((?:\p{L}+)(?:x)y)"},
        // A backslash in a comment escapes the next character, so the
        // parenthesis after it does not end the comment.
        {R"(a(?#x\)b)c)", R"(ac)"},
        {R"(a(?#\\)b)", R"(ab)"},
    };
    for (const auto& [pattern, expected] : cases) EXPECT_EQ(rewritten(pattern), expected) << pattern;
}

TEST(SplitPatternTranslation, RefusesWhatItCannotRewriteSurely) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "the Split pattern is empty"},
        {R"((a)\1)", "uses a back-reference or octal escape (\\1) (at offset 3)"},
        {R"((?<n>a)\k<n>)", "uses a back-reference or subroutine call (\\k)"},
        {R"(\g<1>)", "uses a back-reference or subroutine call (\\g)"},
        {R"(\K)", "uses the escape \\K (at offset 0)"},
        // Searches start again after each unmatched stretch here, only after
        // matches in tokenizers: \G would be met at other places.
        {R"(\Gab|.)", "uses \\G (at offset 0)"},
        {R"(a(?#\))", "uses a comment without its closing parenthesis (at offset 1)"},
        {R"(\Qa.\E)", "uses the escape \\Q"},
        {R"([\w'])", "uses the escape \\w in a character class (at offset 1)"},
        {R"([^\S\n])", "uses the escape \\S in a character class"},
        {R"([\H])", "uses the escape \\H in a character class"},
        {R"([\z])", "uses the escape \\z in a character class"},
        {R"([a-z&&[^aeiou]])", "uses a class intersection (&&) (at offset 4)"},
        {R"([a[bc]])", "uses a class or POSIX bracket inside a character class (at offset 2)"},
        {R"([[:alpha:]])", "uses a class or POSIX bracket inside a character class"},
        {R"([abc)", "uses a character class without its closing bracket (at offset 0)"},
        {R"(a{1,2}+)", "uses an interval followed by +"},
        {R"((?x) a)", "uses the group (?x"},
        {R"((?P<n>a))", "uses the group (?P"},
        {R"((?~abc))", "uses the group (?~"},
        {R"((?i)ss)", "uses letters that one character folds into (ss, st, ff, fi or fl) with (?i) (at offset 4)"},
        {R"(st(?i:a))", "letters that one character folds into"},
        {R"((?i:\p{L}+)|é)", "uses a character past ASCII with (?i)"},
        {R"(\u12)", "uses \\u without four hex digits"},
        {R"(a\)", "uses a backslash at its end"},
        {R"(\p{L)", "uses a property without its closing brace"},
    };
    for (const auto& [pattern, expected] : cases) {
        try {
            pcre2_split_regex(pattern, "tokenizer.json");
            ADD_FAILURE() << pattern << " was rewritten";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::invalid_vocabulary);
            EXPECT_EQ(error.message().rfind("cannot import tokenizer.json: ", 0), 0u) << error.message();
            EXPECT_NE(error.message().find(expected), std::string::npos) << pattern << " -> " << error.message();
        }
    }
    // Without (?i), letters in a row are letters.
    EXPECT_NO_THROW(pcre2_split_regex("ss|(?-i)ff", "tokenizer.json"));
}

TEST(SplitPatternTranslation, StringIsMatchedLiterally) {
    EXPECT_EQ(pcre2_split_string("a.b c", "t"), R"((a\.b\ c)|[\s\S](?:(?!(?1))[\s\S])*)");
    EXPECT_EQ(pcre2_split_string("\n\x7f(é", "t"), R"((\x{0A}\x{7F}\(é)|[\s\S](?:(?!(?1))[\s\S])*)");
    EXPECT_THROW(pcre2_split_string("", "t"), Error);
}

std::vector<std::string> pieces(const std::string& pattern, std::string_view text) {
    const TextSplitter splitter(SplitRule{WordRule::pattern, pattern});
    std::vector<std::string> found;
    auto add = [&](std::string_view piece) { found.emplace_back(piece); };
    splitter.for_each_piece(text, add);
    return found;
}

using Pieces = std::vector<std::string>;

TEST(SplitPatternTranslation, CutsTextsAsSplitDoes) {
    if (!rule_available(WordRule::pattern)) GTEST_SKIP() << "built without PCRE2";
    const auto regex = [](const std::string& pattern) { return pcre2_split_regex(pattern, "t"); };
    // Stretches no match covers stay whole.
    EXPECT_EQ(pieces(regex(R"(\d+)"), "ab 12cd3"), (Pieces{"ab ", "12", "cd", "3"}));
    EXPECT_EQ(pieces(pcre2_split_string(" ", "t"), "hello big  world"),
              (Pieces{"hello", " ", "big", " ", " ", "world"}));
    EXPECT_EQ(pieces(pcre2_split_string("a.", "t"), "xa.ya-a."), (Pieces{"x", "a.", "ya-", "a."}));
    // Line anchors, marks and numbers as word characters, U+180E as no space.
    EXPECT_EQ(pieces(regex("a$"), "xa\nb a"), (Pieces{"x", "a", "\nb ", "a"}));
    EXPECT_EQ(pieces(regex("^b"), "xa\nb a"), (Pieces{"xa\n", "b", " a"}));
    EXPECT_EQ(pieces(regex(R"(\w+)"), "-e\xcc\x81\xc2\xb2_-"), (Pieces{"-", "e\xcc\x81\xc2\xb2_", "-"}));
    EXPECT_EQ(pieces(regex(R"(\s)"), "a\xe1\xa0\x8e" "b\xc2\x85" "c"), (Pieces{"a\xe1\xa0\x8e" "b", "\xc2\x85", "c"}));
    EXPECT_EQ(pieces(regex(R"((?m:.)+)"), "a\nb"), (Pieces{"a\nb"}));
    // After an empty match, the stretch up to the next match is one piece.
    EXPECT_EQ(pieces(regex(R"(\b)"), "hi there, you"), (Pieces{"hi", " ", "there", ", ", "you"}));
    EXPECT_EQ(pieces(regex(R"(\d+|$)"), "ab1\ncd\n2"), (Pieces{"ab", "1", "\ncd", "\n", "2"}));
    // Llama 3's pattern, where every character is matched.
    const std::string llama3 =
        R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";
    EXPECT_EQ(pieces(regex(llama3), "I'LL pay 12345 for   it!\n\n ok"),
              (Pieces{"I", "'LL", " pay", " ", "123", "45", " for", "  ", " it", "!\n\n", " ok"}));
}

}  // namespace
}  // namespace Tokfen
