// The built programs find their language files wherever they are run from:
// from the build tree without any link step, and with no language files
// anywhere they speak one built-in language and say once why.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace pellmar::cli {
namespace {

const std::string kProgram = std::string(PELLMAR_BINARY_DIR) + "/src/cli/pellmar-cli";

struct Result {
    int code = -1;
    std::string out, err;
};

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The program with a clean environment: only the variables given (and PATH),
// so nothing of the test runner's language or locale leaks in.
Result RunProgram(const testing::TempDir& dir, const std::vector<std::string>& env,
                  const std::vector<std::string>& args) {
    std::string command = "env -i PATH=/usr/bin:/bin";
    for (const auto& e : env)
        command += " " + Quoted(e);
    command += " " + Quoted(kProgram);
    for (const auto& a : args)
        command += " " + Quoted(a);
    const std::string errFile = dir / "stderr.txt";
    command += " 2>" + Quoted(errFile);
    Result r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        r.out.append(buffer, n);
    int status = ::pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

bool HasHungarianLetter(const std::string& text) {
    for (const char* letter : {"á", "é", "í", "ó", "ö", "ő", "ú", "ü", "ű"})
        if (text.find(letter) != std::string::npos)
            return true;
    return false;
}

struct Scenario {
    testing::TempDir dir;
    std::vector<std::string> Env(const std::string& lang) const {
        return {"HOME=" + dir / "user", "XDG_CACHE_HOME=" + dir / "cache", "LANG=" + lang};
    }
    // A session whose run prints its phase lines.
    std::vector<std::string> NewSession() const {
        return {"--home", dir / "home", "session",    "new",    "--desc",
                "Docs",   "--source",   dir.path(),   "--dest", dir / "dest",
                "--time", "21:30",      "--weekdays", "all"};
    }
};

// A program started from the build tree, as anyone does after building by
// hand, speaks the language of the locale from the repository's files.
TEST(LanguageSearch, TheBuildTreeFindsTheRepositorysLanguagesWithoutALink) {
    for (const auto& [lang, validation] :
         {std::pair<std::string, std::string>{"C.UTF-8",
                                              "No schedule has been added to the session!\n"},
          {"hu_HU.UTF-8", "Nem vett fel időzítést a folyamathoz!\n"}}) {
        SCOPED_TRACE(lang);
        Scenario s;
        Result r = RunProgram(s.dir, s.Env(lang),
                              {"--home", s.dir / "home", "session", "new", "--desc", "Docs",
                               "--source", s.dir.path(), "--dest", s.dir / "dest"});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, validation);
        EXPECT_FALSE(std::filesystem::exists(s.dir / "home/languages"));
    }
}

// No language files anywhere: one language on every line (the built-in
// English, whatever the settings or the locale say), and one notice naming
// where the files were looked for.
TEST(LanguageSearch, WithNoLanguageFilesAnywhereTheProgramSpeaksItsBuiltInEnglish) {
    Scenario s;
    std::vector<std::string> env = s.Env("hu_HU.UTF-8");
    env.push_back("PELLMAR_LANGUAGES=" + s.dir / "nowhere");
    std::filesystem::create_directories(s.dir / "home");
    std::ofstream(s.dir / "home/pellmar.ini") << "[Data]\r\nLang=0\r\n";  // Hungarian

    Result made = RunProgram(s.dir, env, s.NewSession());
    ASSERT_EQ(made.code, 0) << made.err;
    Result run = RunProgram(s.dir, env, {"--home", s.dir / "home", "run", "1"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find(" succeeded\n"), std::string::npos) << run.out;
    EXPECT_FALSE(HasHungarianLetter(run.out)) << run.out;
    for (const Result* r : {&made, &run}) {
        EXPECT_EQ(r->err.rfind(
                      "No language files were found (looked in \"" + s.dir / "home/languages", 0),
                  0u)
            << r->err;
        EXPECT_NE(r->err.find(s.dir / "nowhere"), std::string::npos) << r->err;
        EXPECT_NE(r->err.find("built-in English"), std::string::npos) << r->err;
        EXPECT_EQ(std::count(r->err.begin(), r->err.end(), '\n'), 1) << r->err;
    }
    // The settings keep the user's choice for when the files are back.
    std::ifstream in(s.dir / "home/pellmar.ini");
    std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(ini.find("Lang=0"), std::string::npos) << ini;

    // Asked for the system's own texts (as the tests of those texts do), the
    // program says nothing of missing files and prints them as they stand.
    env.back() = "PELLMAR_LANGUAGES=";
    Result plain = RunProgram(s.dir, env, {"--home", s.dir / "home", "run", "1"});
    EXPECT_EQ(plain.err, "");
    EXPECT_NE(plain.out.find(" sikerült\n"), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace pellmar::cli
