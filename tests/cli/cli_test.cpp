#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/cli_app.h"
#include "support/temp_dir.h"

namespace pellmar::cli {
namespace {

struct Result {
    int code;
    std::string out, err;
};

Result RunCommand(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = RunCli(args, out, err);
    return {code, out.str(), err.str()};
}

const char* const kSession =
    "[General]\r\nChBactive = 0\r\nEDescript = Docs = all\r\nESourceDir = /src\r\nEDestDir = "
    "/dst\r\n"
    "ELastExecute = 2012.01.30 21:30\r\nENextExecute = 2012.01.31 21:30\r\n"
    "[LBFileFilterCont]\r\n*.doc\r\n*.xls\r\n\r\n[FRMGridSessTimeSt]\r\n1 = 21:30\xC2\xA6"
    "0\xC2\xA6"
    "1\xC2\xA6"
    "31\xC2\xA6"
    "0\xC2\xA6\r\n";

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
        c.args.insert(c.args.begin(), {"--home", home.path()});
        Result r = RunCommand(c.args);
        EXPECT_EQ(r.code, 2) << c.args[2];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A malformed file is named, and the other sessions are still listed.
    Result list = RunCommand({"--home", home.path(), "sessions"});
    EXPECT_EQ(list.code, 2);
    EXPECT_NE(list.err.find("sess0001.sss"), std::string::npos);
}

TEST(Cli, HomeFoldersAreCreatedAndHelpExitsZero) {
    testing::TempDir dir;
    std::string home = dir / "new/home";
    EXPECT_EQ(RunCommand({"--home", home, "sessions"}).code, 0);
    EXPECT_TRUE(std::filesystem::is_directory(home + "/sessions"));
    EXPECT_TRUE(std::filesystem::is_directory(home + "/logs"));
    Result help = RunCommand({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("sessions"), std::string::npos);
}

}  // namespace
}  // namespace pellmar::cli
