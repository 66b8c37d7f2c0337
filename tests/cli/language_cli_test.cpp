// The command line speaks the language of pellmar.ini: its run log, its
// messages and its errors, with the languages shipped in the repository, a
// translator's third language, the fallbacks and the first start's choice.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "common/messages.h"
#include "i18n/ini_file.h"
#include "support/temp_dir.h"

namespace pellmar::cli {
namespace {

namespace fs = std::filesystem;

// PELLMAR_SOURCE_DIR and PELLMAR_BINARY_DIR come from the build; the shipped language files are
// copied from here into each test's home.
const std::string kShipped = std::string(PELLMAR_SOURCE_DIR) + "/languages";
// The built executable, started through a shell by the last test.
const std::string kProgram = std::string(PELLMAR_BINARY_DIR) + "/src/cli/pellmar-cli";

struct Result {
    int code;
    std::string out, err;
};

// True if any of the listed accented letters appears; used to prove English output has no
// Hungarian text left in it.
bool HasHungarianLetter(const std::string& text) {
    for (const char* letter : {"á", "é", "í", "ó", "ö", "ő", "ú", "ü", "ű"})
        if (text.find(letter) != std::string::npos)
            return true;
    return false;
}

// Counts newline characters, so one terminated line gives 1.
std::size_t LineCount(const std::string& text) {
    std::size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// Replaces the text of the "@<name>=" line of a message file.
void SetMessage(const std::string& file, const std::string& name, const std::string& text) {
    // Read and written in binary so the file's CRLF endings stay as they are.
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The leading newline means a message on the file's very first line is not found, and the
    // assertion then stops the test.
    const std::string key = "\n@" + name + "=";
    const auto at = content.find(key);
    ASSERT_NE(at, std::string::npos) << name;
    // Only the text up to the next CRLF is replaced; if none follows, replace takes everything to
    // the end of the file.
    const auto end = content.find("\r\n", at + key.size());
    content.replace(at + key.size(), end - at - key.size(), text);
    std::ofstream(file, std::ios::binary) << content;
}

// An application folder with the shipped languages, one session over a
// small source folder, and pellmar.ini naming the language (none: no Lang).
class LanguageCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // Locale variables are cleared so a first start picks no language from the test runner's
        // environment; their values are kept for TearDown to put back.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(name);
            savedEnv_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        fs::copy(kShipped, home / "languages", fs::copy_options::recursive);
        data.Write("src/letters/one.txt", "one\n");
    }
    void TearDown() override {
        for (const auto& [name, value] : savedEnv_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        // Message texts are process-wide, since RunCli runs in this process and Text() afterwards
        // reflects the run's language.
        ResetTexts();
    }

    Result Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--home", home.path()});
        std::ostringstream out, err;
        int code = RunCli(args, out, err);
        return {code, out.str(), err.str()};
    }

    void SetLanguage(const std::string& lang) {
        // The tests use Lang 0 for Hungarian, 1 for English and 2 for a third section appended to
        // Lang.ini.
        home.Write("pellmar.ini", "[Data]\r\nLang=" + lang + "\r\n");
    }

    // A backup run's stdout and a restore's "not found" message.
    struct Outputs {
        Result run, missing;
    };
    Outputs BackUpAndMissARestore() {
        Outputs o;
        // A daily 20:00 session that becomes number 1; run 1 below runs it directly.
        Result made = Run({"session", "new", "--desc", "Docs", "--source", data / "src", "--dest",
                           data / "dst", "--time", "20:00", "--weekdays", "all"});
        EXPECT_EQ(made.code, 0) << made.err;
        o.run = Run({"run", "1"});
        EXPECT_EQ(o.run.code, 0) << o.run.err;
        std::string archive;
        // A single run leaves one .prt archive, so keeping the last one found is enough.
        for (const auto& e : fs::recursive_directory_iterator(data / "dst"))
            if (e.path().extension() == ".prt")
                archive = e.path().string();
        EXPECT_FALSE(archive.empty());
        // Asks for a file the archive does not hold, which produces the "not found" message on
        // stdout.
        o.missing = Run({"restore", archive, data / "out", "--file", "letters/gone.txt"});
        return o;
    }

    testing::TempDir home, data;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

TEST_F(LanguageCli, RunLogAndErrorsSpeakTheConfiguredLanguage) {
    struct Case {
        const char* lang;
        const char* snapshotLine;
        const char* missing;
        bool english;
    } cases[] = {
        {"0", "Könyvtárszerkezet fényképezése... sikerült",
         "Nem sikerült megtalálni a letters/gone.txt állományt!", false},
        {"1", "Taking a snapshot of the folder structure... succeeded",
         "Could not find the file letters/gone.txt!", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        // Cleared each round so the new session is again number 1 and the archive search finds
        // only this round's file.
        fs::remove_all(home / "sessions");
        fs::remove_all(data / "dst");
        SetLanguage(c.lang);
        const Outputs o = BackUpAndMissARestore();
        EXPECT_NE(o.run.out.find(c.snapshotLine), std::string::npos) << o.run.out;
        EXPECT_NE(o.missing.out.find(c.missing), std::string::npos) << o.missing.out;
        EXPECT_EQ(o.run.err, "");
        if (c.english) {
            // Every line, not only the ones looked for.
            EXPECT_FALSE(HasHungarianLetter(o.run.out)) << o.run.out;
            EXPECT_FALSE(HasHungarianLetter(o.missing.out + o.missing.err)) << o.missing.out;
        }
    }
}

TEST_F(LanguageCli, AnErrorSpeaksTheConfiguredLanguage) {
    for (const auto& [lang, said] :
         {std::pair{"0", "Nem vett fel időzítést a folyamathoz!"},
          std::pair{"1", "No schedule has been added to the session!"}}) {
        SetLanguage(lang);
        const Result r = Run(
            {"session", "new", "--desc", "Docs", "--source", data / "src", "--dest", data / "dst"});
        // Without --time and --weekdays the session has no schedule; the refusal exits 2 with
        // exactly the translated line.
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, std::string(said) + "\n");
    }
    // A message after the replaceable block, translated by name.
    for (const auto& [lang, said] : {std::pair{"0", "Nem sikerült megnyitni a(z) \""},
                                     std::pair{"1", "Cannot open the archive \""}}) {
        SetLanguage(lang);
        // The archive path does not exist; this failure exits 1, not 2.
        const Result r = Run({"restore", data / "none.prt", data / "out"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
    }
    // A field is named by the language's caption of it.
    for (const auto& [lang, said] :
         {std::pair{"0", "Nem töltötte ki a(z) \"Leírás\" mezőt!"},
          std::pair{"1", "The field \"Description\" is not filled in!"}}) {
        SetLanguage(lang);
        // --desc is left out, so the message quotes the language's caption of the Description
        // field.
        const Result r = Run({"session", "new", "--source", data / "src", "--dest", data / "dst",
                              "--time", "20:00", "--weekdays", "all"});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, std::string(said) + "\n");
    }
}

TEST_F(LanguageCli, AThirdLanguageCopiedFromEnglishShowsItsChangedTexts) {
    // xx starts as an exact copy of English; only the three messages changed below differ from it.
    fs::copy(home / "languages/en", home / "languages/xx", fs::copy_options::recursive);
    const std::string messages = home / "languages/xx/Messages.lng";
    // "#32" in the file yields the space before the word, as the expected "... gelukt" shows.
    SetMessage(messages, "PhaseSucceeded", "#32gelukt");
    SetMessage(messages, "LogSnapshot", "Momentopname van de mappen...");
    SetMessage(messages, "FileNotFound", "Bestand %s niet gevonden!");
    // Appended as a third section, which Lang=2 selects; LangShort names the folder and ResFile
    // the message file inside it.
    std::ofstream(home / "languages/Lang.ini", std::ios::app)
        << "\r\n[Nederlands]\r\nLangShort=xx\r\nResFile=Messages.lng\r\n";
    SetLanguage("2");

    const Outputs o = BackUpAndMissARestore();
    EXPECT_NE(o.run.out.find("Momentopname van de mappen... gelukt"), std::string::npos)
        << o.run.out;
    // An unchanged message stays English while the changed phase word is used, so the file is read
    // message by message.
    EXPECT_NE(o.run.out.find("Collecting files... gelukt"), std::string::npos) << o.run.out;
    EXPECT_NE(o.missing.out.find("Bestand letters/gone.txt niet gevonden!"), std::string::npos)
        << o.missing.out;
    EXPECT_EQ(o.run.err, "");
}

TEST_F(LanguageCli, ABrokenLanguageIsOneLineOnStderrAndTheBuiltInTextsGoOn) {
    struct Case {
        const char* name;
        const char* lang;
        std::function<void()> breakIt;
        const char* said;
    } cases[] = {
        {"setting outside the list", "7", [] {}, "Lang=7"},
        {"missing message file", "1", [this] { fs::remove(home / "languages/en/Messages.lng"); },
         "does not exist"},
        {"list without sections", "1",
         [this] { home.Write("languages/Lang.ini", "; nothing\r\n"); }, "names no language"},
    };
    // Each round starts from a fresh copy of the shipped languages before breaking one part of it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / "languages");
        fs::remove_all(home / "sessions");
        fs::remove_all(data / "dst");
        fs::copy(kShipped, home / "languages", fs::copy_options::recursive);
        c.breakIt();
        SetLanguage(c.lang);
        const Outputs o = BackUpAndMissARestore();
        // A broken language never fails the run: it exits 0 and writes one line on stderr naming
        // the cause.
        EXPECT_EQ(o.run.code, 0);
        EXPECT_EQ(LineCount(o.run.err), 1u) << o.run.err;
        EXPECT_NE(o.run.err.find(c.said), std::string::npos) << o.run.err;
        EXPECT_NE(o.run.out.find(Text(Msg::LogSnapshot) + Text(Msg::PhaseSucceeded)),
                  std::string::npos)
            << o.run.out;
        // After the run the active texts are the built-in ones.
        EXPECT_EQ(Text(Msg::LogSnapshot), BuiltinText(Msg::LogSnapshot));
    }
}

TEST_F(LanguageCli, AShortMessageFileIsSaidOnceAndLeavesNoMessageBlank) {
    // Keep only the first ten messages of the English file.
    const std::string file = home / "languages/en/Messages.lng";
    std::ifstream in(file, std::ios::binary);
    std::string kept, line;
    int entries = 0;
    // Non-message lines are all kept; ++entries runs only on lines starting with '@', so the
    // eleventh and later messages are dropped.
    while (std::getline(in, line))
        if (line.empty() || line[0] != '@' || ++entries <= 10)
            kept += line + "\n";
    in.close();
    std::ofstream(file, std::ios::binary) << kept;
    SetLanguage("1");

    const Outputs o = BackUpAndMissARestore();
    EXPECT_EQ(LineCount(o.run.err), 1u) << o.run.err;
    // The single warning states how many of the expected messages the file holds.
    EXPECT_NE(o.run.err.find("holds 10 of the"), std::string::npos) << o.run.err;
    // The tenth message is English, the later ones their built-in texts.
    EXPECT_NE(o.run.out.find(BuiltinText(Msg::LogSnapshot) + std::string(" succeeded")),
              std::string::npos)
        << o.run.out;
    // The built-in texts are Hungarian, so a message past the tenth comes out in Hungarian
    // although English was chosen.
    EXPECT_NE(o.missing.out.find("Nem sikerült megtalálni a letters/gone.txt"), std::string::npos);
}

TEST_F(LanguageCli, AFirstStartTakesTheLocalesLanguageAndAnExplicitSettingWins) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::string> stored;
        const char* written;
        bool english;
    } cases[] = {
        {{{"LANG", "en_US.UTF-8"}}, std::nullopt, "1", true},
        {{{"LANG", "hu_HU.UTF-8"}}, std::nullopt, "0", false},
        {{{"LC_ALL", "hu_HU.UTF-8"}, {"LANG", "en_US.UTF-8"}}, std::nullopt, "0", false},
        {{{"LANG", "en_US.UTF-8"}}, std::string("0"), "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // Removing pellmar.ini makes each case a first start unless a stored setting is written
        // back.
        fs::remove(home / "pellmar.ini");
        if (c.stored)
            SetLanguage(*c.stored);
        // Set only around the call and unset right after, so no case leaks its locale into the
        // next.
        for (const auto& [k, v] : c.env)
            ::setenv(k.c_str(), v.c_str(), 1);
        // Session 42 does not exist, so the command exits 2; the language is still settled and
        // written to pellmar.ini.
        const Result r = Run({"session", "show", "42"});
        for (const auto& [k, v] : c.env)
            ::unsetenv(k.c_str());
        // LC_ALL outranks LANG, and a stored Lang is kept whatever the locale says.
        EXPECT_EQ(IniFile::Load(home / "pellmar.ini").ReadString("Data", "Lang"), c.written);
        EXPECT_EQ(Text(Msg::PhaseSucceeded), c.english ? " succeeded" : " sikerült");
        EXPECT_EQ(r.code, 2);
    }
}

// The built program, not only the handlers in this process: the language is
// set up before the first message of the run.
TEST_F(LanguageCli, TheBuiltProgramSpeaksTheLanguageOfItsApplicationFolder) {
    SetLanguage("1");
    // Paths are single-quoted for the shell, and 2>&1 joins stderr to the captured output.
    const std::string command = "'" + kProgram + "' --home '" + home.path() +
                                "' session new --desc Docs --source '" + (data / "src") +
                                "' --dest '" + (data / "dst") + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    // Reads until fread returns 0, appending each chunk.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    ::pclose(pipe);
    // The whole output is the one English refusal, so no text came out before the language was
    // set.
    EXPECT_EQ(output, "No schedule has been added to the session!\n");
}

}  // namespace
}  // namespace pellmar::cli
