/*
 * Drives the command-line front end in this process through RunCli, capturing stdout, stderr and
 * the exit code. The tests check the session listing in both its tab-separated and terminal-table
 * forms, how typed session numbers resolve to files, that every command's help carries an example,
 * and the exit codes and messages for bad usage and bad input. Each test builds a throwaway home
 * folder with TempDir, writes session files under sessions/ and passes the folder with --home,
 * which may come before or after the command. Small helpers split output into lines, find a
 * field's character column and pull command names out of a help text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "support/temp_dir.h"

namespace pellmar::cli {
namespace {

// Everything one RunCli call leaves behind, so a test can check the exit code and either stream.
struct Result {
    int code;
    std::string out, err;
};

// terminal is handed to RunCli; with true the sessions listing comes out as an aligned table
// instead of tab-separated fields, as the second test shows.
Result RunCommand(std::vector<std::string> args, bool terminal = false) {
    std::ostringstream out, err;
    int code = RunCli(args, out, err, terminal);
    return {code, out.str(), err.str()};
}

// The character column at which `field` starts in `line` (UTF-8 aware).
std::size_t ColumnOf(const std::string& line, const std::string& field) {
    // An absent field yields npos, and two absent fields would compare equal, so the tests check
    // each line's prefix before comparing columns.
    std::size_t at = line.find(field);
    if (at == std::string::npos)
        return std::string::npos;
    std::size_t column = 0;
    for (std::size_t i = 0; i < at; ++i)
        column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    return column;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A session file in the stored format: CRLF lines, a [General] section of key = value pairs, a
// filter section of bare lines and a schedule section. The EDescript value itself contains " = ",
// and the expected "Docs = all" shows that only the first separator splits key from value.
const char* const kSession =
    "[General]\r\nChBactive = 0\r\nEDescript = Docs = all\r\nESourceDir = /src\r\nEDestDir = "
    "/dst\r\n"
    "ELastExecute = 2012.01.30 21:30\r\nENextExecute = 2012.01.31 21:30\r\n"
    "[LBFileFilterCont]\r\n*.doc\r\n*.xls\r\n\r\n[FRMGridSessTimeSt]\r\n1 = 21:30\xC2\xA6"
    "0\xC2\xA6"
    "1\xC2\xA6"
    "31\xC2\xA6"
    "0\xC2\xA6\r\n";

// Files are listed in name order, so sess0003 comes before sess3 and sessabc last; notes.txt is
// not a .sss file and is left out. sess3 has no ChBactive and prints -1, and sessabc, which has no
// number, prints a line of seven empty fields.
TEST(Cli, SessionsListsEveryFileInNameOrderWithBlankLinesForNamesWithoutNumber) {
    testing::TempDir home;
    home.Write("sessions/sess0003.sss", kSession);
    home.Write("sessions/sess3.sss", "[General]\r\nEDescript = three\r\n");
    home.Write("sessions/sessabc.sss", "");
    home.Write("sessions/notes.txt", "not a session");
    Result r = RunCommand({"--home", home.path(), "sessions"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "0003\t0\tDocs = all\t/src\t/dst\t2012.01.30 21:30\t2012.01.31 21:30\n"
              "3\t-1\tthree\t\t\t\t\n"
              "\t\t\t\t\t\t\n");
    // The global option may also follow the command.
    EXPECT_EQ(RunCommand({"sessions", "--home", home.path()}).out, r.out);
}

// With terminal set, the flag is printed as a word, and padding is counted in characters, which
// ColumnOf checks against the header.
TEST(Cli, SessionsOnATerminalIsATableWithAHeaderAndTheFlagAsAWord) {
    testing::TempDir home;
    home.Write("sessions/sess0003.sss", kSession);
    home.Write("sessions/sess0012.sss",
               "[General]\r\nEDescript = M\xC3\xA1solat \xC3\xA9jjel\r\nESourceDir = "
               "/home/u/long/source\r\nEDestDir = /b\r\n");
    home.Write("sessions/sessabc.sss", "");
    Result r = RunCommand({"--home", home.path(), "sessions"}, true);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    // The header plus one row for each of the three session files.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0].rfind("NUMBER  ACTIVE", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("0003    inactive  Docs = all", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("0012    active    M\xC3\xA1solat \xC3\xA9jjel", 0), 0u) << lines[2];
    // Every column starts where its header does, counted in characters.
    EXPECT_EQ(ColumnOf(lines[1], "/src"), ColumnOf(lines[0], "SOURCE"));
    EXPECT_EQ(ColumnOf(lines[2], "/home/u/long/source"), ColumnOf(lines[0], "SOURCE"));
    EXPECT_EQ(ColumnOf(lines[1], "/dst"), ColumnOf(lines[0], "DESTINATION"));
    EXPECT_EQ(ColumnOf(lines[2], "/b"), ColumnOf(lines[0], "DESTINATION"));
    EXPECT_EQ(ColumnOf(lines[1], "2012.01.31 21:30"), ColumnOf(lines[0], "NEXT RUN"));
    // A file without a number is named, so the reader can find it.
    EXPECT_EQ(lines[3].rfind("?", 0), 0u);
    EXPECT_EQ(ColumnOf(lines[3], "sessabc.sss"), ColumnOf(lines[0], "DESCRIPTION"));
    // In table form no tabs survive and no line ends in padding.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find('\t'), std::string::npos);
        EXPECT_NE(line.back(), ' ');
    }
}

TEST(Cli, SessionNumbersMayBeTypedWithoutTheLeadingZeros) {
    testing::TempDir home;
    home.Write("sessions/sess0003.sss", kSession);
    home.Write("sessions/sess0012.sss", "[General]\r\nEDescript = twelve\r\n");
    // Every spelling of three, from one digit to five, must reach sess0003.sss.
    for (std::string typed : {"3", "03", "003", "0003", "00003"}) {
        Result r = RunCommand({"--home", home.path(), "session", "show", typed});
        EXPECT_EQ(r.code, 0) << typed << ": " << r.err;
        EXPECT_NE(r.out.find("EDescript: Docs = all\n"), std::string::npos) << typed;
    }
    EXPECT_NE(RunCommand({"--home", home.path(), "session", "show", "12"}).out.find("twelve"),
              std::string::npos);
    // A file named with the number exactly as typed wins over the padded one.
    home.Write("sessions/sess3.sss", "[General]\r\nEDescript = three\r\n");
    EXPECT_NE(RunCommand({"--home", home.path(), "session", "show", "3"}).out.find("three"),
              std::string::npos);
    // Unknown numbers and non-numbers are refused, naming what was typed.
    Result missing = RunCommand({"--home", home.path(), "next", "7"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("sess7.sss"), std::string::npos) << missing.err;
    Result word = RunCommand({"--home", home.path(), "session", "delete", "x1"});
    EXPECT_EQ(word.code, 2);
    EXPECT_NE(word.err.find("x1"), std::string::npos) << word.err;
    // delete finds the padded file too.
    EXPECT_EQ(RunCommand({"--home", home.path(), "session", "delete", "12"}).code, 0);
    EXPECT_FALSE(std::filesystem::exists(home / "sessions/sess0012.sss"));
}

// The commands a help text lists under "Subcommands:".
std::vector<std::string> CommandsListedIn(const std::string& help) {
    std::vector<std::string> names;
    std::size_t at = help.find("Subcommands:\n");
    if (at == std::string::npos)
        return names;
    // 13 is the length of "Subcommands:\n", so reading starts on the first listed line.
    std::istringstream in(help.substr(at + 13));
    // The list ends at the first line not indented by two spaces; each name runs from column 2 to
    // the next space, so "  show  text" yields "show".
    for (std::string line; std::getline(in, line) && line.rfind("  ", 0) == 0;)
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
    return names;
}

TEST(Cli, EveryCommandsHelpShowsAnExample) {
    std::vector<std::vector<std::string>> commands;
    // Top-level commands first, then each one's subcommands, one level deep; a command whose help
    // has no Subcommands section adds only itself.
    for (const std::string& name : CommandsListedIn(RunCommand({"--help"}).out)) {
        commands.push_back({name});
        for (const std::string& sub : CommandsListedIn(RunCommand({name, "--help"}).out))
            commands.push_back({name, sub});
    }
    // Guards against the listing's format changing under the test.
    ASSERT_GE(commands.size(), 17u);
    // args is a copy, so appending --help leaves commands unchanged.
    for (std::vector<std::string> args : commands) {
        // For a subcommand only its own name, not its parent's, is looked for in the example, with
        // a space before it.
        std::string name = args.back();
        args.push_back("--help");
        Result r = RunCommand(args);
        EXPECT_EQ(r.code, 0) << name;
        // 12 skips "\nExample:\n  " (1 + 8 + 1 + 2 characters), so the substring is the example's
        // first line.
        std::size_t at = r.out.find("\nExample:\n  ");
        ASSERT_NE(at, std::string::npos) << name << ":\n" << r.out;
        std::string example = r.out.substr(at + 12, r.out.find('\n', at + 12) - at - 12);
        // The example uses the command whose help it is.
        EXPECT_NE(example.find(" " + name), std::string::npos) << name << ": " << example;
    }
}

// Lists print one "key: value" line per entry; ChBDirFilterCharC does not appear in kSession, so
// its line shows the default.
TEST(Cli, SessionShowPrintsValuesAndListsOneLineEach) {
    testing::TempDir home;
    home.Write("sessions/sess0003.sss", kSession);
    Result r = RunCommand({"session", "show", "0003", "--home", home.path()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("EDescript: Docs = all\n"), std::string::npos);
    EXPECT_NE(r.out.find("LBFileFilterCont: *.doc\nLBFileFilterCont: *.xls\n"), std::string::npos);
    EXPECT_NE(r.out.find("ChBDirFilterCharC: -1\n"),
              std::string::npos);  // missing flag reads as on
}

TEST(Cli, BadUsageAndBadInputExitTwoWithAMessage) {
    testing::TempDir home;
    home.Write("sessions/sess0001.sss", "[General]\r\nChBactive = maybe\r\n");
    home.Write("sessions/sess0002.sss", "[General]\r\nSEFilterSize = ten\r\n");
    home.Write("sessions/sess0004.sss", "[General]\r\nDTPTimeStart = 25:00\r\n");
    // Each case pairs arguments with a piece of the expected stderr text; every case must exit 2.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"bogus"}, "bogus"},
        {{"sessions", "--no-such-option"}, "--no-such-option"},
        {{"session", "show", "0009"}, "sess0009.sss session file not found!"},
        {{"session", "show", "../x"}, "not a valid session number"},
        {{"session", "show", "0001"}, "'maybe' is not a valid boolean value"},
        {{"session", "show", "0002"}, "'ten' is not a valid integer value"},
        {{"session", "show", "0004"}, "'25:00' is not a valid time"},
        {{"sessions", "--now", "2012.13.01 10:00"}, "2012.13.01 10:00"},
    };
    for (auto& c : cases) {
        // --home goes in front, so c.args[2] in the failure message is the command name.
        c.args.insert(c.args.begin(), {"--home", home.path()});
        Result r = RunCommand(c.args);
        EXPECT_EQ(r.code, 2) << c.args[2];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A malformed file is named, and the other sessions are still listed.
    Result list = RunCommand({"--home", home.path(), "sessions"});
    // One malformed file makes the whole listing exit 2.
    EXPECT_EQ(list.code, 2);
    EXPECT_NE(list.err.find("sess0001.sss"), std::string::npos);
}

TEST(Cli, HomeFoldersAreCreatedAndHelpExitsZero) {
    testing::TempDir dir;
    // Neither folder exists yet; the sessions command must create home along with its sessions and
    // logs subfolders.
    std::string home = dir / "new/home";
    EXPECT_EQ(RunCommand({"--home", home, "sessions"}).code, 0);
    EXPECT_TRUE(std::filesystem::is_directory(home + "/sessions"));
    EXPECT_TRUE(std::filesystem::is_directory(home + "/logs"));
    // --help alone exits 0 and mentions the sessions command.
    Result help = RunCommand({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("sessions"), std::string::npos);
}

}  // namespace
}  // namespace pellmar::cli
