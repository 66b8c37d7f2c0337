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
        EXPECT_EQ(SplitField(c.text, c.sep, c.n), c.expected) << c.text << " / " << c.sep << " / " << c.n;
}

}  // namespace
}  // namespace pellmar
