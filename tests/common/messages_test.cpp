/*
 * Checks the built-in message table: the size of the replaceable block, some texts at their enum
 * positions, replacement by index with reset, and the substitution rules of FormatText.
 */
#include <gtest/gtest.h>

#include "common/messages.h"

namespace pellmar {
namespace {

TEST(Messages, ReplaceableBlockKeepsItsResourceFileOrder) {
    EXPECT_EQ(kReplaceableMessageCount, 54u);
    EXPECT_STREQ(BuiltinText(Msg::TipPosition), "%u. a %u - ból");
    EXPECT_STREQ(BuiltinText(Msg::Running), "Futtatás");
    // Running's value is 13, which is why ReplaceText(13, ...) below replaces it.
    EXPECT_EQ(static_cast<int>(Msg::Running), 13);  // the 14th line of a resource file
    EXPECT_STREQ(BuiltinText(Msg::NoSchedule), "Nem vett fel időzítést a folyamathoz!");
    EXPECT_STREQ(BuiltinText(Msg::NotValidInteger), "'%s' is not a valid integer value");
}

TEST(Messages, ReplacementAndFormatting) {
    ResetTexts();
    EXPECT_EQ(Message(Msg::RunStarting, {"0003"}), "\"0003\" folyamat futtatásának kezdése.");
    ReplaceText(13, "Running");
    EXPECT_EQ(Text(Msg::Running), "Running");
    // An index past the table changes nothing and does not throw.
    ReplaceText(500, "ignored");
    ResetTexts();
    EXPECT_EQ(Text(Msg::Running), "Futtatás");
    // %s and %u each take the next argument, %% gives one %, an unknown %x stays as it is, and a
    // missing argument becomes empty.
    EXPECT_EQ(FormatText("%s of %u, 100%%, %x", {"a", "b"}), "a of b, 100%, %x");
    EXPECT_EQ(FormatText("%s %s", {"only"}), "only ");
}

}  // namespace
}  // namespace pellmar
