/*
 * Tests the text helpers: SplitField by field number, IsBlank, the repeated removal of prefixes
 * and suffixes, IntOrDefault with its fallback chain, PadLeftTo and the ASCII-only case helpers.
 */
#include <gtest/gtest.h>

#include "common/text.h"

namespace pellmar {
namespace {

TEST(SplitField, SpecifiedExamples) {
    struct Case {
        const char* text;
        const char* sep;
        int n;
        const char* expected;
    } cases[] = {
        {"a\\b\\c", "\\", 1, "b"},
        {"a\\b\\", "\\", 2, ""},
        {"C:\\Data\\A\\B", "C:\\Data", 1, "\\A\\B"},
        {"x - y", " - ", 0, "x"},
        {"x - y", " - ", 1, "y"},
        {"a-b - c", " - ", 0, "a-b"},
        {"abc", "|", -1, ""},
        {"", "|", 0, ""},
        {"a||b", "|", 1, ""},
        {"a||b", "|", 2, "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitField(c.text, c.sep, c.n), c.expected)
            << c.text << " / " << c.sep << " / " << c.n;
}

}  // namespace
}  // namespace pellmar

namespace pellmar {
namespace {

TEST(IsBlank, BlanksTabsAndControlCharactersOnly) {
    EXPECT_TRUE(IsBlank(""));
    EXPECT_TRUE(IsBlank(" \t \t"));
    // Control characters count as blank too.
    EXPECT_TRUE(IsBlank("\r\n\x01"));
    EXPECT_FALSE(IsBlank("  x "));
    // Bytes of 0x80 and above count as text.
    EXPECT_FALSE(IsBlank("\xC3\xA9"));  // a non-ASCII letter is text
}

TEST(StripAffixes, EveryRepetitionIsRemoved) {
    EXPECT_EQ(StripLeading("\\\\\\A", "\\"), "A");
    EXPECT_EQ(StripTrailing("C:\\Data\\\\", "\\"), "C:\\Data");
    EXPECT_EQ(StripTrailing("////", "/"), "");
    // "sess" is removed twice, since the text begins "sess" "sess" "12.sss".
    EXPECT_EQ(StripLeading("sesssess12.sss", "sess"), "12.sss");
    EXPECT_EQ(StripTrailing("ab.sss.sss", ".sss"), "ab");
    EXPECT_EQ(StripLeading("abc", ""), "abc");  // an empty affix never loops
}

TEST(IntOrDefault, TextThenDefaultThenZero) {
    struct Case {
        const char* text;
        const char* def;
        long long expected;
    } cases[] = {
        {"abc", "0", 0}, {" ", "2015", 2015}, {"42", "7", 42}, {"-3", "7", -3},
        {"+8", "0", 8},  {"12x", "5", 5},     {"", "x", 0},    {"99999999999999999999", "1", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntOrDefault(c.text, c.def), c.expected) << c.text;
}

TEST(PadLeftTo, PadsOrCutsToExactLength) {
    EXPECT_EQ(PadLeftTo("7", 4, '0'), "0007");
    // A longer text is cut to its first four characters.
    EXPECT_EQ(PadLeftTo("12345", 4, '0'), "1234");
    EXPECT_EQ(PadLeftTo("1234", 4, '0'), "1234");
    EXPECT_EQ(PadLeftTo("", 2, ' '), "  ");
}

TEST(SplitField, LongSeparatorSplitsOnlyAtWholeOccurrences) {
    // A lone "-" inside "b-c" is no separator; only the whole " - " is.
    EXPECT_EQ(SplitField("a - b-c - d", " - ", 1), "b-c");
    EXPECT_EQ(SplitField("a -b", " - ", 0), "a -b");
}

TEST(CaseHelpers, AsciiOnly) {
    EXPECT_TRUE(EqualsNoCaseAscii("[GeNeRaL]", "[general]"));
    // The UTF-8 É and é differ, as only ASCII letters are folded.
    EXPECT_FALSE(EqualsNoCaseAscii("\xC3\x89", "\xC3\xA9"));  // É and é stay different bytes
    EXPECT_EQ(ToLowerAscii("ABC\xC3\x89"), "abc\xC3\x89");
}

}  // namespace
}  // namespace pellmar
