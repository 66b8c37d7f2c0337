#include "i18n/resource_strings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/errors.h"
#include "common/messages.h"
#include "i18n/i18n_test_support.h"
#include "support/temp_dir.h"
#include "support/child_check.h"

namespace pellmar {
namespace {

using testing::TempDir;

using i18n_test::kLanguages;

Msg At(std::size_t position) {
    return static_cast<Msg>(position);
}

// Every test starts and ends with the built-in texts, so no replacement
// leaks from one test into another.
class ResourceStrings : public ::testing::Test {
  protected:
    void SetUp() override { ResetTexts(); }
    void TearDown() override { ResetTexts(); }

    TempDir dir;
};

TEST_F(ResourceStrings, TheFourteenthAtLineReplacesTheRunningTitle) {
    TLng_Machen lng;
    lng.ResourceFileName = kLanguages + "/English/english.res";
    lng.Apply();
    // The fixture has comment lines before and between the entries.
    EXPECT_EQ(Text(Msg::Running), "Running");
    EXPECT_EQ(Text(Msg::TipOfTheDay), "Tip of the day");
    EXPECT_EQ(Text(Msg::NextTip), "Next &Tip");
    EXPECT_EQ(Text(Msg::DontShowWindow), "Don't show this window");
    EXPECT_EQ(Text(Msg::PhaseSucceeded), " succeeded");
    // Messages the file does not reach keep their built-in text, never blank.
    EXPECT_EQ(Text(Msg::RunStarting), BuiltinText(Msg::RunStarting));
    EXPECT_EQ(Text(Msg::NoSchedule), BuiltinText(Msg::NoSchedule));
    // Messages outside the replaceable list keep their text.
    EXPECT_EQ(Text(Msg::NotValidInteger), BuiltinText(Msg::NotValidInteger));
}

TEST(ResourceText, DecodesTheTextAfterTheFirstEquals) {
    struct Case {
        const char* line;
        const char* text;
    } cases[] = {
        {"@SRunning=Futtatás", "Futtatás"},
        {"@SLines=first#13#10second", "first\r\nsecond"},
        {"@SFramed=  #32framed#32  ", " framed "},
        {"@SNoEquals", ""},
        {"@=", ""},
        {"@SEq=a=b", "a=b"},
        {"@STrim=\t text \x01", "text"},
        {"@SCodes=#13#10#32#9", "\r\n #9"},
        // A replacement never makes a code out of its neighbours.
        {"@SOdd=##1313", "#\r13"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeResourceText(c.line), c.text) << c.line;
}

TEST(ResourceText, OnlyLinesOpeningWithAtCount) {
    auto texts = ParseResourceTexts(
        "first comment\r\n@A=one\r\n @B=not counted\r\n\r\n;@C=not counted\n@D\r@E=three");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "one");
    EXPECT_EQ(texts[1], "");
    EXPECT_EQ(texts[2], "three");
}

TEST(ResourceText, ReadsUtf8AndWindows1250Files) {
    // "Futtatás" in Windows-1250 has the single byte 0xE1 for "á".
    EXPECT_EQ(ParseResourceTexts("@S=Futtat\xE1s\r\n"), std::vector<std::string>{"Futtatás"});
    // A byte-order mark does not hide the first line's "@".
    EXPECT_EQ(ParseResourceTexts("\xEF\xBB\xBF@S=Futtatás\r\n"),
              std::vector<std::string>{"Futtatás"});
}

TEST_F(ResourceStrings, AWindows1250FileReplacesWithUtf8Text) {
    TLng_Machen lng;
    lng.ResourceFileName = kLanguages + "/Magyar/magyar.res";
    lng.Apply();
    EXPECT_EQ(Text(Msg::Running), "Futtatás");
    EXPECT_EQ(Text(Msg::TipPosition), "Tipp");
}

// A short file, first or later, leaves the messages it does not reach at
// their built-in text: never blank, and never a text of the language that
// was applied before.
TEST_F(ResourceStrings, MessagesAShortFileDoesNotReachReadTheirBuiltInText) {
    TLng_Machen lng;
    lng.ResourceFileName = dir.Write("a.res", "@1=one\r\n@2=two\r\n@3=three\r\n");
    EXPECT_EQ(lng.Apply(), 3u);
    EXPECT_EQ(Text(At(0)), "one");
    EXPECT_EQ(Text(At(2)), "three");
    EXPECT_EQ(Text(At(3)), BuiltinText(At(3)));

    lng.ResourceFileName = dir.Write("b.res", "@1=egy\r\n");
    EXPECT_EQ(lng.Apply(), 1u);
    EXPECT_EQ(Text(At(0)), "egy");
    EXPECT_EQ(Text(At(1)), BuiltinText(At(1)));
    EXPECT_EQ(Text(At(2)), BuiltinText(At(2)));

    // An empty file (or one without a single entry) is all built-in texts.
    lng.ResourceFileName = dir.Write("c.res", "; no entries\r\n");
    EXPECT_EQ(lng.Apply(), 0u);
    for (std::size_t i = 0; i < kReplaceableMessageCount; ++i)
        EXPECT_EQ(Text(At(i)), BuiltinText(At(i))) << i;
}

TEST_F(ResourceStrings, AMissingFileChangesNothing) {
    TLng_Machen lng;
    lng.ResourceFileName = dir / "missing.res";
    EXPECT_EQ(lng.Apply(), 0u);
    EXPECT_EQ(Text(Msg::Running), BuiltinText(Msg::Running));
    lng.ResourceFileName = dir.path();  // a folder is no resource file either
    lng.Apply();
    EXPECT_EQ(Text(Msg::Running), BuiltinText(Msg::Running));

    lng.ResourceFileName = dir.Write("one.res", "@1=one\r\n");
    lng.Apply();
    EXPECT_EQ(Text(At(0)), "one");
    EXPECT_EQ(Text(Msg::Running), BuiltinText(Msg::Running));

    // After that, a missing file keeps the current texts.
    lng.ResourceFileName = dir / "gone.res";
    lng.Apply();
    EXPECT_EQ(Text(At(0)), "one");
}

TEST_F(ResourceStrings, SurplusLinesAreIgnored) {
    std::string file;
    for (std::size_t i = 0; i < kReplaceableMessageCount + 10; ++i)
        file += "@" + std::to_string(i) + "=text " + std::to_string(i) + "\r\n";
    TLng_Machen lng;
    lng.ResourceFileName = dir.Write("long.res", file);
    lng.Apply();
    for (std::size_t i = 0; i < kReplaceableMessageCount; ++i)
        EXPECT_EQ(Text(At(i)), "text " + std::to_string(i));
    EXPECT_EQ(Text(At(kReplaceableMessageCount)), BuiltinText(At(kReplaceableMessageCount)));
}

// After the replaceable block, an entry names the later message it
// translates, so a message added to the table cannot shift a translation.
TEST_F(ResourceStrings, EntriesAfterTheBlockReplaceLaterMessagesByName) {
    std::string block;
    for (std::size_t i = 0; i < kReplaceableMessageCount; ++i)
        block += "@" + std::to_string(i) + "=text " + std::to_string(i) + "\r\n";
    TLng_Machen lng;
    lng.ResourceFileName = dir.Write("named.res", block +
                                                      "; later messages\r\n"
                                                      "@UiNeverRun=not run yet\r\n"
                                                      "@ UiRunFailedTitle =Backup failed\r\n"
                                                      "@Running=not by name\r\n"
                                                      "@NoSuchMessage=ignored\r\n");
    EXPECT_EQ(lng.Apply(), kReplaceableMessageCount + 4);
    EXPECT_EQ(Text(Msg::UiNeverRun), "not run yet");
    EXPECT_EQ(Text(Msg::UiRunFailedTitle), "Backup failed");
    EXPECT_EQ(Text(Msg::Running), "text 13");  // the block is by position only
    EXPECT_EQ(Text(Msg::UiOverdue), BuiltinText(Msg::UiOverdue));

    // The next language's file leaves the names it lacks at their built-in text.
    lng.ResourceFileName = dir.Write("plain.res", block);
    lng.Apply();
    EXPECT_EQ(Text(Msg::UiNeverRun), BuiltinText(Msg::UiNeverRun));

    // Inside a short block a line is positional, whatever its name says.
    lng.ResourceFileName = dir.Write("short.res", "@1=one\r\n@UiNeverRun=two\r\n");
    lng.Apply();
    EXPECT_EQ(Text(At(1)), "two");
    EXPECT_EQ(Text(Msg::UiNeverRun), BuiltinText(Msg::UiNeverRun));
}

TEST_F(ResourceStrings, AnUnreadableFileIsAnErrorNamingIt) {
    std::string path = dir.Write("locked.res", "@1=one\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    pellmar::testing::GiveFolderToNobody(dir.path());
    EXPECT_TRUE(pellmar::testing::HoldsWithoutRoot([&] {
        TLng_Machen lng;
        lng.ResourceFileName = path;
        try {
            lng.Apply();
            std::cerr << "no error\n";
            return false;
        } catch (const Error& e) {
            if (std::string(e.what()).find(path) == std::string::npos)
                std::cerr << e.what() << "\n";
            return std::string(e.what()).find(path) != std::string::npos &&
                   Text(At(0)) == BuiltinText(At(0));
        }
    }));
}

}  // namespace
}  // namespace pellmar
