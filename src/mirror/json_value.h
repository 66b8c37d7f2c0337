#pragma once
// A small JSON reader for what rclone prints (lsjson listings, JSON log
// lines): values parsed whole into a tree. Malformed text throws Error.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellmar {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // a string's content, or a number as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member of an object; nullptr when absent or not an object.
    const JsonValue* Find(std::string_view key) const;
    // A member's string, or `fallback` when absent or of another kind.
    std::string StringOf(std::string_view key, std::string fallback = {}) const;
    // A member's whole number, or `fallback`.
    std::int64_t IntOf(std::string_view key, std::int64_t fallback = 0) const;
    // A member's boolean, or `fallback`.
    bool BoolOf(std::string_view key, bool fallback = false) const;
};

JsonValue ParseJson(std::string_view text);

}  // namespace pellmar
