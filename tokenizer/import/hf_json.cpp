#include "tokenizer/import/hf_json.hpp"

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

Json JsonReader::parse(std::string_view json) const {
    try {
        return Json::parse(json.begin(), json.end());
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
