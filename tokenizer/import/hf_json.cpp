#include "tokenizer/import/hf_json.hpp"

#include <algorithm>
#include <vector>

#include "tokenizer/error.hpp"

namespace Tokfen::hf {

namespace {

// What a value is, for messages.
std::string kind_of(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "an object";
        case Json::value_t::array: return "an array";
        case Json::value_t::string: return "a string";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::binary: return "binary";
        case Json::value_t::discarded: return "nothing";
        default: return "a number";
    }
}

}  // namespace

void JsonReader::refuse(const std::string& detail) const {
    throw Error(ErrorKind::invalid_vocabulary, detail, source_);
}

namespace {

// Builds the document as nlohmann/json's own parser does, but passes over
// the values of the document's members not named in `members` (and all
// they hold) without keeping them, and checks `cancel` as it goes. (The
// library's parser callback could drop them too, but scans an object's
// parent for a dropped value at the end of every object: an array of many
// objects then costs their number squared.)
class DocumentBuilder {
public:
    DocumentBuilder(std::span<const std::string_view> members, Cancellation& cancel)
        : members_(members), cancel_(cancel) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
    bool string(Json::string_t& value) { return add(std::move(value)); }
    bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) {
        open_.push_back(add_container(Json::object()));
        return true;
    }
    bool key(Json::string_t& key) {
        Json* object = open_.back();
        const bool kept = object != nullptr && (open_.size() > 1 || std::find(members_.begin(), members_.end(), key) != members_.end());
        member_ = kept ? &(*object)[key] : nullptr;
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open_.push_back(add_container(Json::array()));
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

    Json take() { return std::move(root_); }

private:
    // Where a value read now goes, or nullptr when it is not kept.
    Json* place() {
        if (++events_ % events_per_checkpoint == 0) cancel_.checkpoint();
        if (open_.empty()) return &root_;
        Json* container = open_.back();
        if (container == nullptr) return nullptr;
        if (container->is_array()) {
            container->push_back(nullptr);
            return &container->back();
        }
        Json* member = member_;
        member_ = nullptr;
        return member;
    }
    template <typename Value>
    bool add(Value&& value) {
        if (Json* at = place()) *at = Json(std::forward<Value>(value));
        return true;
    }
    Json* add_container(Json empty) {
        Json* at = place();
        if (at != nullptr) *at = std::move(empty);
        return at;
    }

    static constexpr std::size_t events_per_checkpoint = std::size_t{1} << 14;
    std::span<const std::string_view> members_;
    Cancellation& cancel_;
    Json root_;
    std::vector<Json*> open_;  // the containers being read, nullptr for one not kept
    Json* member_ = nullptr;   // where the value of the key just read goes
    std::size_t events_ = 0;
};

}  // namespace

Json JsonReader::parse(std::string_view json, std::span<const std::string_view> members, Cancellation& cancel) const {
    try {
        DocumentBuilder builder(members, cancel);
        Json::sax_parse(json.begin(), json.end(), &builder);
        return builder.take();
    } catch (const Json::exception& error) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
        std::string what = error.what();
        if (const std::size_t end = what.find("] "); what.rfind("[json.exception.", 0) == 0 && end != std::string::npos) {
            what.erase(0, end + 2);
        }
        refuse("not JSON: " + what);
    }
}

const Json& JsonReader::object(const Json& value, const std::string& path) const {
    if (!value.is_object()) refuse(path + " is " + kind_of(value) + ", not an object");
    return value;
}

const Json* JsonReader::member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

const Json& JsonReader::required(const Json& object, std::string_view key, const std::string& path) const {
    const Json* value = member(object, key);
    if (value == nullptr) refuse(path + " is missing");
    return *value;
}

bool JsonReader::boolean(const Json& object, std::string_view key, const std::string& path,
                         std::optional<bool> fallback) const {
    const Json* value = member(object, key);
    if (value == nullptr) {
        if (!fallback) refuse(path + " is missing");
        return *fallback;
    }
    if (!value->is_boolean()) refuse(path + " is " + kind_of(*value) + ", not true or false");
    return value->get<bool>();
}

const std::string& JsonReader::string(const Json& object, std::string_view key, const std::string& path) const {
    const Json& value = required(object, key, path);
    if (!value.is_string()) refuse(path + " is " + kind_of(value) + ", not a string");
    return value.get_ref<const std::string&>();
}

TokenId JsonReader::id(const Json& value, const std::string& path) const {
    const std::string range = " (ids run from 0 to " + std::to_string(largest_id) + ")";
    // Whole numbers from 0 up are unsigned to nlohmann/json; a signed 0 was
    // written -0, which tokenizers reads as a float and refuses.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(largest_id)) {
            refuse(path + " is " + value.dump() + ", out of range" + range);
        }
        return static_cast<TokenId>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer() && value.get<std::int64_t>() < 0) {
        refuse(path + " is " + value.dump() + ", out of range" + range);
    }
    const std::string written = value.is_number_integer() ? "-0" : value.is_number() ? value.dump() : kind_of(value);
    refuse(path + " is " + written + ", not an id" + range);
}

const std::string& JsonReader::type_of(const Json& component, const std::string& path) const {
    object(component, path);
    return string(component, "type", path + ".type");
}

std::string shown(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    std::size_t characters = 0;
    while (end < text.size() && characters < limit) {
        ++end;
        // To the end of the character (the text is UTF-8: JSON holds no other).
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        ++characters;
    }
    std::string quoted = Json(std::string(text.substr(0, end))).dump(-1, ' ', false, Json::error_handler_t::replace);
    if (end < text.size()) quoted += "...";
    return quoted;
}

}  // namespace Tokfen::hf
