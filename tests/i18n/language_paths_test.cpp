/*
 * Tests how the language list is read and turned into file paths, from the IniFile parser up to
 * choosing the languages folder. The IniFile cases fix section order, case-insensitive lookup,
 * trimming and quote handling. ReadLanguageList and ResolveLanguagePaths are checked against the
 * shared fixture folder, including how index -1 falls back on the Lang value of a settings file.
 * Errors are compared by their full message through ErrorOf. The ResolveAppPaths cases build home,
 * build and package trees in TempDir folders and check the order in which folders are searched,
 * changing PELLMAR_LANGUAGES only for one test and restoring its earlier value.
 */
#include "i18n/language_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "common/app_paths.h"
#include "common/errors.h"
#include "i18n/i18n_test_support.h"
#include "i18n/ini_file.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::TempDir;

using i18n_test::ErrorOf;
using i18n_test::kLanguages;

TEST(IniFile, ReadsSectionsInFileOrder) {
    IniFile ini = IniFile::Parse(
        "ignored=before any section\r\n"
        "[ Second ]\r\n"
        "; a comment=not a key\r\n"
        "Key = value with blanks  \r\n"
        "Quoted=\" kept blanks \"\r\n"
        "NoEquals\r\n"
        "key=second of the same key\r\n"
        "[First]\r\n"
        "Lang=2\r\n"
        "[Unclosed\r\n"
        "Odd='x\r\n");
    // The line before the first section is dropped, and an unclosed header still opens a section
    // named by the rest of its line.
    ASSERT_EQ(ini.Sections().size(), 3u);
    EXPECT_EQ(ini.Sections()[0].name, "Second");
    EXPECT_EQ(ini.Sections()[1].name, "First");
    EXPECT_EQ(ini.Sections()[2].name, "Unclosed");
    // Section and key names match regardless of case, values lose their outer blanks, and of two
    // lines with the same key the first one is kept.
    EXPECT_EQ(ini.ReadString("second", "KEY"), "value with blanks");
    EXPECT_EQ(ini.ReadString("Second", "Quoted"), " kept blanks ");
    // A line starting with ';' is a comment, so its '=' makes no key.
    EXPECT_EQ(ini.ReadString("Second", "; a comment"), "");
    // A lone quote with no closing partner stays part of the value.
    EXPECT_EQ(ini.ReadString("Unclosed", "Odd"), "'x");
    EXPECT_EQ(ini.ReadString("Missing", "Key", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("First", "Lang", 0), 2);
    // A value that is not a number gives the default.
    EXPECT_EQ(ini.ReadInteger("Second", "Key", -5), -5);
}

TEST(LanguageList, ReadsTheFixtureList) {
    auto languages = ReadLanguageList(kLanguages);
    ASSERT_EQ(languages.size(), 2u);
    EXPECT_EQ(languages[0].name, "English");
    EXPECT_EQ(languages[1].name, "Magyar nyelvű");  // a Windows-1250 list is converted
    EXPECT_EQ(languages[1].LangShort, "Magyar");
    EXPECT_EQ(languages[1].TipFile, "");
    // A folder without a list gives an empty list rather than an error.
    EXPECT_TRUE(ReadLanguageList("/nonexistent/languages").empty());
}

TEST(LanguageList, ResolvesTheChosenLanguagesPaths) {
    TempDir home;
    // Each path is the languages folder, then the language's short name as a folder, then the file
    // name the list gives.
    LanguagePaths p = ResolveLanguagePaths(0, kLanguages, home / "pellmar.ini");
    EXPECT_EQ(p.shortName, "English");
    EXPECT_EQ(p.resourceFile, kLanguages + "/English/english.res");
    EXPECT_EQ(p.tipFile, kLanguages + "/English/tips.txt");
    EXPECT_EQ(p.helpFile, kLanguages + "/English/help/index.html");  // "\" of a Windows list
    EXPECT_EQ(p.propertyFile, kLanguages + "/English/Components.ini");
    EXPECT_EQ(p.systemTextFile, kLanguages + "/English/System.ksh");

    LanguagePaths m = ResolveLanguagePaths(1, kLanguages, home / "pellmar.ini");
    EXPECT_EQ(m.shortName, "Magyar");
    EXPECT_EQ(m.resourceFile, kLanguages + "/Magyar/magyar.res");
    // Files the list does not name have no path.
    EXPECT_EQ(m.tipFile, "");
    EXPECT_EQ(m.helpFile, "");
    // Components.ini and System.ksh are built from the short name alone, so they have paths even
    // where the list names no tip or help file.
    EXPECT_EQ(m.propertyFile, kLanguages + "/Magyar/Components.ini");
}

TEST(LanguageList, IndexMinusOneTakesTheStoredSetting) {
    TempDir home;
    struct Case {
        const char* settings;  // nullptr: no settings file
        const char* shortName;
    } cases[] = {
        {nullptr, "English"},
        {"[Data]\r\nLang=1\r\n", "Magyar"},
        {"[data]\r\nlang = 1\r\n", "Magyar"},
        {"[Data]\r\nLang=abc\r\n", "English"},
        {"[Other]\r\nLang=1\r\n", "English"},
        // Stored by a run that had no language list, or by an older list:
        // the first language, not a refusal to start.
        {"[Data]\r\nLang=-1\r\n", "English"},
        {"[Data]\r\nLang=7\r\n", "English"},
    };
    for (const auto& c : cases) {
        std::string settings = home / "pellmar.ini";
        // Removes the previous case's settings file, so a case without one really reads none.
        std::remove(settings.c_str());
        if (c.settings)
            home.Write("pellmar.ini", c.settings);
        EXPECT_EQ(ResolveLanguagePaths(-1, kLanguages, settings).shortName, c.shortName)
            << (c.settings ? c.settings : "no settings file");
    }
}

TEST(LanguageList, FailuresAreErrorsNamingTheList) {
    TempDir home;
    std::string list = kLanguages + "/Lang.ini";
    // The message gives the index, the list's full path and how many languages it names; -2 fails
    // the same way, because only -1 has a special meaning.
    EXPECT_EQ(ErrorOf([&] { ResolveLanguagePaths(2, kLanguages, home / "pellmar.ini"); }),
              "Language number 2 is not in the language list \"" + list +
                  "\", which names 2 language(s)");
    EXPECT_EQ(ErrorOf([&] { ResolveLanguagePaths(-2, kLanguages, home / "pellmar.ini"); }),
              "Language number -2 is not in the language list \"" + list +
                  "\", which names 2 language(s)");

    // The home folder has no Lang.ini yet, so the list is missing; once a list holding only a
    // comment is written, index -1 fails because the list is empty.
    EXPECT_EQ(ErrorOf([&] { ResolveLanguagePaths(0, home.path(), home / "pellmar.ini"); }),
              "The language list \"" + home / "Lang.ini" + "\" does not exist");
    home.Write("Lang.ini", "; no languages yet\r\n");
    EXPECT_EQ(ErrorOf([&] { ResolveLanguagePaths(-1, home.path(), home / "pellmar.ini"); }),
              "The language list \"" + home / "Lang.ini" + "\" names no language");
}

TEST(LanguageList, UsesTheApplicationFoldersLanguages) {
    TempDir home;
    home.Write("languages/Lang.ini", "[Deutsch]\r\nLangShort=German\r\nResFile=de.res\r\n");
    home.Write("pellmar.ini", "[Data]\r\nLang=0\r\n");
    // Languages in the application folder come first, whatever executable path is given.
    AppPaths paths = ResolveAppPaths(home.path(), "/usr/bin/pellmar");
    LanguagePaths p = ResolveLanguagePaths(-1, paths);
    // The folder is the short name German, not the section name Deutsch.
    EXPECT_EQ(p.resourceFile, home / "languages/German/de.res");
    EXPECT_EQ(p.systemTextFile, home / "languages/German/System.ksh");
}

TEST(LanguageFolder, ShareFolderBesideTheExecutableThenThePrefix) {
    TempDir home;
    TempDir tree;
    tree.Write("usr/bin/pellmar", "");
    const std::string exe = tree / "usr/bin/pellmar";
    const std::string prefix = "/nonexistent/prefix/share/pellmar/languages";

    // Nothing installed beside the executable: the configured prefix.
    EXPECT_EQ(ResolveAppPaths(home.path(), exe, prefix).languages, prefix);
    // No prefix either: the application folder's, even before it exists.
    EXPECT_EQ(ResolveAppPaths(home.path(), exe).languages, home / "languages");

    // An unpacked package tree finds its own share folder wherever it lies.
    tree.Write("usr/share/pellmar/languages/Lang.ini", "");
    // An empty Lang.ini in usr/share/pellmar/languages beside the executable's usr/bin is enough
    // to choose that folder over the prefix.
    EXPECT_EQ(ResolveAppPaths(home.path(), exe, prefix).languages,
              tree / "usr/share/pellmar/languages");

    // The application folder's own languages still win.
    home.Write("languages/Lang.ini", "");
    // A Lang.ini in the home folder outranks both the share folder and the prefix.
    EXPECT_EQ(ResolveAppPaths(home.path(), exe, prefix).languages, home / "languages");
}

// A program still in its build tree finds the repository's languages; an
// installed one (or a test binary, which asks for the system's own texts)
// does not; PELLMAR_LANGUAGES names the last folder to look in.
TEST(LanguageFolder, TheBuildTreeFindsTheRepositorysLanguagesLast) {
    TempDir home, build, repo;
    repo.Write("languages/Lang.ini", "");
    const std::string repoLanguages = repo / "languages";
    const std::string inBuild = build / "src/cli/pellmar-cli";
    // The variable's value is saved so it can be put back at the end, and it is unset first so the
    // build-tree search runs without it.
    const char* saved = std::getenv("PELLMAR_LANGUAGES");
    const std::string savedValue = saved ? saved : "";
    ::unsetenv("PELLMAR_LANGUAGES");

    // The last two arguments are the build folder and the repository's languages, used only when
    // the executable lies inside that build folder.
    AppPaths p =
        ResolveAppPaths(home.path(), inBuild, "/nonexistent/share", build.path(), repoLanguages);
    EXPECT_EQ(p.languages, repoLanguages);
    EXPECT_FALSE(p.languagesMissing);
    // Search order: home, the share folder relative to the executable's parent directory, the
    // prefix, and the repository last.
    EXPECT_EQ(p.languagesSearched,
              (std::vector<std::string>{home / "languages", build / "src/share/pellmar/languages",
                                        "/nonexistent/share", repoLanguages}));

    // Installed elsewhere: never the repository's, whatever it holds.
    p = ResolveAppPaths(home.path(), "/usr/bin/pellmar-cli", "/nonexistent/share", build.path(),
                        repoLanguages);
    EXPECT_TRUE(p.languagesMissing);
    // When nothing is found, languages still reports the prefix and languagesMissing is set.
    EXPECT_EQ(p.languages, "/nonexistent/share");
    // A sibling folder whose name starts like the build folder is not in it.
    p = ResolveAppPaths(home.path(), build.path() + "-old/pellmar-cli", "", build.path(),
                        repoLanguages);
    // The build path followed by "-old" begins with the same text but is not inside the build
    // folder, so the repository is not searched.
    EXPECT_TRUE(p.languagesMissing);

    ::setenv("PELLMAR_LANGUAGES", (home / "mine").c_str(), 1);
    // A non-empty PELLMAR_LANGUAGES replaces the repository as the last folder searched.
    p = ResolveAppPaths(home.path(), inBuild, "", build.path(), repoLanguages);
    EXPECT_TRUE(p.languagesMissing);
    EXPECT_EQ(p.languagesSearched.back(), home / "mine");
    EXPECT_FALSE(p.systemTextsOnly);

    ::setenv("PELLMAR_LANGUAGES", "", 1);
    // An empty PELLMAR_LANGUAGES sets systemTextsOnly.
    p = ResolveAppPaths(home.path(), inBuild, "", build.path(), repoLanguages);
    EXPECT_TRUE(p.languagesMissing);
    EXPECT_TRUE(p.systemTextsOnly);
    // The application folder's own languages count in every case.
    home.Write("languages/Lang.ini", "");
    p = ResolveAppPaths(home.path(), inBuild, "", build.path(), repoLanguages);
    // Home languages still win while the variable is empty.
    EXPECT_EQ(p.languages, home / "languages");
    EXPECT_FALSE(p.languagesMissing);

    ::setenv("PELLMAR_LANGUAGES", savedValue.c_str(), 1);
    // Setting an empty value is not the same as having no variable, so it is removed again when
    // none existed before.
    if (!saved)
        ::unsetenv("PELLMAR_LANGUAGES");
}

}  // namespace
}  // namespace pellmar
