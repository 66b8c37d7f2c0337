#include "i18n/hint_wrap.h"

#include <gtest/gtest.h>

#include <string>

namespace pellmar {
namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(HintWrap, SixtyColumnsWithTheOnlyStopAtColumnThirtyGiveTwoLines) {
    std::string first = Repeat("a", 29) + ".";  // "." at column 30
    std::string second = Repeat("b", 30);
    EXPECT_EQ(WrapHintText(first + second), first + "\r\n" + second);
}

TEST(HintWrap, BreaksAtTheLastStopBeforeTheLimit) {
    struct Case {
        std::string name, text, wrapped;
    } cases[] = {
        {"short text stays", "Saves the session.", "Saves the session."},
        {"exactly 45 columns stay", Repeat("a", 44) + ".", Repeat("a", 44) + "."},
        {"no stop: the line stays long", Repeat("x", 80), Repeat("x", 80)},
        {"last of several stops", "One. Two: " + Repeat("c", 40) + "",
         "One. Two:\r\n " + Repeat("c", 40)},
        {"further stops stay with the break", Repeat("a", 44) + "...b",
         Repeat("a", 44) + "...\r\nb"},
        {"stop that opens the line is no break", "." + Repeat("a", 50), "." + Repeat("a", 50)},
        {"stop at the end adds no break", Repeat("a", 50) + ".", Repeat("a", 50) + "."},
        {"each line gets its own limit",
         Repeat("a", 29) + "." + Repeat("b", 29) + "." + Repeat("c", 29),
         Repeat("a", 29) + ".\r\n" + Repeat("b", 29) + ".\r\n" + Repeat("c", 29)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrapHintText(c.text), c.wrapped) << c.name;
}

TEST(HintWrap, ExistingLineBreaksStayAndRestartTheCount) {
    std::string text = "First line.\r\n" + Repeat("a", 40) + "." + Repeat("b", 4);
    EXPECT_EQ(WrapHintText(text), text);
    // Without the existing break a text of that length breaks at the first stop.
    EXPECT_EQ(WrapHintText("First line. " + Repeat("a", 38) + "." + Repeat("b", 4)),
              "First line.\r\n " + Repeat("a", 38) + "." + Repeat("b", 4));
    // A stop right before an existing break adds no second break.
    std::string atBreak = Repeat("a", 45) + ".\r\nrest";
    EXPECT_EQ(WrapHintText(atBreak), atBreak);
}

TEST(HintWrap, QuotedTextIsNeverBroken) {
    // The only stops past the limit lie inside quotes; the break goes after
    // the stop before the quote, once the quote is closed.
    std::string quoted = "'" + Repeat("b", 30) + ". " + Repeat("c", 20) + "'";
    EXPECT_EQ(WrapHintText("Open. " + quoted + " end"), "Open.\r\n " + quoted + " end");
    std::string dq = "\"" + Repeat("d", 30) + ". " + Repeat("e", 30) + "\"";
    EXPECT_EQ(WrapHintText(dq), dq);
    // An unclosed quote keeps the rest of the text on its line.
    std::string open = "Don't " + Repeat("f", 40) + ". " + Repeat("g", 20);
    EXPECT_EQ(WrapHintText(open), open);
}

TEST(HintWrap, CountsCharactersNotBytes) {
    // 45 columns of two-byte letters (90 bytes): no break.
    std::string fits = Repeat("á", 20) + "." + Repeat("é", 24);
    EXPECT_EQ(WrapHintText(fits), fits);
    std::string longer = Repeat("ő", 29) + "." + Repeat("ű", 30);
    EXPECT_EQ(WrapHintText(longer), Repeat("ő", 29) + ".\r\n" + Repeat("ű", 30));
}

TEST(HintWrap, OnlyTheShortPartIsWrapped) {
    std::string shortPart = Repeat("a", 29) + "." + Repeat("b", 30);
    std::string longPart = Repeat("l", 29) + "." + Repeat("m", 30);
    EXPECT_EQ(BuildHintText(shortPart + "|" + longPart),
              Repeat("a", 29) + ".\r\n" + Repeat("b", 30) + "|" + longPart);
    // A blank long part is dropped with its bar.
    EXPECT_EQ(BuildHintText("Short|  "), "Short");
    EXPECT_EQ(BuildHintText("|Only long"), "|Only long");
    EXPECT_EQ(BuildHintText("a|b|c"), "a|b|c");
}

TEST(HintWrap, RemovingTheLineBreaksGivesBackTheText) {
    std::string text = Repeat("a", 29) + "." + Repeat("b", 29) + "." + Repeat("c", 29);
    EXPECT_EQ(RemoveLineBreaks(WrapHintText(text)), text);
    EXPECT_EQ(RemoveLineBreaks("a\r\nb\rc\nd"), "abcd");
}

}  // namespace
}  // namespace pellmar
