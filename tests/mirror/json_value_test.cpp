/*
 * Tests the JSON reader. It parses an rclone listing into an array of objects read through typed
 * lookups with fallbacks, decodes string escapes into UTF-8, and rejects malformed text with
 * Error.
 */
#include "mirror/json_value.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace pellmar {
namespace {

TEST(JsonValue, ReadsAnRcloneListing) {
    const JsonValue v = ParseJson(R"([
{"Path":"2024/0001/Data/20240101_1000.prt","Name":"20240101_1000.prt","Size":5368709120,
 "ModTime":"2026-12-14T22:09:17Z","IsDir":false,"Hashes":{"md5":"2CFF32AC","crc32":"87ac16ee"}},
{"Path":"2024","Name":"2024","Size":-1,"IsDir":true}
])");
    ASSERT_EQ(v.kind, JsonValue::Kind::Array);
    ASSERT_EQ(v.items.size(), 2u);
    const JsonValue& f = v.items[0];
    EXPECT_EQ(f.StringOf("Path"), "2024/0001/Data/20240101_1000.prt");
    EXPECT_EQ(f.IntOf("Size"), 5368709120);  // beyond 32 bits
    // The present false wins over the fallback true.
    EXPECT_FALSE(f.BoolOf("IsDir", true));
    ASSERT_NE(f.Find("Hashes"), nullptr);
    EXPECT_EQ(f.Find("Hashes")->StringOf("crc32"), "87ac16ee");
    // A directory's Size of -1 reads back as a negative integer.
    EXPECT_EQ(v.items[1].IntOf("Size"), -1);
    EXPECT_TRUE(v.items[1].BoolOf("IsDir"));
    // Absent or of another kind: the fallback.
    EXPECT_EQ(f.IntOf("Path", 7), 7);
    EXPECT_EQ(f.StringOf("Nope", "x"), "x");
}

TEST(JsonValue, DecodesEscapesToUtf8) {
    const JsonValue v =
        ParseJson(R"({"a":"t\u00e9st \u65e5 \ud83d\ude00 \"q\" \\ \/ \n","n":1.5e3})");
    // The surrogate pair becomes a single four-byte UTF-8 sequence, not two three-byte ones.
    EXPECT_EQ(v.StringOf("a"), "t\xC3\xA9st \xE6\x97\xA5 \xF0\x9F\x98\x80 \"q\" \\ / \n");
    // The exponent is applied, so 1.5e3 reads as the integer 1500.
    EXPECT_EQ(v.IntOf("n"), 1500);
}

TEST(JsonValue, MalformedTextThrows) {
    for (const char* bad : {"", "[", "{\"a\":}", "[1,]", "\"open", "{\"a\" 1}", "[1] x", "\"\\x\"",
                            "\"\\u12\"", "tru"})
        EXPECT_THROW(ParseJson(bad), Error) << bad;
    // A hundred unclosed brackets must throw rather than recurse without end.
    std::string deep(100, '[');
    EXPECT_THROW(ParseJson(deep), Error);
}

}  // namespace
}  // namespace pellmar
