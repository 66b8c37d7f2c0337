/*
 * Tests the settings ini file. LoadSettings reads the [Data] section into AppSettings and gives
 * defaults for anything missing or empty. SaveSettings writes the keys back, keeping every
 * unrelated line and converting the file to CRLF. LoadCompressionSetting reads only the
 * compression key, so a run still gets its level when another key is broken. Section and key names
 * match regardless of letter case and surrounding spaces. Failures throw errors that name the
 * file, and for a bad value also the key and the value.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "common/errors.h"
#include "i18n/ini_file.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::ReadFile;
using testing::TempDir;

// A missing file, a file without a Data section, and keys with empty values all equal
// default-constructed settings.
TEST(Settings, MissingFileSectionOrKeysGiveTheDefaults) {
    TempDir home;
    EXPECT_EQ(LoadSettings(home / "pellmar.ini"), AppSettings{});
    home.Write("other.ini", "[Other]\r\nShowSysTray=1\r\n");
    EXPECT_EQ(LoadSettings(home / "other.ini"), AppSettings{});
    home.Write("empty.ini", "[Data]\r\nShowSysTray=\r\nLang=\r\n");
    EXPECT_EQ(LoadSettings(home / "empty.ini"), AppSettings{});
}

TEST(Settings, ReadsFlagsByTheFlagRuleAndLangAsAnInteger) {
    TempDir home;
    struct Case {
        const char* value;
        bool flag;
    } flags[] = {{"1", true},    {"0", false},     {"-1", true},   {"2", true},
                 {"true", true}, {"FALSE", false}, {"True", true}, {"\"1\"", true},
                 {" 0 ", false}, {"+0", false},    {"-0", false}};
    for (const auto& c : flags) {
        SCOPED_TRACE(c.value);
        // Each key ends with a different line break (CRLF, LF, CR, CRLF), so all three separators
        // are checked in one file; the section and key are written in lower case.
        const std::string path =
            home.Write("flags.ini", std::string("[data]\r\nshowsystray=") + c.value +
                                        "\r\nBRWinStart=" + c.value + "\nBoxHint=" + c.value +
                                        "\rAskOnExit=" + c.value + "\r\n");
        AppSettings s = LoadSettings(path);
        EXPECT_EQ(s.ShowSysTray, c.flag);
        EXPECT_EQ(s.BRWinStart, c.flag);
        EXPECT_EQ(s.BoxHint, c.flag);
        EXPECT_EQ(s.AskOnExit, c.flag);
    }

    struct LangCase {
        const char* value;
        int lang;
    } langs[] = {{"3", 3},   {"-1", -1}, {"abc", 0},        {"2x", 0},
                 {"0x1", 0}, {"1.5", 0}, {"4294967297", 0}, {"-2147483648", INT_MIN}};
    for (const auto& c : langs) {
        SCOPED_TRACE(c.value);
        const std::string path = home.Write("lang.ini", std::string("[Data]\r\nLang=") + c.value);
        EXPECT_EQ(LoadSettings(path).Lang, c.lang);
    }
}

TEST(Settings, AFlagThatDoesNotReadNamesTheFileTheKeyAndTheValue) {
    TempDir home;
    // ShowSysTray=0 reads fine, so the error must come from BoxHint and quote the rejected value.
    for (const char* value : {"yes", "on", "1x", "t"}) {
        SCOPED_TRACE(value);
        const std::string path =
            home.Write("pellmar.ini", std::string("[Data]\r\nShowSysTray=0\r\nBoxHint=") + value);
        try {
            LoadSettings(path);
            ADD_FAILURE() << "no error";
        } catch (const InputError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(path), std::string::npos) << text;
            EXPECT_NE(text.find("BoxHint"), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("'") + value + "' is not a valid boolean value"),
                      std::string::npos)
                << text;
        }
    }
}

TEST(Settings, SavesAFreshFileInTheIniFormat) {
    TempDir home;
    const std::string path = home / "pellmar.ini";
    // Aggregate order as the output shows: ShowSysTray, BRWinStart, BoxHint, AskOnExit, Lang,
    // NotifyFailures. Compression is left at its default and is written as normal.
    SaveSettings(path, AppSettings{true, false, true, false, -1, false});
    EXPECT_EQ(ReadFile(path),
              "[Data]\r\nShowSysTray=1\r\nBRWinStart=0\r\nBoxHint=1\r\nAskOnExit=0\r\nLang=-1\r\n"
              "Notify=0\r\nCompression=normal\r\n");
}

TEST(Settings, SaveKeepsEveryOtherLineAndRewritesTheKeysWhereTheReaderFindsThem) {
    TempDir home;
    // LF line ends, Windows-1250 text ("Tömörítés=9" has ö and í), a comment,
    // odd spacing and letter case, a duplicate key, a second Data section.
    const std::string path = home.Write("pellmar.ini",
                                        "; written by hand\n"
                                        "[Performance]\n"
                                        "Compression=6\n"
                                        "\n"
                                        "[ data ]\n"
                                        "  showsystray = 0\n"
                                        "Compression=fast\n"
                                        "Lang=abc\n"
                                        "lang=7\n"
                                        "; Lang=8\n"
                                        "\n"
                                        "[Extra]\n"
                                        "T\xF6m\xF6r\xEDt\xE9s=9\n"
                                        "[Data]\n"
                                        "BoxHint=1\n");
    // NotifyFailures is not given, so it keeps its default and is written as Notify=1.
    const AppSettings written{true, true, false, true, 2};
    SaveSettings(path, written);
    // Traced rewrite: "[ data ]" is matched as Data. showsystray is replaced by ShowSysTray=1,
    // Data's Compression=fast by the default normal, and the first Lang by Lang=2. The duplicate
    // lang=7, the comment and the second [Data] stay as they were. The missing keys are appended
    // after the section's last entry and before its blank line. Windows-1250 bytes become UTF-8.
    EXPECT_EQ(ReadFile(path),
              "; written by hand\r\n"
              "[Performance]\r\n"
              "Compression=6\r\n"
              "\r\n"
              "[ data ]\r\n"
              "ShowSysTray=1\r\n"
              "Compression=normal\r\n"
              "Lang=2\r\n"
              "lang=7\r\n"
              "; Lang=8\r\n"
              "BRWinStart=1\r\n"
              "BoxHint=0\r\n"
              "AskOnExit=1\r\n"
              "Notify=1\r\n"
              "\r\n"
              "[Extra]\r\n"
              "T\xC3\xB6m\xC3\xB6r\xC3\xADt\xC3\xA9s=9\r\n"
              "[Data]\r\n"
              "BoxHint=1\r\n");
    // Reloading gives the written values back, so the reader takes the first Data section and the
    // first duplicate key, the same places the writer replaced.
    EXPECT_EQ(LoadSettings(path), written);
    const IniFile ini = IniFile::Load(path);
    EXPECT_EQ(ini.ReadString("Performance", "Compression"), "6");
    EXPECT_EQ(ini.ReadString("Data", "Compression"), "normal");

    // Saving again changes only the values.
    const AppSettings changed{false, false, true, false, 0};
    SaveSettings(path, changed);
    EXPECT_EQ(LoadSettings(path), changed);
    // Still four sections (Performance, data, Extra, Data): a second save adds no section.
    EXPECT_EQ(IniFile::Load(path).Sections().size(), 4u);
}

TEST(Settings, RoundTripsEveryFlagAlone) {
    TempDir home;
    const std::string path = home / "pellmar.ini";
    // Each round sets a single flag among the first four; at bit 4 all four are off and
    // NotifyFailures is turned off instead. Lang runs from -1 to 3.
    for (int bit = 0; bit < 5; ++bit) {
        AppSettings s;
        s.ShowSysTray = bit == 0;
        s.BRWinStart = bit == 1;
        s.BoxHint = bit == 2;
        s.AskOnExit = bit == 3;
        s.NotifyFailures = bit != 4;  // on unless turned off
        s.Lang = bit - 1;
        SaveSettings(path, s);
        EXPECT_EQ(LoadSettings(path), s) << bit;
    }
}

TEST(Settings, AFileThatCannotBeWrittenIsNamed) {
    TempDir home;
    // A missing folder, and a folder standing where the file should be
    // (refused even for root); the folder is left as it was.
    std::filesystem::create_directories(home / "folder.ini/inside");
    // folder.ini is a directory with content. Saving over it must fail, naming the path, and must
    // not replace or remove it.
    for (const std::string& path : {home / "no-such-folder/pellmar.ini", home / "folder.ini"}) {
        try {
            SaveSettings(path, AppSettings{true, true, true, true, 1});
            ADD_FAILURE() << "no error for " << path;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(home / "folder.ini/inside"));
}

TEST(Settings, CompressionIsReadAloneForRunsAndRoundTrips) {
    TempDir home;
    const struct {
        const char* line;
        CompressionLevel level;
    } cases[] = {
        {"", kDefaultCompression},
        {"Compression=", kDefaultCompression},
        {"Compression=small", CompressionLevel::Small},
        {"compression = FAST ", CompressionLevel::Fast},
        {"Compression=normal", CompressionLevel::Normal},
    };
    // Values match in any letter case with spaces trimmed; an absent or empty key gives
    // kDefaultCompression.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = home.Write("pellmar.ini", std::string("[Data]\r\n") + c.line);
        EXPECT_EQ(LoadSettings(path).Compression, c.level);
        EXPECT_EQ(LoadCompressionSetting(path), c.level);
    }
    EXPECT_EQ(LoadCompressionSetting(home / "missing.ini"), kDefaultCompression);
    // A run reads its level even when another key would not read.
    const std::string broken =
        home.Write("broken.ini", "[Data]\r\nBoxHint=yes\r\nCompression=fast\r\n");
    // BoxHint=yes makes the full load throw, yet the compression-only reader still returns Fast.
    EXPECT_THROW(LoadSettings(broken), InputError);
    EXPECT_EQ(LoadCompressionSetting(broken), CompressionLevel::Fast);

    const std::string path = home / "saved.ini";
    for (CompressionLevel level :
         {CompressionLevel::Fast, CompressionLevel::Small, CompressionLevel::Normal}) {
        AppSettings s;
        s.Compression = level;
        SaveSettings(path, s);
        EXPECT_EQ(LoadSettings(path), s);
        // The stored text is exactly what FormatCompression gives for the level.
        EXPECT_EQ(IniFile::Load(path).ReadString("Data", "Compression"), FormatCompression(level));
    }
}

TEST(Settings, AnUnknownCompressionNamesTheFileTheKeyAndTheAllowedValues) {
    TempDir home;
    for (const char* value : {"6", "fastest", "kicsi"}) {
        SCOPED_TRACE(value);
        const std::string path =
            home.Write("pellmar.ini", std::string("[Data]\r\nCompression=") + value + "\r\n");
        // Both readers must refuse an unknown level, including a bare number like "6", and list
        // the allowed names.
        for (int reader = 0; reader < 2; ++reader) {
            try {
                if (reader == 0)
                    LoadSettings(path);
                else
                    LoadCompressionSetting(path);
                ADD_FAILURE() << "no error from reader " << reader;
            } catch (const InputError& e) {
                const std::string text = e.what();
                for (const std::string& part :
                     {path, std::string("Compression"), std::string("'") + value + "'",
                      std::string("fast, normal or small")})
                    EXPECT_NE(text.find(part), std::string::npos) << text;
            }
        }
    }
}

}  // namespace
}  // namespace pellmar
