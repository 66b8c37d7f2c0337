/*
 * Tests for the catalogue text codecs: a base-77 number coding whose digits run from `0` to `~`,
 * folder keys built from it with two digits per level, and stored file names in which bytes above
 * 127 are escaped as `@` plus two base-77 digits. Round-trip checks run over every byte value and
 * over random names drawn from the characters that interact with escaping.
 */
#include "scan/catalogue_codec.h"

#include <gtest/gtest.h>

#include <random>

namespace pellmar {
namespace {

TEST(Base77, EncodesAndDecodes) {
    // Width is a fixed digit count; for example 77 = 1·77 + 0 gives "10", and 5928 = 76·77 + 76
    // gives "~~". Values are taken modulo 77^width, so 5929 at width 2 gives "00" and 77 at width
    // 1 gives "0".
    const std::tuple<uint64_t, int, std::string> cases[] = {
        {0, 2, "00"},    {1, 2, "01"},  {14, 1, ">"},    {15, 1, "A"},
        {76, 1, "~"},    {77, 2, "10"}, {5928, 2, "~~"}, {5929, 2, "00"},
        {5930, 2, "01"}, {0, 0, ""},    {77, 1, "0"},    {5929, 3, "100"},
    };
    for (const auto& [value, width, text] : cases)
        EXPECT_EQ(EncodeBase77(value, width), text) << value;
    EXPECT_EQ(DecodeBase77("10"), 77u);
    EXPECT_EQ(DecodeBase77("~~"), 5928u);
    EXPECT_EQ(DecodeBase77(""), 0u);
    EXPECT_EQ(DecodeBase77("?"), 0u);    // "?" and "@" are no digits
    EXPECT_EQ(DecodeBase77("1@"), 77u);  // but keep their place
    for (uint64_t v = 0; v < 5929; ++v)
        ASSERT_EQ(DecodeBase77(EncodeBase77(v, 2)), v);
}

TEST(DirKeys, FollowTheWalkOfTheExample) {
    // root, A (with B and C), D, in walk order.
    std::optional<std::string> last;
    std::vector<std::string> keys;
    for (const char* rel : {"", "A", "A/B", "A/C", "D"}) {
        keys.push_back(NextDirKey(last, rel));
        last = keys.back();
    }
    // A child's key is its sibling number as two digits in front of its parent's key, so B, the
    // first child of A ("01"), gets "0001".
    EXPECT_EQ(keys, (std::vector<std::string>{"00", "01", "0001", "0101", "02"}));
    // Back up from a deep folder to the next top-level one.
    EXPECT_EQ(NextDirKey(std::string("020101"), "C"), "02");
    // Going one level deeper than the last key puts a new "00" group in front of it.
    EXPECT_EQ(NextDirKey(std::string("020101"), "A/X/Y/Z"), "00020101");
    EXPECT_EQ(NextDirKey(std::string("~~"), "Q"), "00");  // the group wraps
    EXPECT_EQ(ParentDirKey("0101"), "01");
    EXPECT_EQ(ParentDirKey("01"), "00");
    // The parent key drops the leading two-digit group; the root "00" has none.
    EXPECT_EQ(ParentDirKey("00"), "");
}

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

TEST(StoredNames, EncodeAndDecode) {
    // A byte b above 127 is stored as `@` plus two digits of b − 127, for example 246 − 127 = 119
    // = 1·77 + 42. Byte 127 itself stays unescaped.
    const std::pair<std::string, std::string> cases[] = {
        // Költség.txt in Windows-1250: ö is 246, é is 233.
        {"K" + Bytes({246}) + "lts" + Bytes({233}) + "g.txt", "K@1\\lts@1Og.txt"},
        {Bytes({128}), "@01"},
        {Bytes({204}), "@10"},
        {Bytes({255}), "@1e"},
        {Bytes({141}), "@0>"},  // value 14
        {Bytes({142}), "@0A"},  // value 15
        // UTF-8 is escaped byte by byte: é is C3 A9 (195 = 127 + 68, 169 = 127 + 42).
        {"\xC3\xA9", "@0v@0\\"},
        {"plain name.txt", "plain name.txt"},
        {"mail@host", "mail@host"},  // an "@" before no 0 or 1 stays as it is
        {"a@", "a@"},
        {"x@0y", "x@1~0y"},
        {"@1", "@1~1"},
        {"@@0", "@@1~0"},
        {"a@" + Bytes({128}), "a@@01"},
        {Bytes({127}), Bytes({127})},
    };
    for (const auto& [name, stored] : cases) {
        EXPECT_EQ(EncodeStoredName(name), stored) << stored;
        EXPECT_EQ(DecodeStoredName(stored), name) << stored;
    }
}

TEST(StoredNames, EveryNameRoundTrips) {
    // Each byte value from 1 to 255 is placed between two characters, so it is tested next to a
    // following digit.
    for (int b = 1; b < 256; ++b) {
        const std::string name = "x" + std::string(1, static_cast<char>(b)) + "0";
        ASSERT_EQ(DecodeStoredName(EncodeStoredName(name)), name) << b;
    }
    // The fixed seed makes the random names repeat from run to run; the alphabet mixes `@`, the
    // digits 0 and 1, `~` and high bytes, so escape-like sequences occur often.
    std::mt19937 gen(7);
    const char alphabet[] = {'@',
                             '0',
                             '1',
                             '~',
                             'a',
                             '\\',
                             static_cast<char>(0x80),
                             static_cast<char>(0xC3),
                             static_cast<char>(0xFF)};
    for (int i = 0; i < 20000; ++i) {
        std::string name(1 + gen() % 12, 'a');
        for (char& c : name)
            c = alphabet[gen() % sizeof alphabet];
        ASSERT_EQ(DecodeStoredName(EncodeStoredName(name)), name);
    }
}

TEST(StoredNames, DecodingLeavesNonEscapesAlone) {
    EXPECT_EQ(DecodeStoredName("@0"), "@0");
    EXPECT_EQ(DecodeStoredName("end@1"), "end@1");
    EXPECT_EQ(DecodeStoredName("@"), "@");
    EXPECT_EQ(DecodeStoredName("@1z"), "@1z");         // 77 + 59 + 127 is no byte
    EXPECT_EQ(DecodeStoredName("@1?"), Bytes({204}));  // a non-digit counts 0, as always read
}

}  // namespace
}  // namespace pellmar
