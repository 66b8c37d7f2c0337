// The filter-expression language: values of valid expressions against
// records, and the messages of malformed ones.

#include <gtest/gtest.h>

#include <charconv>

#include "common/errors.h"
#include "store/dda_handle.h"
#include "store/filter_expr.h"
#include "store/text_match.h"

namespace pellmar {
namespace {

// A table header with a field of each kind the expressions use.
TDdaHeader MakeHeader() {
    // Five fields in this order; MakeRecord writes them by positions 0 to 4, so this list and Rec
    // must stay in step.
    return TDdaHeader::FromFieldDefs({{"b", TFieldType::ftInteger, 0},
                                      {"DIR_VAR", TFieldType::ftString, 100},
                                      {"FILENAME", TFieldType::ftString, 250},
                                      {"CRCNUM", TFieldType::ftFloat, 0},
                                      {"flag", TFieldType::ftBoolean, 0}},
                                     {}, {});
}

// Field values of one test record; kEmpty keeps every default, and the null cases below read its
// fields as null.
struct Rec {
    int b = 0;
    const char* dirVar = "";
    const char* fileName = "";
    double crc = 0;
    bool flag = false;
};

// Builds a zero-filled image of the header's record size, sets byte 0 to 1, then writes each field
// through its TDdaField setter.
std::vector<uint8_t> MakeRecord(const TDdaHeader& h, const Rec& r) {
    std::vector<uint8_t> image(h.recordSize, 0);
    image[0] = 1;
    h.fields[0].SetInteger(image.data(), r.b);
    h.fields[1].SetString(image.data(), r.dirVar);
    h.fields[2].SetString(image.data(), r.fileName);
    h.fields[3].SetFloat(image.data(), r.crc);
    h.fields[4].SetBoolean(image.data(), r.flag);
    return image;
}

// The value as text: "true", "int:5", "float:2.5", "str:x", "null", "none".
std::string Describe(const FilterValue& v) {
    switch (v.Kind()) {
        case FilterKind::NoValue:
            return "none";
        case FilterKind::Null:
            return "null";
        case FilterKind::Boolean:
            return v.AsBool() ? "true" : "false";
        case FilterKind::Integer:
            return "int:" + std::to_string(v.AsInt());
        case FilterKind::String:
            return "str:" + std::string(v.Text());
        // The only kind left is a floating value. to_chars with no format gives the shortest text
        // that reads back the same, so 3.5 prints as "3.5" and 3.0 as "3".
        default: {
            char buffer[64];
            auto r = std::to_chars(buffer, buffer + sizeof buffer, v.AsNumber());
            return "float:" + std::string(buffer, r.ptr);
        }
    }
}

// One case: the expression, the parser flags, the record to evaluate against and the expected
// Describe text.
struct ValueCase {
    std::string expression;
    uint8_t flags;
    Rec record;
    std::string expected;
    bool noRecord = false;  // evaluate with no current record
};

// The record most cases run against: b=3, DIR_VAR "0a", a file name containing a quote, a large
// float and flag set to true.
const Rec kRow{3, "0a", "it's.txt", 4294967295.0, true};
const Rec kEmpty{};
// kExact turns off wildcards in string equality, so 'abc*' = 'abc*' is true and 'abcd' = 'abc*' is
// false; kExactNoCase also ignores letter case.
constexpr uint8_t kExact = kFilterNoPartialCompare;
constexpr uint8_t kExactNoCase = kFilterNoPartialCompare | kFilterCaseInsensitive;

class FilterValueTest : public ::testing::TestWithParam<ValueCase> {};

// Each case is evaluated against its record, or against nullptr when noRecord is set, and its
// Describe text is compared.
TEST_P(FilterValueTest, Evaluates) {
    const ValueCase& c = GetParam();
    TDdaHeader h = MakeHeader();
    auto image = MakeRecord(h, c.record);
    TDsDbParser parser(&h);
    parser.SetExpression(c.expression);
    parser.SetFlags(c.flags);
    EXPECT_EQ(Describe(parser.Evaluate(c.noRecord ? nullptr : image.data())), c.expected)
        << c.expression;
    // Passing a filter means exactly a boolean true (no text at all passes everything).
    if (!c.expression.empty() && !c.noRecord) {
        // Anything other than a boolean true, none and null included, fails the filter.
        EXPECT_EQ(parser.Passes(image.data()), c.expected == "true");
    }
}

// Without precedence, 3=1+2 is read left to right as (3=1)+2, which adds a boolean to an integer
// and has no value, while 1+2=3 works because the sum comes first. The unparenthesised
// FIELD(...)=3 AND FIELD(...)='0a' fails the same way, and an integer sum past 2147483647 becomes
// a float.
INSTANTIATE_TEST_SUITE_P(
    Language, FilterValueTest,
    ::testing::Values(
        // Letter case and patterns of string equality.
        ValueCase{"'abc' = 'ABC'", kExact, kRow, "false"},
        ValueCase{"'abc' = 'ABC'", kExactNoCase, kRow, "true"},
        ValueCase{"'abcdef' = 'abc*'", 0, kRow, "true"},
        ValueCase{"'abc' = 'a?c'", 0, kRow, "true"}, ValueCase{"'abcd' = 'a?c'", 0, kRow, "false"},
        ValueCase{"'xabc' = 'abc*'", 0, kRow, "false"},
        ValueCase{"'abcbc' = 'a*bc'", 0, kRow, "true"},
        ValueCase{"'ab' = 'ab*b'", 0, kRow, "false"},
        ValueCase{"'aXbYc' = '*X*Y*'", 0, kRow, "true"},
        ValueCase{"'aYbXc' = '*X*Y*'", 0, kRow, "false"}, ValueCase{"'' = '*'", 0, kRow, "true"},
        ValueCase{"'abc' = 'A?C'", kFilterCaseInsensitive, kRow, "true"},
        ValueCase{"'abc*' = 'abc*'", kExact, kRow, "true"},
        ValueCase{"'abcd' = 'abc*'", kExact, kRow, "false"},
        ValueCase{"'abc' <> 'ABC'", kFilterCaseInsensitive, kRow, "false"},
        ValueCase{"'abc' <> 'a*'", 0, kRow, "true"}, ValueCase{"'abc' < 'abd'", 0, kRow, "true"},
        // The system's own filter and FindRecord forms.
        ValueCase{"DIR_VAR='0a'", 0, kRow, "true"}, ValueCase{"dir_var='0A'", 0, kRow, "false"},
        ValueCase{"DIR_VAR='0a", 0, kRow, "true"},  // a literal may run to the end
        ValueCase{"(FIELD('b')=3)AND(FIELD('DIR_VAR')='0a')", kExact, kRow, "true"},
        ValueCase{"(FIELD('b')=3)AND(FIELD('DIR_VAR')='0b')", kExact, kRow, "false"},
        ValueCase{"(FIELD('b')=4)AND(FIELD('DIR_VAR')='0a')", kExact, kRow, "false"},
        ValueCase{"FIELD('b')=3 AND FIELD('DIR_VAR')='0a'", kExact, kRow, "none"},
        ValueCase{"FILENAME='it'", kExact, kRow, "false"},
        // No precedence among comparisons, AND, OR, XOR, + and -; * and / bind tighter.
        ValueCase{"1+2=3", 0, kRow, "true"}, ValueCase{"3=1+2", 0, kRow, "none"},
        ValueCase{"2+3*4", 0, kRow, "int:14"}, ValueCase{"2*3+4", 0, kRow, "int:10"},
        ValueCase{"7/2", 0, kRow, "float:3.5"}, ValueCase{"1/0", 0, kRow, "none"},
        ValueCase{"2147483647+1", 0, kRow, "float:2147483648"},
        ValueCase{"'a'+'b'", 0, kRow, "str:ab"},
        // Signs.
        ValueCase{"5=-5", 0, kRow, "false"}, ValueCase{"0-5", 0, kRow, "int:-5"},
        ValueCase{"-5", 0, kRow, "int:-5"}, ValueCase{"b>=-3", 0, kRow, "true"},
        ValueCase{"-2147483648", 0, kRow, "int:-2147483648"},
        ValueCase{"2147483648", 0, kRow, "none"}, ValueCase{"1.2.3", 0, kRow, "none"},
        ValueCase{"1.5*2", 0, kRow, "float:3"},
        // Integers, floats, booleans.
        ValueCase{"b > 2", 0, kRow, "true"}, ValueCase{"b <= 2", 0, kRow, "false"},
        ValueCase{"b != 3", 0, kRow, "false"}, ValueCase{"b <> 4", 0, kRow, "true"},
        ValueCase{"CRCNUM = 4294967295.0", 0, kRow, "true"},
        ValueCase{"CRCNUM = 4294967295", 0, kRow, "none"},  // beyond 32 bits: no value
        ValueCase{"flag = TRUE", 0, kRow, "true"}, ValueCase{"TRUE AND FALSE", 0, kRow, "false"},
        ValueCase{"true or false", 0, kRow, "true"}, ValueCase{"TRUE XOR TRUE", 0, kRow, "false"},
        ValueCase{"(b=3) OR (b=4)", 0, kRow, "true"},
        // Nulls: a field whose bytes are all zero.
        ValueCase{"DIR_VAR = NULL", 0, kEmpty, "true"},
        ValueCase{"DIR_VAR <> NULL", 0, kEmpty, "false"},
        ValueCase{"DIR_VAR = 'x'", 0, kEmpty, "false"},
        ValueCase{"DIR_VAR <> 'x'", 0, kEmpty, "true"},
        ValueCase{"DIR_VAR <> NULL", 0, kRow, "true"}, ValueCase{"b = NULL", 0, kEmpty, "true"},
        ValueCase{"b = 0", 0, kEmpty, "false"}, ValueCase{"'' = NULL", 0, kRow, "true"},
        ValueCase{"FIELD('DIR_VAR') = ''", kExact, kEmpty, "true"},
        ValueCase{"FIELD('b')", 0, kRow, "int:0", true}, ValueCase{"b", 0, kRow, "null", true},
        // Functions.
        ValueCase{"UPPER('abc')", 0, kRow, "str:ABC"},
        ValueCase{"lower(DIR_VAR)", 0, Rec{1, "AbC"}, "str:abc"},
        ValueCase{"TRIM('  x ')", 0, kRow, "str:x"}, ValueCase{"POS('b', 'abc')", 0, kRow, "int:2"},
        ValueCase{"POSSTR('z', 'abc')", 0, kRow, "int:0"},
        ValueCase{"POSTEXT('B', 'abc')", 0, kRow, "int:2"},
        ValueCase{"COPY('abcdef', 2, 3)", 0, kRow, "str:bcd"},
        ValueCase{"COPY('abc', 5, 3)", 0, kRow, "str:"},
        ValueCase{"STRTOINT('42')+1", 0, kRow, "int:43"},
        ValueCase{"STRTOINT('x')", 0, kRow, "none"},
        ValueCase{"STRTOFLOAT('2.5')*2", 0, kRow, "float:5"},
        ValueCase{"INTTOSTR(b)", 0, kRow, "str:3"},
        ValueCase{"FLOATTOSTR(CRCNUM)", 0, kRow, "str:4294967295"},
        ValueCase{"TRUNC(2.7)", 0, kRow, "float:2"}, ValueCase{"ROUND(2.7)", 0, kRow, "float:3"},
        ValueCase{"FRAC(2.5)", 0, kRow, "float:0.5"}, ValueCase{"FIELD('nosuch')", 0, kRow, "none"},
        ValueCase{"UPPER(1)", 0, kRow, "none"},
        // Kinds without a defined operator, and malformed text.
        ValueCase{"b = 'x'", 0, kRow, "none"}, ValueCase{"DIR_VAR = 5", 0, kRow, "none"},
        ValueCase{"(b=3", 0, kRow, "none"}, ValueCase{"NOT (b=3)", 0, kRow, "none"},
        ValueCase{"foo = 1", 0, kRow, "none"}, ValueCase{"b=3)", 0, kRow, "none"},
        ValueCase{"", 0, kRow, "none"},
        ValueCase{"b # = 3", 0, kRow, "true"}));  // characters that start no token are skipped

// A string literal keeps only its first 255 characters, so 300 a's compare equal to 255 a's.
TEST(FilterExpr, StringsAreCutAt255Characters) {
    TDdaHeader h = MakeHeader();
    TDsDbParser parser(&h);
    parser.SetExpression("'" + std::string(300, 'a') + "'");
    EXPECT_EQ(parser.Evaluate(nullptr).Text(), std::string(255, 'a'));
    parser.SetExpression("'" + std::string(300, 'a') + "' = '" + std::string(255, 'a') + "'");
    EXPECT_TRUE(parser.Evaluate(nullptr).AsBool());
}

// A sum of 100001 ones and 50 nested parentheses both evaluate. 100000 nested parentheses give no
// value and a syntax error instead of exhausting the stack.
TEST(FilterExpr, LongChainsAndDeepNestingNeverExhaustTheStack) {
    TDdaHeader h = MakeHeader();
    TDsDbParser parser(&h);
    std::string chain = "1";
    for (int i = 0; i < 100000; ++i)
        chain += "+1";
    parser.SetExpression(chain);
    EXPECT_EQ(Describe(parser.Evaluate(nullptr)), "int:100001");
    parser.SetExpression(std::string(50, '(') + "1" + std::string(50, ')'));
    EXPECT_EQ(Describe(parser.Evaluate(nullptr)), "int:1");
    parser.SetExpression(std::string(100000, '(') + "1" + std::string(100000, ')'));
    EXPECT_EQ(Describe(parser.Evaluate(nullptr)), "none");
    EXPECT_FALSE(parser.SyntaxError().empty());
}

// With no expression set, Passes accepts even a null record.
TEST(FilterExpr, NoTextPassesEveryRecord) {
    TDdaHeader h = MakeHeader();
    TDsDbParser parser(&h);
    EXPECT_TRUE(parser.Passes(nullptr));
}

struct ErrorCase {
    const char* expression;
    const char* message;
};

class FilterErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Each message gives the reason and a 1-based position in the text. For "(b=3" and "b=" the
// position is one past the last character; for "UPPER 'x'" it is 7, where the quote stands.
TEST_P(FilterErrorTest, NamesWhatIsWrongAndWhere) {
    TDdaHeader h = MakeHeader();
    TDsDbParser parser(&h);
    parser.SetExpression(GetParam().expression);
    EXPECT_EQ(parser.SyntaxError(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Language, FilterErrorTest,
    ::testing::Values(
        ErrorCase{"(b=3",
                  "Invalid filter expression. A closing parenthesis is missing at position 5 of "
                  "\"(b=3\""},
        ErrorCase{"", "Invalid filter expression. The expression is empty at position 1 of \"\""},
        ErrorCase{"b=", "Invalid filter expression. A value is missing at position 3 of \"b=\""},
        ErrorCase{"foo=1",
                  "Invalid filter expression. The name foo is not a field or function at position "
                  "1 of \"foo=1\""},
        ErrorCase{"1.2.3=1",
                  "Invalid filter expression. The number 1.2.3 cannot be read at position 1 of "
                  "\"1.2.3=1\""},
        ErrorCase{"NOT b",
                  "Invalid filter expression. NOT is not supported, compare with = FALSE instead "
                  "at position 1 of \"NOT b\""},
        ErrorCase{"UPPER 'x'",
                  "Invalid filter expression. The function UPPER needs its arguments in "
                  "parentheses at position 7 of \"UPPER 'x'\""},
        ErrorCase{"COPY('a')",
                  "Invalid filter expression. The function COPY takes 3 argument(s) at position 1 "
                  "of \"COPY('a')\""},
        ErrorCase{"b=3)", "Invalid filter expression. Unexpected text at position 4 of \"b=3)\""},
        ErrorCase{"b=3 b",
                  "Invalid filter expression. Unexpected text at position 5 of \"b=3 b\""}));

// Each of these texts parses cleanly, including the parenthesised two-field form and a function
// inside a comparison, so SyntaxError returns an empty string.
TEST(FilterExpr, WellFormedTextHasNoSyntaxError) {
    TDdaHeader h = MakeHeader();
    TDsDbParser parser(&h);
    for (const char* text :
         {"DIR_VAR='x'", "(FIELD('b')=3)AND(FIELD('DIR_VAR')='0a')", "COPY(FILENAME,1,2)='it'"}) {
        parser.SetExpression(text);
        EXPECT_EQ(parser.SyntaxError(), "") << text;
    }
}

// MatchPattern takes the text, the pattern and a flag for ignoring case. A * may match nothing,
// and ? needs exactly one character.
TEST(TextMatch, PatternPartsAreTakenAtTheirFirstOccurrence) {
    // The first X in the text is taken for the pattern's X, and ef still follows at the end.
    EXPECT_TRUE(MatchPattern("abXcdXef", "ab*X*ef", false));
    EXPECT_TRUE(MatchPattern("abc", "***", false));
    EXPECT_FALSE(MatchPattern("abc", "a*d", false));
    EXPECT_TRUE(MatchPattern("ABC", "a*c", true));
    EXPECT_FALSE(MatchPattern("", "?", false));
    // FindText with an empty first argument gives 0.
    EXPECT_EQ(FindText("", "abc", false), 0u);
}

}  // namespace
}  // namespace pellmar
