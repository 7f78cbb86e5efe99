/*
 * Turns a model into one byte string that can check itself, and back: a 24-byte header, a body
 * laid out by the header's version number, and a CRC-32 of everything before it. Writing picks the
 * version from what the model holds; imported vocabularies are measured first and then streamed to
 * a sink, because the header states the body's length ahead of the body. Reading settles magic,
 * version, length and checksum before BodyReader decodes a single field. BodyReader is one cursor
 * moving forward, so its methods must be called in the order in which the writing functions append
 * their fields; a change to one side needs the same change on the other.
 */
#include "tokenizer/model/model_format.hpp"
#include "tokenizer/error.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>
#include <zlib.h>

namespace Tokfen {

namespace {

// A copy that turns the final newline into a carriage return and newline no longer matches, so
// such damage is refused at the magic already.
constexpr std::array<std::uint8_t, 8> magic{0x89, 'T', 'O', 'K', 'F', 'E', 'N', '\n'};
// Magic at 0 to 7, version at 8 to 11, count at 12 to 15, body length at 16 to 23, all numbers
// little-endian. The count is of tokens in version 3 and of rules in the other versions.
constexpr std::size_t header_size = 24;
constexpr std::size_t checksum_size = 4;
static_assert(header_size + checksum_size == smallest_model_size);
// Ids are signed 32-bit and the first 256 are the bytes.
constexpr std::uint64_t max_rules = std::uint64_t{std::numeric_limits<TokenId>::max()} + 1 - 256;

// Shifts make the result independent of the machine's byte order: 0x0102 in four bytes is 02 01 00
// 00. Bits above the given number of bytes are dropped silently, so the value must fit.
void put_little_endian(ByteString& out, std::uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// The range is not checked here: the caller must know that `at + count` bytes are there. Each byte
// is widened to 64 bits before the shift, since the eighth one moves by 56 places.
std::uint64_t get_little_endian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int k = 0; k < count; ++k) value |= std::uint64_t{bytes[at + k]} << (8 * k);
    return value;
}

// Seven bits to a byte, lowest first, the top bit set on every byte but the last: 300 becomes AC
// 02. The last byte is zero only for the value 0, which is the form BodyReader::varint insists on.
void put_varint(ByteString& out, std::uint32_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// The checksum of one part is the starting value for the next, so the split does not show in the
// result, and ModelStream gets the same number from parts of other sizes.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes lengths as uInt: feed large inputs in parts.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t part = std::min<std::size_t>(bytes.size() - at, 1u << 30);
        crc = crc32(crc, bytes.data() + at, static_cast<uInt>(part));
        at += part;
    }
    return static_cast<std::uint32_t>(crc);
}

[[noreturn]] void refuse(const std::string& why) { throw Error(ErrorKind::invalid_model, why); }

// Reads the body: exactly `count` rules, then for version 2 the split rule
// and the special tokens, filling all of `section`.
class BodyReader {
public:
    // The section is viewed, not copied: the model's bytes must outlive the reader.
    explicit BodyReader(std::span<const std::uint8_t> section) : section_(section) {}

    std::vector<TokenPair> rules(std::uint32_t count) {
        std::vector<TokenPair> rules;
        // The caller has already compared the count with the body's size, so a damaged count
        // cannot ask for more room than the body could justify.
        rules.reserve(count);
        for (std::uint32_t k = 0; k < count; ++k) {
            // Rule k defines id 256 + k and may build only on lower ids: rule 0 on 0 to 255, rule
            // 1 on 0 to 256 as well. That keeps rules free of cycles, and with the limit on the
            // count it makes the casts to TokenId below lossless.
            const std::uint64_t defined = 256 + std::uint64_t{k};  // ids defined before rule k
            // Declarators are initialised in order, so the left id is read first. As two arguments
            // of one function call the order would be unspecified.
            const std::uint32_t left = id(k), right = id(k);
            for (const std::uint32_t used : {left, right}) {
                if (used >= defined) {
                    refuse(fmt::format("rule {} refers to id {}, which is not defined before it (ids below {} are)",
                                       k, used, defined));
                }
            }
            rules.push_back({static_cast<TokenId>(left), static_cast<TokenId>(right)});
        }
        return rules;
    }

    SplitRule split_rule() {
        in_rules_ = false;
        if (at_ == section_.size()) refuse("the body ends before the word rule");
        const std::uint8_t number = section_[at_++];
        // The comparison takes `pattern` to be the highest known value, and it comes before the
        // cast so that no unknown number becomes a WordRule.
        if (number > static_cast<std::uint8_t>(WordRule::pattern)) refuse(fmt::format("word rule {} is unknown", number));
        SplitRule rule{static_cast<WordRule>(number), {}};
        // Only the pattern rule is followed by a length and a string; for the other rules
        // put_split_rule writes the single byte and nothing more.
        if (rule.rule == WordRule::pattern) rule.pattern = as_string(bytes(number_of("the pattern's length")));
        return rule;
    }

    std::vector<std::pair<ByteString, TokenId>> special_tokens(std::uint64_t rule_count) {
        const std::uint32_t count = number_of("the number of special tokens");
        // Rules and special tokens together number the ids from 256 without a gap in the total: 10
        // rules and 2 special tokens give a size of 268, so special ids lie in 256 to 267. The sum
        // is made in 64 bits and cannot wrap.
        const std::uint64_t vocab_size = 256 + rule_count + count;
        if (vocab_size > std::uint64_t{std::numeric_limits<TokenId>::max()} + 1) {
            refuse(fmt::format("it holds {} ids, more than 31 bits number", vocab_size));
        }
        // No room is reserved for the announced count, which has been held against the id range
        // but not against the bytes left; a count that is too high ends at the first missing byte.
        std::vector<std::pair<ByteString, TokenId>> tokens;
        std::uint64_t next_free = 256;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t id = number_of("a special token's id");
            // `next_free` is one past the previous id, so this one test enforces both ascending
            // order and distinct ids.
            if (id < next_free || id >= vocab_size) {
                refuse(fmt::format("special token {} has id {}, out of order or outside 256 to {}", k, id,
                                   vocab_size - 1));
            }
            std::span<const std::uint8_t> token = bytes(number_of("a special token's length"));
            if (token.empty()) refuse(fmt::format("special token {} is empty", k));
            // Ascending order already keeps the ids distinct, but says nothing about the bytes, so
            // these are compared with each earlier token.
            for (const auto& earlier : tokens) {
                if (std::equal(earlier.first.begin(), earlier.first.end(), token.begin(), token.end())) {
                    refuse(fmt::format("special token {} repeats an earlier one", k));
                }
            }
            tokens.emplace_back(ByteString(token.begin(), token.end()), static_cast<TokenId>(id));
            next_free = std::uint64_t{id} + 1;
        }
        return tokens;
    }

    std::uint8_t byte(const char* what) {
        in_rules_ = false;
        if (at_ == section_.size()) refuse(fmt::format("the body ends before {}", what));
        return section_[at_++];
    }

    std::string text(const std::string& what) { return as_string(bytes(number_of(what))); }

    // The tokens of a version 3 model; whether they make a vocabulary is
    // checked when it is built.
    TokenList tokens(std::uint32_t count) {
        in_rules_ = false;
        TokenList tokens;
        // Each token takes two bytes of the body at least: a count beyond
        // that is found out before room is made for it.
        tokens.reserve(std::min<std::size_t>(count, (section_.size() - at_) / 2), section_.size() - at_);
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t id = number_of("a token's id");
            if (id > static_cast<std::uint32_t>(std::numeric_limits<TokenId>::max())) {
                refuse(fmt::format("token {} has id {}, beyond 31 bits", k, id));
            }
            tokens.add(bytes(number_of("a token's length")), static_cast<TokenId>(id));
        }
        return tokens;
    }

    std::vector<TokenPair> merges() {
        const std::uint32_t count = number_of("the number of merges");
        // A merge is two numbers of at least one byte each, so 10 bytes left can hold 5 merges at
        // most. Testing this first bounds the reservation below.
        if (count > (section_.size() - at_) / 2) refuse(fmt::format("{} merges cannot fit in what is left", count));
        std::vector<TokenPair> merges;
        merges.reserve(count);
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t left = number_of("a merge"), right = number_of("a merge");
            merges.push_back({static_cast<TokenId>(left), static_cast<TokenId>(right)});
        }
        return merges;
    }

    // The special tokens of a version 3 model, in id order.
    std::vector<std::pair<ByteString, TokenId>> imported_special_tokens() {
        // Unlike in special_tokens, no upper limit is derived from a vocabulary size: the ids need
        // only ascend and fit 31 bits, so gaps between them are accepted.
        const std::uint32_t count = number_of("the number of special tokens");
        std::vector<std::pair<ByteString, TokenId>> tokens;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t id = number_of("a special token's id");
            // The range test stands first, so the cast to the signed TokenId is reached only with
            // a value that fits.
            if (id > static_cast<std::uint32_t>(std::numeric_limits<TokenId>::max()) ||
                (!tokens.empty() && static_cast<TokenId>(id) <= tokens.back().second)) {
                refuse(fmt::format("special token {} has id {}, out of order or beyond 31 bits", k, id));
            }
            const std::span<const std::uint8_t> token = bytes(number_of("a special token's length"));
            tokens.emplace_back(ByteString(token.begin(), token.end()), static_cast<TokenId>(id));
        }
        return tokens;
    }

    std::uint32_t number_of(const std::string& what) {
        in_rules_ = false;
        return varint([&] { return what; });
    }

    // The checksum covers surplus bytes inside the body as well and so cannot reveal them; only
    // this comparison of the cursor with the end does.
    void expect_end(const char* what) {
        if (at_ != section_.size()) refuse(fmt::format("{} bytes follow {}", section_.size() - at_, what));
    }

private:
    static std::string as_string(std::span<const std::uint8_t> bytes) {
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // The count is compared with what is left rather than added to the cursor, so a huge count
    // cannot wrap around. The result views the section and is valid as long as the model's bytes
    // are.
    std::span<const std::uint8_t> bytes(std::uint32_t count) {
        if (count > section_.size() - at_) refuse("the body ends inside a string");
        const std::span<const std::uint8_t> taken = section_.subspan(at_, count);
        at_ += count;
        return taken;
    }

    // The name is passed as a callable, so the text for a rule is formatted only when a refusal
    // needs it, not for each id read.
    std::uint32_t id(std::uint32_t rule) {
        return varint([&] { return fmt::format("rule {}", rule); });
    }

    // An unsigned LEB128 number of at most 32 bits; `what` names it in refusals.
    template <typename Name>
    std::uint32_t varint(Name&& what) {
        // Wider than the result on purpose: a fifth byte carries bits 28 to 34, and those beyond
        // 32 bits must stay visible to be refused.
        std::uint64_t value = 0;
        // The loop needs no bound of its own, since the fifth byte, at shift 28, either returns or
        // is refused. FF FF FF FF 0F gives 4294967295, the largest value; with 10 as the fifth
        // byte it would be one more and is refused.
        for (int shift = 0;; shift += 7) {
            if (at_ == section_.size()) {
                refuse(in_rules_ ? fmt::format("the rules end inside {}", what())
                                 : fmt::format("the body ends inside {}", what()));
            }
            const std::uint8_t byte = section_[at_++];
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            const bool last = (byte & 0x80) == 0;
            // One form per value: no fifth byte, no high zero byte.
            if (shift == 28 && (!last || value > std::numeric_limits<std::uint32_t>::max())) {
                refuse(fmt::format("{} holds an id beyond 32 bits", what()));
            }
            if (last) {
                // 80 00 would decode to 0 just as 00 does. Refusing the longer form keeps one
                // encoding per number; the single byte 00 passes because its shift is 0.
                if (byte == 0 && shift > 0) refuse(fmt::format("{} holds an id with superfluous bytes", what()));
                return static_cast<std::uint32_t>(value);
            }
        }
    }

    std::span<const std::uint8_t> section_;
    // Never beyond the section's size, so the subtraction that gives the bytes left cannot wrap.
    std::size_t at_ = 0;
    // Only chooses the wording when the bytes run out. The first read of something other than a
    // rule clears it for good.
    bool in_rules_ = true;
};

}  // namespace

namespace {

ByteString rules_body(std::span<const TokenPair> rules) {
    ByteString body;
    // An estimate, not a limit: ids below 2097152 take at most three bytes each, and larger ones
    // merely make the string grow.
    body.reserve(rules.size() * 6);
    for (const TokenPair& rule : rules) {
        put_varint(body, static_cast<std::uint32_t>(rule.left));
        put_varint(body, static_cast<std::uint32_t>(rule.right));
    }
    return body;
}

ByteString sealed_model(std::uint32_t version, std::size_t rule_count, const ByteString& body) {
    ByteString out(magic.begin(), magic.end());
    out.reserve(header_size + body.size() + checksum_size);
    put_little_endian(out, version, 4);
    put_little_endian(out, rule_count, 4);
    put_little_endian(out, body.size(), 8);
    out.insert(out.end(), body.begin(), body.end());
    // The argument is computed before anything is appended, so the checksum covers header and body
    // but not itself.
    put_little_endian(out, crc32_of(out), 4);
    return out;
}

}  // namespace

ByteString write_model(std::span<const TokenPair> rules) { return sealed_model(1, rules.size(), rules_body(rules)); }

namespace {

// The length is written in 32 bits, so the string must be shorter than 4 GiB. BodyReader reads the
// pair back as a number followed by that many bytes.
void put_bytes(ByteString& body, const auto& bytes) {
    put_varint(body, static_cast<std::uint32_t>(bytes.size()));
    body.insert(body.end(), bytes.begin(), bytes.end());
}

void put_split_rule(ByteString& body, const SplitRule& rule) {
    body.push_back(static_cast<std::uint8_t>(rule.rule));
    if (rule.rule == WordRule::pattern) put_bytes(body, rule.pattern);
}

// The tokens are written in the order given and must already be in ascending id order, since both
// readers of this list refuse others.
void put_special_tokens(ByteString& body, const std::vector<std::pair<ByteString, TokenId>>& special_tokens) {
    put_varint(body, static_cast<std::uint32_t>(special_tokens.size()));
    for (const auto& [token, id] : special_tokens) {
        put_varint(body, static_cast<std::uint32_t>(id));
        put_bytes(body, token);
    }
}

// Must agree with put_varint byte for byte, because the announced body length is summed from it:
// 127 takes one byte, 128 two, 16384 three.
std::size_t varint_size(std::uint32_t value) {
    std::size_t size = 1;
    for (; value >= 0x80; value >>= 7) ++size;
    return size;
}

}  // namespace

namespace {

// The bytes of a model handed on a part at a time, with the checksum of all
// of them kept as they pass.
class ModelStream {
public:
    // The sink is kept by reference and must outlive the stream.
    explicit ModelStream(const ModelSink& sink) : sink_(sink) { part_.reserve(part_size); }

    // Callers append straight to this string. It is cleared but never replaced, so a reference to
    // it stays good for the whole stream.
    ByteString& part() { return part_; }
    // Hands the part on once it is large enough.
    void pass_on_if_full() {
        // The size is a threshold, not a maximum: the test comes after a whole token or merge was
        // appended, so a part can exceed 65536 bytes by that much.
        if (part_.size() >= part_size) pass_on();
    }
    // Hands the part on, then the checksum of everything.
    void finish() {
        // What is pending goes first, so that the checksum includes it. The four checksum bytes
        // are then given to the sink directly, because pass_on would count them into the checksum.
        pass_on();
        put_little_endian(part_, crc_, 4);
        sink_(part_);
        part_.clear();
    }

private:
    static constexpr std::size_t part_size = std::size_t{1} << 16;
    void pass_on() {
        if (part_.empty()) return;
        crc_ = static_cast<std::uint32_t>(crc32(crc_, part_.data(), static_cast<uInt>(part_.size())));
        // The part is cleared right after, so the sink must have used or copied the bytes by the
        // time it returns.
        sink_(part_);
        part_.clear();
    }

    const ModelSink& sink_;
    ByteString part_;
    std::uint32_t crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
};

}  // namespace

void write_imported_model(const ImportedVocabulary& vocabulary, std::size_t count,
                          const std::function<TokenList::Entry(std::size_t)>& token, const ModelSink& sink) {
    // The header states the body's length, so every part is measured first;
    // the small ones are made whole, the tokens and merges as they are written.
    ByteString settings;
    settings.push_back(static_cast<std::uint8_t>(vocabulary.ranking));
    // Bit 0 and bit 1 hold the two flags, giving 0 to 3; read_imported refuses any higher value.
    settings.push_back(static_cast<std::uint8_t>((vocabulary.whole_piece_first ? 1 : 0) |
                                                 (vocabulary.add_prefix_space ? 2 : 0)));
    put_bytes(settings, vocabulary.source);
    put_split_rule(settings, vocabulary.split_rule);
    std::uint64_t tokens_size = 0;
    // `token` is asked for each position twice, here to measure and below to write. It must answer
    // the same both times, or the announced length will not match the body. A token of 5 bytes
    // with id 300 counts 2 + 1 + 5 = 8.
    for (std::size_t k = 0; k < count; ++k) {
        const auto [bytes, id] = token(k);
        tokens_size += varint_size(static_cast<std::uint32_t>(id)) + varint_size(static_cast<std::uint32_t>(bytes.size())) +
                       bytes.size();
    }
    std::uint64_t merges_size = varint_size(static_cast<std::uint32_t>(vocabulary.merges.size()));
    for (const TokenPair& merge : vocabulary.merges) {
        merges_size += varint_size(static_cast<std::uint32_t>(merge.left)) + varint_size(static_cast<std::uint32_t>(merge.right));
    }
    ByteString special_tokens;
    put_special_tokens(special_tokens, vocabulary.special_tokens);

    ModelStream stream(sink);
    ByteString& out = stream.part();
    out.assign(magic.begin(), magic.end());
    put_little_endian(out, 3, 4);
    put_little_endian(out, count, 4);
    // The four sizes must add up to exactly what is appended from here to the checksum;
    // check_model_size refuses a model that is one byte off.
    put_little_endian(out, settings.size() + tokens_size + merges_size + special_tokens.size(), 8);
    out.insert(out.end(), settings.begin(), settings.end());
    for (std::size_t k = 0; k < count; ++k) {
        const auto [bytes, id] = token(k);
        put_varint(out, static_cast<std::uint32_t>(id));
        put_bytes(out, bytes);
        stream.pass_on_if_full();
    }
    put_varint(out, static_cast<std::uint32_t>(vocabulary.merges.size()));
    for (const TokenPair& merge : vocabulary.merges) {
        put_varint(out, static_cast<std::uint32_t>(merge.left));
        put_varint(out, static_cast<std::uint32_t>(merge.right));
        stream.pass_on_if_full();
    }
    out.insert(out.end(), special_tokens.begin(), special_tokens.end());
    stream.finish();
}

ByteString write_imported_model(const ImportedVocabulary& vocabulary, std::size_t count,
                                const std::function<TokenList::Entry(std::size_t)>& token) {
    ByteString model;
    // Only the first call finds `model` empty, since ModelStream hands on no empty part, and that
    // part has the full header, as nothing is passed on before the header and settings are in.
    write_imported_model(vocabulary, count, token, [&](std::span<const std::uint8_t> part) {
        // The first part holds the header, which says how long the model is.
        if (model.empty()) model.reserve(header_size + get_little_endian(part, 16, 8) + checksum_size);
        model.insert(model.end(), part.begin(), part.end());
    });
    return model;
}

namespace {

ByteString imported_model(const ImportedVocabulary& vocabulary) {
    return write_imported_model(vocabulary, vocabulary.tokens.size(), [&](std::size_t k) { return vocabulary.tokens[k]; });
}

ImportedVocabulary read_imported(BodyReader& body, std::uint32_t count) {
    ImportedVocabulary vocabulary;
    const std::uint8_t ranking = body.byte("the pair ranking");
    if (ranking > static_cast<std::uint8_t>(PairRanking::merge_list)) refuse(fmt::format("pair ranking {} is unknown", ranking));
    vocabulary.ranking = static_cast<PairRanking>(ranking);
    const std::uint8_t flags = body.byte("the flags");
    // A set bit that has no meaning here is refused rather than dropped, as dropping it would
    // change the model silently when it is saved again.
    if (flags > 3) refuse(fmt::format("flags {} are unknown", flags));
    vocabulary.whole_piece_first = (flags & 1) != 0;
    vocabulary.add_prefix_space = (flags & 2) != 0;
    vocabulary.source = body.text("the source's length");
    vocabulary.split_rule = body.split_rule();
    vocabulary.tokens = body.tokens(count);
    // One form per vocabulary: the writer gives the 256 bytes in byte
    // order, then the other tokens in id order.
    for (std::size_t k = 0; k < vocabulary.tokens.size(); ++k) {
        // The ids of the first 256 tokens are not compared, as bytes may be numbered in any order;
        // token 256 therefore has no predecessor to exceed. Requiring more than one byte from
        // there on keeps a byte from appearing a second time.
        const auto [token, id] = vocabulary.tokens[k];
        const bool in_order = k < 256 ? token.size() == 1 && token[0] == k
                                      : token.size() > 1 && (k == 256 || id > vocabulary.tokens.id(k - 1));
        if (!in_order) refuse(fmt::format("token {} is out of the order in which tokens are saved", k));
    }
    vocabulary.merges = body.merges();
    vocabulary.special_tokens = body.imported_special_tokens();
    body.expect_end("the last special token");
    return vocabulary;
}

}  // namespace

ByteString write_model(const ModelContents& model) {
    // An imported vocabulary decides alone: the other fields are not looked at. Otherwise the
    // lowest version that can hold the contents is taken: 1 for bare rules, 2 with a word rule or
    // special tokens, 4 with a second stage.
    if (model.imported) return imported_model(*model.imported);
    if (model.split_rule.rule == WordRule::delimiters && model.special_tokens.empty() && !model.superwords) {
        return write_model(model.rules);
    }
    ByteString body = rules_body(model.rules);
    put_split_rule(body, model.split_rule);
    put_special_tokens(body, model.special_tokens);
    if (!model.superwords) return sealed_model(2, model.rules.size(), body);
    // Version 4 is the body of version 2 with the second stage's pattern and starting rule
    // appended.
    put_bytes(body, model.superwords->pattern);
    put_varint(body, static_cast<std::uint32_t>(model.superwords->after));
    return sealed_model(4, model.rules.size(), body);
}

// Works on the whole model or on just its first bytes, which is how read_model_file can refuse a
// file early. The length returned is only what the header claims; check_model_size compares it
// with what is there.
std::uint64_t announced_rules_size(std::span<const std::uint8_t> head) {
    if (head.empty()) refuse("the file is empty");
    // Only the bytes present are compared, so three wrong bytes are reported as wrong magic, and
    // three right ones as a file cut short.
    const std::size_t magic_seen = std::min(head.size(), magic.size());
    if (!std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(magic_seen), magic.begin())) {
        refuse("it does not start as a Tokfen model does (wrong magic)");
    }
    if (head.size() < smallest_model_size) {
        refuse(fmt::format("it is cut short: {} bytes, fewer than any model has ({})", head.size(),
                           smallest_model_size));
    }
    const std::uint64_t version = get_little_endian(head, 8, 4);
    if (version < 1 || version > model_format_version) {
        refuse(fmt::format("format version {} is {} (this build reads versions 1 to {})", version,
                           version > model_format_version ? "newer than this build reads" : "unknown",
                           model_format_version));
    }
    // In versions 2 to 4 this is the length of the whole body, not of the rules alone.
    return get_little_endian(head, 16, 8);
}

void check_model_size(std::uint64_t rules_size, std::uint64_t model_size) {
    // The model must have at least 28 bytes, or this would wrap. Subtracting here, rather than
    // adding to the announced length, keeps a huge announcement from overflowing. A model of 128
    // bytes leaves 100: an announced 120 is cut short, an announced 90 has 10 bytes too many.
    const std::uint64_t available = model_size - header_size - checksum_size;
    if (rules_size != available) {
        refuse(rules_size > available
                   ? fmt::format("it is cut short: the header announces {} bytes of rules, {} are there",
                                 rules_size, available)
                   : fmt::format("{} bytes follow the end the header announces", available - rules_size));
    }
}

// For a version 3 model the list is empty, as its merges are kept in the imported vocabulary.
std::vector<TokenPair> read_model(std::span<const std::uint8_t> bytes) { return read_model_contents(bytes).rules; }

ModelContents read_model_contents(std::span<const std::uint8_t> bytes) {
    const std::uint64_t section_size = announced_rules_size(bytes);
    // From here on the announced length is known to match the bytes given, so the cast to size_t,
    // the spans and the read of the checksum below stay in range.
    check_model_size(section_size, bytes.size());
    const std::uint64_t count = get_little_endian(bytes, 12, 4);
    const std::size_t checked = header_size + static_cast<std::size_t>(section_size);
    // Checked before the body is decoded, so that damage is reported as such and not as some odd
    // rule or token it happens to produce.
    if (crc32_of(bytes.first(checked)) != get_little_endian(bytes, checked, 4)) {
        refuse("the checksum does not match: the file is damaged");
    }
    const std::uint64_t version = get_little_endian(bytes, 8, 4);
    if (version == 3) {
        // A token takes three bytes at least: one for its id, one for its length and one of
        // content.
        if (count > section_size / 3) refuse(fmt::format("{} tokens cannot fit in {} bytes", count, section_size));
        BodyReader body(bytes.subspan(header_size, static_cast<std::size_t>(section_size)));
        ModelContents model;
        model.imported = read_imported(body, static_cast<std::uint32_t>(count));
        return model;
    }
    // This limit keeps ids within TokenId; the next one ties the count to the bytes that are
    // there, before BodyReader::rules reserves room for it.
    if (count > max_rules) {
        refuse(fmt::format("it holds {} rules, more than 32-bit ids allow ({})", count, max_rules));
    }
    if (count > section_size / 2) {  // each rule takes at least two bytes
        refuse(fmt::format("{} rules cannot fit in {} bytes", count, section_size));
    }
    BodyReader body(bytes.subspan(header_size, static_cast<std::size_t>(section_size)));
    ModelContents model;
    model.rules = body.rules(static_cast<std::uint32_t>(count));
    if (version == 1) {
        body.expect_end("the last rule");
        return model;
    }
    model.split_rule = body.split_rule();
    model.special_tokens = body.special_tokens(count);
    // The writer uses version 4 whenever there is a second stage, even with the delimiters rule
    // and no special tokens, so this branch returns before the test that demands one of them.
    if (version == 4) {
        SuperwordStage stage;
        stage.pattern = body.text("the second stage's pattern");
        stage.after = body.number_of("the rule the second stage starts at");
        if (stage.pattern.empty()) refuse("the second stage's pattern is empty");
        // Equality passes: the second stage then starts just past the last rule.
        if (stage.after > count) {
            refuse(fmt::format("the second stage starts at rule {}, after the last of the {} rules", stage.after,
                               count));
        }
        model.superwords = std::move(stage);
        body.expect_end("the second stage");
        return model;
    }
    body.expect_end("the last special token");
    // One form per model: the writer gives a model of neither as version 1.
    if (model.split_rule.rule == WordRule::delimiters && model.special_tokens.empty()) {
        refuse("a version 2 model holds a split rule or special tokens");
    }
    return model;
}

}  // namespace Tokfen
