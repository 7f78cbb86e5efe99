#pragma once

// Reading the parts of a tokenizer.json: each refusal names the part by its
// path in the document ("model.vocab", "added_tokens[3].content") and the
// file (the source), so that a user can find what Tokfen refused.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen::hf {

using Json = nlohmann::json;

// The largest id an imported vocabulary may give: one past it still is a TokenId.
inline constexpr std::int64_t largest_id = INT32_MAX - 1;

class JsonReader {
public:
    explicit JsonReader(const std::string& source) : source_(source) {}

    const std::string& source() const { return source_; }

    // Throws Error (invalid_vocabulary) with `detail`, naming the source.
    [[noreturn]] void refuse(const std::string& detail) const;

    // The document, keeping of its own members only those named in
    // `members` (the others are passed over as they are read, so a large
    // part that is never looked at costs no memory); a text that is no JSON
    // is refused, saying where. Checks `cancel` as it reads.
    Json parse(std::string_view json, std::span<const std::string_view> members, Cancellation& cancel) const;

    // `object` at `path`, refused unless it is an object.
    const Json& object(const Json& value, const std::string& path) const;
    // The member `key` of `object`, or nullptr when it has none or it is null.
    static const Json* member(const Json& object, std::string_view key);
    // The member, refused when absent or null.
    const Json& required(const Json& object, std::string_view key, const std::string& path) const;

    // A boolean member; `fallback` when absent or null, refused when absent
    // and there is none.
    bool boolean(const Json& object, std::string_view key, const std::string& path,
                 std::optional<bool> fallback) const;
    // A string member, refused when absent, null or not a string.
    const std::string& string(const Json& object, std::string_view key, const std::string& path) const;
    // An id (a whole number from 0 to largest_id) at `path`.
    TokenId id(const Json& value, const std::string& path) const;
    // The "type" of a component (a normalizer, a pre-tokenizer, a model).
    const std::string& type_of(const Json& component, const std::string& path) const;

private:
    const std::string& source_;
};

// A string of the document as messages show it: quoted and escaped as JSON
// writes it, cut after `limit` characters.
std::string shown(std::string_view text, std::size_t limit = 40);

}  // namespace Tokfen::hf
