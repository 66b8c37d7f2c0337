/*
 * These tests cover how the shell picks and applies a language. LanguageForLocale maps locale
 * variables to an index in the Lang.ini list. ChooseLanguageAtFirstStart stores that index as
 * [Data] Lang only when no setting exists yet. ApplyLanguageTexts and ApplyLanguage lay a
 * language's message and system text files over the built-in texts. LanguageToApply decides
 * whether a selection needs applying. StandInForMissingLanguages unpacks the compiled-in English
 * into a cache folder, and EditorCaptionsOf reads editor captions. Each fixture test runs between
 * two ResetTexts calls and builds its AppPaths under a fresh temporary home, so texts and files
 * from one test cannot reach the next.
 */
#include "shell/language_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/app_paths.h"
#include "common/messages.h"
#include "common/string_holder.h"
#include "i18n/ini_file.h"
#include "support/child_check.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::ReadFile;
using testing::TempDir;

// The language list in Lang.ini form, with CRLF line ends: index 0 is Magyar (hu) and index 1 is
// English (en), and both name msg.lng as their message file.
const std::string kTwoLanguages =
    "[Magyar]\r\nLangShort=hu\r\nResFile=msg.lng\r\n\r\n"
    "[English]\r\nLangShort=en\r\nResFile=msg.lng\r\n";

// A name missing from the map yields nullopt, while a name mapped to "" yields an empty string;
// the LC_ALL="" case needs that difference to tell a set-but-empty variable from an unset one.
Environment FakeEnvironment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

// A message file that replaces the first `count` messages with "<tag> k".
std::string ResourceFile(const std::string& tag, std::size_t count = kReplaceableMessageCount) {
    // The leading ';' line is not an entry, so the "holds N of" count in a problem covers only the
    // @M lines; ResourceFile("en", 2) gives "@M0=en 0" and "@M1=en 1".
    std::string file = "; test messages\r\n";
    for (std::size_t i = 0; i < count; ++i)
        file += "@M" + std::to_string(i) + "=" + tag + " " + std::to_string(i) + "\r\n";
    return file;
}

// Lets the loops walk messages by position, from 0 to kReplaceableMessageCount - 1; the "en 0"
// checks on At(0) show that position k is the message the file's @Mk line replaces.
Msg At(std::size_t position) {
    return static_cast<Msg>(position);
}

class LanguageSetupTest : public ::testing::Test {
  protected:
    // Texts are global, so they are reset on both sides of every test; otherwise a language
    // applied earlier would show through the built-in checks.
    void SetUp() override { ResetTexts(); }
    void TearDown() override { ResetTexts(); }

    // The relative names here match the paths the tests pass to home.Write, so "pellmar.ini" and
    // "languages/..." land exactly where the code under test looks.
    AppPaths Paths() const {
        AppPaths p;
        p.home = home.path();
        p.sessions = home / "sessions";
        p.logs = home / "logs";
        p.settingsFile = home / "pellmar.ini";
        p.languages = home / "languages";
        return p;
    }

    TempDir home;
    // The single target that every ApplyLanguageTexts and ApplyLanguage call in a test writes
    // into.
    TLng_Machen messages;
};

// Of LC_ALL, LC_MESSAGES and LANG, the first non-empty one decides. An empty LC_ALL is skipped,
// but LC_ALL=C decides English even when LC_MESSAGES names Hungarian. Hungarian is matched
// regardless of case ("HU_hu") and also by the word "hungarian".
TEST(LanguageForLocale, TheFirstNonEmptyLocaleVariableDecides) {
    const std::vector<LanguageEntry> list{{"Magyar", "hu", "", "", ""},
                                          {"English", "en", "", "", ""}};
    struct Case {
        std::map<std::string, std::string> env;
        int expected;
    } cases[] = {
        {{{"LANG", "hu_HU.UTF-8"}}, 0},
        {{{"LANG", "en_GB.UTF-8"}}, 1},
        {{{"LANG", "de_DE.UTF-8"}}, 1},  // anything but Hungarian is English
        {{}, 1},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "hu_HU"}, {"LANG", "en_US"}}, 0},
        {{{"LC_ALL", "C"}, {"LC_MESSAGES", "hu_HU"}}, 1},
        {{{"LC_ALL", "hu"}, {"LANG", "en_US"}}, 0},
        {{{"LC_MESSAGES", "HU_hu"}}, 0},
        {{{"LANG", "hungarian"}}, 0},
    };
    // The trace lists the case's variables, so a failing expectation names the environment that
    // caused it.
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& [k, v] : c.env)
            trace += k + "=" + v + " ";
        EXPECT_EQ(LanguageForLocale(list, FakeEnvironment(c.env)), c.expected) << trace;
    }

    // Found by the folder name, wherever the list puts it; no match: the first.
    const std::vector<LanguageEntry> other{{"Deutsch", "de", "", "", ""},
                                           {"Magyar", "hu-HU", "", "", ""}};
    // "hu_HU" matches the "hu-HU" entry at index 1, so the list's order does not matter. With
    // "en_US" nothing matches, and the result is 0, the first entry.
    EXPECT_EQ(LanguageForLocale(other, FakeEnvironment({{"LANG", "hu_HU"}})), 1);
    EXPECT_EQ(LanguageForLocale(other, FakeEnvironment({{"LANG", "en_US"}})), 0);
    // An empty list has no first entry to fall back on, so the result is -1.
    EXPECT_EQ(LanguageForLocale({}, FakeEnvironment({{"LANG", "hu_HU"}})), -1);
}

// Without a settings file the Hungarian locale writes Lang=0. With an existing file only Lang is
// added, and the comment line, BoxHint and the [Other] section survive.
TEST_F(LanguageSetupTest, AFirstStartWritesTheLocalesLanguageAndKeepsTheOtherSettings) {
    home.Write("languages/Lang.ini", kTwoLanguages);
    EXPECT_EQ(ChooseLanguageAtFirstStart(Paths(), FakeEnvironment({{"LANG", "hu_HU.UTF-8"}})), 0);
    EXPECT_EQ(IniFile::Load(home / "pellmar.ini").ReadString("Data", "Lang"), "0");

    home.Write("pellmar.ini", "; mine\r\n[Data]\r\nBoxHint=1\r\n[Other]\r\nx=y\r\n");
    EXPECT_EQ(ChooseLanguageAtFirstStart(Paths(), FakeEnvironment({{"LANG", "en_US.UTF-8"}})), 1);
    const std::string written = ReadFile(home / "pellmar.ini");
    const IniFile ini = IniFile::Parse(written);
    EXPECT_EQ(ini.ReadString("Data", "Lang"), "1");
    EXPECT_EQ(ini.ReadString("Data", "BoxHint"), "1");
    EXPECT_EQ(ini.ReadString("Other", "x"), "y");
    EXPECT_NE(written.find("; mine"), std::string::npos);
}

// Any stored Lang, even -1 or an index beyond the list such as 7, makes the call return nullopt
// and leaves the file unchanged to the byte.
TEST_F(LanguageSetupTest, AnExplicitSettingWinsAndNoListWritesNothing) {
    home.Write("languages/Lang.ini", kTwoLanguages);
    for (const char* stored : {"0", "1", "-1", "7"}) {
        const std::string before = std::string("[Data]\r\nLang=") + stored + "\r\n";
        home.Write("pellmar.ini", before);
        EXPECT_EQ(ChooseLanguageAtFirstStart(Paths(), FakeEnvironment({{"LANG", "en_US"}})),
                  std::nullopt)
            << stored;
        EXPECT_EQ(ReadFile(home / "pellmar.ini"), before);
    }

    // A home with no languages folder yields nullopt and does not create a settings file.
    TempDir bare;
    AppPaths paths = Paths();
    paths.languages = bare / "languages";
    paths.settingsFile = bare / "pellmar.ini";
    EXPECT_EQ(ChooseLanguageAtFirstStart(paths, FakeEnvironment({{"LANG", "en_US"}})),
              std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(paths.settingsFile));
}

TEST_F(LanguageSetupTest, ACompleteMessageFileReplacesEveryMessage) {
    home.Write("languages/Lang.ini", kTwoLanguages);
    home.Write("languages/en/msg.lng", ResourceFile("en"));
    home.Write("pellmar.ini", "[Data]\r\nLang=1\r\n");
    // With index -1 the stored Lang=1 is used, which selects English.
    const LanguageSetup setup = ApplyLanguageTexts(-1, Paths(), messages);
    EXPECT_EQ(setup.problem, "");
    ASSERT_TRUE(setup.language);
    EXPECT_EQ(setup.language->shortName, "en");
    EXPECT_EQ(Text(At(0)), "en 0");
    // The last replaceable message is checked as well, so a loader that stopped early would fail
    // here.
    EXPECT_EQ(Text(At(kReplaceableMessageCount - 1)),
              "en " + std::to_string(kReplaceableMessageCount - 1));
}

// Whatever is wrong with the language, the program goes on with the
// built-in texts (never blank ones, never the texts of the language applied
// before) and says once what is wrong.
TEST_F(LanguageSetupTest, ABrokenLanguageFallsBackToTheBuiltInTextsWithOneMessage) {
    struct Case {
        const char* name;
        int index;
        std::string setting;
        std::string resource;  // the English message file; "-" for none
        const char* problemPart;
        bool languageResolved;
    } cases[] = {
        {"setting outside the list", -1, "Lang=5", ResourceFile("en"), "Lang=5", false},
        {"negative setting", -1, "Lang=-3", ResourceFile("en"), "Lang=-3", false},
        {"index outside the list", 2, "Lang=1", ResourceFile("en"), "Language number 2", false},
        {"missing message file", -1, "Lang=1", "-", "does not exist", true},
        {"no entries at all", -1, "Lang=1", std::string("\x00\x01\xff\xfe garbage", 13),
         "holds 0 of", true},
    };
    // Each case first applies a complete third language. A fallback that kept the previous texts
    // would then show "other k" instead of the built-in text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A complete language first, so a fallback that kept it would show.
        home.Write("languages/Lang.ini",
                   kTwoLanguages + "[Other]\r\nLangShort=xx\r\nResFile=m\r\n");
        home.Write("languages/xx/m", ResourceFile("other"));
        ApplyLanguageTexts(2, Paths(), messages);
        ASSERT_EQ(Text(At(0)), "other 0");

        // The list is rewritten without [Other], so index 2 is now past the end, as the "Language
        // number 2" case needs.
        home.Write("languages/Lang.ini", kTwoLanguages);
        // The message file is removed before every case, so the "-" case finds none and the other
        // cases start from their own resource only.
        std::filesystem::remove(home / "languages/en/msg.lng");
        if (c.resource != "-")
            home.Write("languages/en/msg.lng", c.resource);
        home.Write("pellmar.ini", "[Data]\r\n" + c.setting + "\r\n");
        const LanguageSetup setup = ApplyLanguageTexts(c.index, Paths(), messages);
        EXPECT_NE(setup.problem.find(c.problemPart), std::string::npos) << setup.problem;
        // The problem must fit on one line, so it can be shown once as a single notice.
        EXPECT_EQ(setup.problem.find('\n'), std::string::npos) << "one line";
        // A language resolves when its list entry is found, even if its message file is missing or
        // empty. It does not resolve for a setting or index outside the list.
        EXPECT_EQ(setup.language.has_value(), c.languageResolved);
        for (std::size_t i = 0; i < kReplaceableMessageCount; ++i)
            ASSERT_EQ(Text(At(i)), BuiltinText(At(i))) << i;
    }
}

// A file with three entries replaces messages 0 to 2 and leaves message 3 onward built-in. The
// problem names both the count and the file's full path.
TEST_F(LanguageSetupTest, AShortMessageFileKeepsTheBuiltInTextsItDoesNotReach) {
    home.Write("languages/Lang.ini", kTwoLanguages);
    home.Write("languages/en/msg.lng", ResourceFile("en", 3));
    home.Write("pellmar.ini", "[Data]\r\nLang=1\r\n");
    const LanguageSetup setup = ApplyLanguageTexts(-1, Paths(), messages);
    EXPECT_NE(setup.problem.find("holds 3 of the " + std::to_string(kReplaceableMessageCount)),
              std::string::npos)
        << setup.problem;
    EXPECT_NE(setup.problem.find(home / "languages/en/msg.lng"), std::string::npos);
    EXPECT_TRUE(setup.language);
    EXPECT_EQ(Text(At(2)), "en 2");
    EXPECT_EQ(Text(At(3)), BuiltinText(At(3)));
    // A message reached by name rather than position keeps its built-in text too.
    EXPECT_EQ(Text(Msg::NoSchedule), BuiltinText(Msg::NoSchedule));
}

TEST_F(LanguageSetupTest, AnUnreadableMessageFileIsNamedAndTheBuiltInTextsStay) {
    home.Write("languages/Lang.ini", kTwoLanguages);
    const std::string file = home.Write("languages/en/msg.lng", ResourceFile("en"));
    // Mode 0 makes the message file unreadable for its owner. Root ignores file modes, so the
    // check runs through HoldsWithoutRoot after GiveFolderToNobody hands the home over.
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    pellmar::testing::GiveFolderToNobody(home.path());
    EXPECT_TRUE(pellmar::testing::HoldsWithoutRoot([&] {
        const LanguageSetup setup = ApplyLanguageTexts(1, Paths(), messages);
        // The lambda reports only a bool, so the actual problem text is printed to help diagnose a
        // failure.
        if (setup.problem.find(file) == std::string::npos)
            std::cerr << "problem: " << setup.problem << "\n";
        return setup.problem.find(file) != std::string::npos &&
               Text(Msg::Running) == BuiltinText(Msg::Running);
    }));
}

TEST_F(LanguageSetupTest, WithoutALanguageListTheBuiltInTextsSpeakQuietly) {
    home.Write("languages/Lang.ini", kTwoLanguages);
    home.Write("languages/en/msg.lng", ResourceFile("en"));
    // English is applied first, so the later check proves the texts return to built-in rather than
    // staying English.
    ApplyLanguageTexts(1, Paths(), messages);
    ASSERT_EQ(Text(At(0)), "en 0");

    std::filesystem::remove_all(home / "languages");
    // With no Lang.ini at all there is neither a problem nor a resolved language, and the built-in
    // texts come back.
    const LanguageSetup setup = ApplyLanguageTexts(-1, Paths(), messages);
    EXPECT_EQ(setup.problem, "");
    EXPECT_FALSE(setup.language);
    EXPECT_EQ(Text(At(0)), BuiltinText(At(0)));

    // A stored -1 (written while there was no list) means the first language.
    home.Write("languages/Lang.ini", kTwoLanguages);
    home.Write("languages/hu/msg.lng", ResourceFile("hu"));
    home.Write("pellmar.ini", "[Data]\r\nLang=-1\r\n");
    // Stored -1 with list index 0 being Magyar gives Hungarian texts and no problem.
    EXPECT_EQ(ApplyLanguageTexts(-1, Paths(), messages).problem, "");
    EXPECT_EQ(Text(At(0)), "hu 0");
}

// When confirming the settings or starting applies a language.
TEST_F(LanguageSetupTest, ALanguageIsAppliedWhenItChangedOrAtStart) {
    // LanguageToApply returns the index to apply, or nullopt when nothing needs applying. With
    // force set, a selection equal to the stored one is still applied. Without a list, or with -1
    // selected and not forced, nothing is applied. Forced -1 returns -1 only when some language is
    // stored. A missing setting reads as 0, so selecting 0 counts as unchanged.
    struct Case {
        const char* name;
        bool list;           // languages/Lang.ini exists
        const char* stored;  // Lang in the settings file; nullptr: none
        int selected;
        bool force;
        std::optional<int> expected;
    } cases[] = {
        {"unchanged", true, "1", 1, false, std::nullopt},
        {"changed", true, "1", 0, false, 0},
        {"unchanged at start", true, "1", 1, true, 1},
        {"no list", false, "1", 0, true, std::nullopt},
        {"nothing selected", true, "1", -1, false, std::nullopt},
        {"nothing selected at start, a language stored", true, "5", -1, true, -1},
        {"nothing selected at start, none stored", true, "-1", -1, true, std::nullopt},
        {"no setting yet", true, nullptr, 0, false, std::nullopt},  // reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the list and the settings file are cleared, so each case sees only what it writes
        // itself.
        std::filesystem::remove_all(home / "languages");
        std::filesystem::remove(home / "pellmar.ini");
        if (c.list)
            home.Write("languages/Lang.ini", kTwoLanguages);
        if (c.stored)
            home.Write("pellmar.ini", std::string("[Data]\r\nLang=") + c.stored + "\r\n");
        EXPECT_EQ(LanguageToApply(Paths(), c.selected, c.force), c.expected);
    }
}

TEST_F(LanguageSetupTest, ApplyingALanguageLoadsItsSystemTexts) {
    home.Write("languages/Lang.ini", "[English]\r\nLangShort=en\r\nResFile=msg.lng\r\n");
    home.Write("languages/en/msg.lng", ResourceFile("en"));
    home.Write("languages/en/System.ksh", "[BCK_TABS]\r\nGeneral\r\n");
    TStringHolder system;
    // ApplyLanguage also reads the language's System.ksh into the holder. Each line under
    // [BCK_TABS] becomes one entry of that section.
    LanguageSetup setup = ApplyLanguage(0, Paths(), messages, system);
    EXPECT_EQ(setup.problem, "");
    EXPECT_EQ(system.GetSection("BCK_TABS"), std::vector<std::string>{"General"});
}

// No language files anywhere: the English files compiled into the program
// stand in for every message, whatever the stored setting names, and the
// notice says where the files were looked for.
TEST_F(LanguageSetupTest, TheBuiltInLanguageStandsInForMissingFiles) {
    AppPaths p = Paths();
    // languagesMissing is what makes StandInForMissingLanguages act at all. languagesSearched
    // lists the folders that the notice reports, in order.
    p.languagesMissing = true;
    p.languagesSearched = {home / "languages", "/nonexistent/share"};
    home.Write("pellmar.ini", "[Data]\r\nLang=1\r\n");  // names a second language
    // The compiled-in files are unpacked into a folder under the cache whose name starts with
    // "languages-". p.languages is pointed there, and builtinLanguage is set.
    StandInForMissingLanguages(p, home / "cache");
    ASSERT_TRUE(p.builtinLanguage);
    EXPECT_EQ(p.languages.rfind(home / "cache/languages-", 0), 0u) << p.languages;
    EXPECT_TRUE(std::filesystem::exists(p.languages + "/en/Messages.lng"));
    EXPECT_EQ(ReadFile(p.languages + "/en/System.ksh"),
              ReadFile(std::string(PELLMAR_SOURCE_DIR) + "/languages/en/System.ksh"));

    EXPECT_EQ(ChooseLanguageAtFirstStart(p, FakeEnvironment({{"LANG", "hu_HU.UTF-8"}})),
              std::nullopt);
    // The stored Lang=1 names a second language, but English is applied anyway. The notice lists
    // each searched folder in quotes, separated by ", ".
    const LanguageSetup setup = ApplyLanguageTexts(-1, p, messages);
    EXPECT_EQ(Text(Msg::PhaseSucceeded), " succeeded");
    ASSERT_TRUE(setup.language);
    EXPECT_EQ(setup.language->shortName, "en");
    EXPECT_EQ(setup.problem, "No language files were found (looked in \"" + home / "languages" +
                                 "\", \"/nonexistent/share\"): the program speaks its built-in "
                                 "English");
    EXPECT_EQ(ReadFile(home / "pellmar.ini"), "[Data]\r\nLang=1\r\n");

    // A second start uses the same folder and leaves its files alone.
    struct stat before {};
    // The file's inode is recorded, so the second call can be shown to reuse the file rather than
    // write a new one.
    ASSERT_EQ(::stat((p.languages + "/en/Messages.lng").c_str(), &before), 0);
    AppPaths again = Paths();
    again.languagesMissing = true;
    StandInForMissingLanguages(again, home / "cache");
    EXPECT_EQ(again.languages, p.languages);
    struct stat after {};
    ASSERT_EQ(::stat((p.languages + "/en/Messages.lng").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A cache that cannot be written leaves the system's own texts, and says so.
    home.Write("blocked", "a file where the cache folder should be");
    AppPaths blocked = Paths();
    blocked.languagesMissing = true;
    StandInForMissingLanguages(blocked, home / "blocked");
    EXPECT_FALSE(blocked.builtinLanguage);
    ResetTexts();
    const LanguageSetup plain = ApplyLanguageTexts(-1, blocked, messages);
    EXPECT_EQ(Text(Msg::PhaseSucceeded), BuiltinText(Msg::PhaseSucceeded));
    EXPECT_NE(plain.problem.find("the system's own texts"), std::string::npos) << plain.problem;

    // Asked for the system's own texts: no stand-in and no notice.
    AppPaths own = Paths();
    own.languagesMissing = true;
    own.systemTextsOnly = true;
    StandInForMissingLanguages(own, home / "cache2");
    EXPECT_FALSE(own.builtinLanguage);
    EXPECT_EQ(ApplyLanguageTexts(-1, own, messages).problem, "");
}

TEST(EditorCaptionsOf, TheEditorsEntriesOverTheInheritedOnesAndTheSystemTextsLists) {
    TempDir dir;
    // sep divides the fields of a Components.ini value. The first field is the caption, and "?" in
    // a field leaves the built-in value.
    const std::string sep = "\xC2\xA6";
    LanguagePaths language;
    language.propertyFile =
        dir.Write("Components.ini", "[Inherited]\r\nLabel6 = Name:" + sep + "?" + sep +
                                        "\r\nLabel7 = From:" + sep +
                                        "\r\n\r\n[TFFilterDlgBCK]\r\nLabel6 = Description:" + sep +
                                        "?" + sep + "\r\nLabel8 = ?" + sep + "\r\n");
    language.systemTextFile = dir.Write(
        "System.ksh", "[BCK_STRDAYSNAME]\r\nMon\r\nTue\r\nWed\r\nThu\r\nFri\r\nSat\r\nSun\r\n");
    // Label6 comes from the window's own [TFFilterDlgBCK] section, Label7 only from [Inherited],
    // and Label8 is "?" so it stays built-in. Weekday names come from System.ksh, and tab captions
    // stay built-in because that file has no section for them.
    const EditorCaptions captions = EditorCaptionsOf(language);
    const EditorCaptions builtIn;
    EXPECT_EQ(captions.Label6, "Description:");  // the window's own section wins
    EXPECT_EQ(captions.Label7, "From:");         // inherited
    EXPECT_EQ(captions.Label8, builtIn.Label8);  // "?" leaves it
    EXPECT_EQ(captions.weekdayNames.front(), "Mon");
    EXPECT_EQ(captions.tabCaptions, builtIn.tabCaptions);

    // A numeric field that does not read: none of the file, not half of it.
    dir.Write("Components.ini", "[TFFilterDlgBCK]\r\nLabel6 = Description:" + sep + "?" + sep +
                                    "?" + sep + "?" + sep + "x" + sep + "\r\n");
    // A value with an "x" field that does not read makes the whole result built-in, including the
    // weekday names from the untouched System.ksh.
    EXPECT_EQ(EditorCaptionsOf(language).Label6, builtIn.Label6);
    EXPECT_EQ(EditorCaptionsOf(language).weekdayNames, builtIn.weekdayNames);

    LanguagePaths missing;
    missing.propertyFile = dir / "none.ini";
    missing.systemTextFile = dir / "none.ksh";
    // Missing property and system text files also give the built-in captions, without failing.
    EXPECT_EQ(EditorCaptionsOf(missing).Label6, builtIn.Label6);
}

}  // namespace
}  // namespace pellmar
