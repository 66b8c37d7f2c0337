#include <gtest/gtest.h>

#include "common/encoding.h"

namespace pellmar {
namespace {

TEST(Encoding, Utf8Validity) {
    EXPECT_TRUE(IsValidUtf8("plain"));
    EXPECT_TRUE(IsValidUtf8("K\xC3\xB6lts\xC3\xA9g"));
    EXPECT_FALSE(IsValidUtf8("K\xF6lts\xE9g"));  // Windows-1250 bytes
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));       // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));   // surrogate
    EXPECT_FALSE(IsValidUtf8("\xE2\x82"));       // cut short
}

TEST(Encoding, Cp1250RoundTrip) {
    // Hungarian letters and the broken bar separator.
    const std::string cp = "\xE1\xE9\xED\xF3\xF6\xF5\xFA\xFC\xFB\xC1\xC9\xA6\x8A\x80";
    const std::string utf8 = Cp1250ToUtf8(cp);
    EXPECT_EQ(utf8, "áéíóöőúüűÁÉ¦Š€");
    auto back = Utf8ToCp1250(utf8);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, cp);
    EXPECT_FALSE(Utf8ToCp1250("\xE4\xB8\xAD").has_value());  // a CJK letter has no byte there
}

TEST(Encoding, DecodeTextFileKeepsUtf8AndConvertsTheRest) {
    EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBFm\xC3\xA9ret"), "méret");
    EXPECT_EQ(DecodeTextFile("m\xE9ret"), "méret");
}

}  // namespace
}  // namespace pellmar
