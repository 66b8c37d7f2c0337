// The mirror end to end against real remotes: rclone serving sftp and
// WebDAV on the loopback, a crypt remote over the sftp one, and a plain
// folder, driven through pellmar-cli as a user would.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "cli/cli_app.h"
#include "restore/restore_fixture.h"
#include "shell/run_history.h"
#include "support/rclone_server.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvironmentVars;
using testing::FilesOf;
using testing::RcloneServer;
using testing::ReadFile;
using testing::TempDir;
using testing::TreeOf;

struct Result {
    int code;
    std::string out, err;
};

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Every file below a folder, relative, with its size.
std::map<std::string, std::uintmax_t> FilesIn(const std::string& root) {
    std::map<std::string, std::uintmax_t> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            out[fs::relative(it->path(), root).string()] = it->file_size();
    return out;
}

// The archives (names ending in ".prt") below a served folder.
std::vector<std::string> ServedArchives(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& [rel, size] : FilesIn(root))
        if (rel.size() > 4 && rel.substr(rel.size() - 4) == ".prt")
            out.push_back(rel);
    return out;
}

enum class Target { Sftp, Webdav, Crypt, Folder };

class MirrorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::HaveRclone())
            GTEST_SKIP() << "rclone is not installed (scripts/install-deps.sh installs it)";
        // rclone reads only what the test gives it.
        std::ofstream(dir_ / "rclone.conf").flush();
        env_.Set("RCLONE_CONFIG", dir_ / "rclone.conf");
        env_.Set("RCLONE_CACHE_DIR", dir_ / "rclone-cache");
        fs::create_directories(dir_ / "src");
        fs::create_directories(dir_ / "served");
    }

    // Starts the remote the target needs and returns the mirror to name.
    std::string StartTarget(Target t) {
        switch (t) {
            case Target::Folder:
                return dir_ / "folder-mirror";
            case Target::Sftp:
            case Target::Crypt:
                server_ = std::make_unique<RcloneServer>(RcloneServer::Kind::Sftp, dir_ / "served",
                                                         dir_ / "serve.log");
                break;
            case Target::Webdav:
                server_ = std::make_unique<RcloneServer>(RcloneServer::Kind::Webdav,
                                                         dir_ / "served", dir_ / "serve.log");
                break;
        }
        EXPECT_TRUE(server_->Started()) << ReadFile(dir_ / "serve.log");
        server_->Configure(env_, "mt");
        if (t != Target::Crypt)
            return "mt:backups/laptop";
        env_.Set("RCLONE_CONFIG_MC_TYPE", "crypt");
        env_.Set("RCLONE_CONFIG_MC_REMOTE", "mt:vault");
        env_.Set("RCLONE_CONFIG_MC_PASSWORD", testing::Obscured("a long secret"));
        return "mc:laptop";
    }

    Result Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--home", dir_ / "home"});
        std::ostringstream out, err;
        const int code = cli::RunCli(args, out, err);
        return {code, out.str(), err.str()};
    }

    void NewSession(const std::string& mirror) {
        std::vector<std::string> args{"session",  "new",        "--desc",     "laptop",
                                      "--source", dir_ / "src", "--dest",     dir_ / "dest",
                                      "--time",   "10:00",      "--weekdays", "all"};
        if (!mirror.empty())
            args.insert(args.end(), {"--mirror", mirror});
        const Result r = Cli(args);
        ASSERT_EQ(r.code, 0) << r.err;
    }

    Result RunOn(int day) {
        char now[32];
        std::snprintf(now, sizeof now, "2026.03.%02d 10:00", day);
        return Cli({"--now", now, "run", "1"});
    }

    std::vector<RunHistoryEntry> MirrorLines() {
        std::vector<RunHistoryEntry> lines;
        for (const auto& e : ReadRunHistory(dir_ / "home/logs").entries)
            if (e.step == RunHistoryStep::Mirror)
                lines.push_back(e);
        return lines;
    }

    std::string Src(const std::string& rel) const { return dir_ / ("src/" + rel); }

    TempDir dir_;
    EnvironmentVars env_;
    std::unique_ptr<RcloneServer> server_;
};

class MirrorRoundTrip : public MirrorFixture, public ::testing::WithParamInterface<Target> {};

// A history of runs goes to the mirror after each run; fetched back after
// the disk is "lost", every point restores identical and verifies clean.
TEST_P(MirrorRoundTrip, HistoryMirroredFetchedBackAndRestoredIdentical) {
    const std::string mirror = StartTarget(GetParam());
    NewSession(mirror);
    dir_.Write("src/notes.txt", "first\n");
    dir_.Write("src/photos/big.bin", RandomBytes(300000, 1));
    dir_.Write("src/docs/\xC3\xA1rv\xC3\xADz.txt", "t\xC3\xBCk\xC3\xB6r\n");
    std::vector<std::map<std::string, std::string>> snapshots;
    for (int day = 1; day <= 3; ++day) {
        if (day == 2) {
            dir_.Write("src/notes.txt", "second\n");
            dir_.Write("src/docs/new.txt", "new\n");
        }
        if (day == 3) {
            fs::remove(Src("photos/big.bin"));
            dir_.Write("src/notes.txt", "third\n");
        }
        snapshots.push_back(FilesOf(TreeOf(dir_ / "src")));
        const Result r = RunOn(day);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("sent"), std::string::npos) << r.out;
    }
    const auto lines = MirrorLines();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines) {
        EXPECT_EQ(l.outcome, RunHistoryOutcome::Success) << l.detail;
        EXPECT_EQ(l.filesPacked, 1u);
    }
    if (GetParam() == Target::Sftp || GetParam() == Target::Webdav) {
        // Each archive there is the local one, byte for byte.
        const auto served = ServedArchives(dir_ / "served/backups/laptop");
        EXPECT_EQ(served.size(), 3u);
        for (const auto& rel : served)
            EXPECT_EQ(ReadFile(dir_ / ("served/backups/laptop/" + rel)),
                      ReadFile(dir_ / ("dest/" + rel)))
                << rel;
    }

    const Result check = Cli({"mirror", "verify", "1"});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("3 archive(s) there, 3 checked"), std::string::npos) << check.out;

    // The mirror alone brings the backups back.
    const std::string fetched = dir_ / "new-disk";
    const Result fetch = Cli({"mirror", "fetch", mirror, fetched});
    ASSERT_EQ(fetch.code, 0) << fetch.out << fetch.err;
    const Result points = Cli({"points", fetched});
    ASSERT_EQ(points.code, 0) << points.err;
    std::vector<std::string> archives;
    std::istringstream in(points.out);
    for (std::string line; std::getline(in, line);)
        archives.push_back(fetched + "/2026/0001/Data/" +
                           fs::path(line.substr(line.rfind('\t') + 1)).filename().string());
    ASSERT_EQ(archives.size(), 3u) << points.out;
    for (std::size_t i = 0; i < archives.size(); ++i) {
        const std::string target = dir_ / ("restored-" + std::to_string(i));
        const Result restore = Cli({"restore", archives[i], target});
        EXPECT_EQ(restore.code, 0) << restore.out << restore.err;
        EXPECT_EQ(FilesOf(TreeOf(target)), snapshots[i]) << "point " << i;
    }
    const Result verify = Cli({"verify", fetched});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
    // Fetched again (as after a fetch that was cut off): what is there stays.
    const Result again = Cli({"mirror", "fetch", mirror, fetched});
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_NE(again.out.find(": 0 file(s) (0.0 KB), 5 already there"), std::string::npos)
        << again.out;

    if (GetParam() == Target::Crypt) {
        // Encrypted at rest: the server sees neither the names nor the zip bytes.
        for (const auto& [rel, size] : FilesIn(dir_ / "served")) {
            EXPECT_EQ(rel.find(".prt"), std::string::npos) << rel;
            EXPECT_EQ(rel.find("dirnames"), std::string::npos) << rel;
            EXPECT_NE(ReadFile(dir_ / ("served/" + rel)).substr(0, 2), "PK") << rel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Remotes, MirrorRoundTrip,
                         ::testing::Values(Target::Sftp, Target::Webdav, Target::Crypt,
                                           Target::Folder),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Target::Sftp:
                                     return std::string("Sftp");
                                 case Target::Webdav:
                                     return std::string("Webdav");
                                 case Target::Crypt:
                                     return std::string("CryptOverSftp");
                                 case Target::Folder:
                                     return std::string("Folder");
                             }
                             return std::string();
                         });

using MirrorFaults = MirrorFixture;

// The server dies while an archive goes up: the run stands, the mirror
// shows no partial archive, and the next run completes the mirror.
TEST_F(MirrorFaults, ServerKilledMidUploadThenNextRunCompletes) {
    const std::string mirror = StartTarget(Target::Sftp);
    // A first, small archive made before the mirror was set, so that the
    // big one and it go up in the same upload.
    NewSession("");
    dir_.Write("src/small.txt", "before\n");
    ASSERT_EQ(RunOn(1).code, 0);
    ASSERT_EQ(Cli({"session", "edit", "1", "--mirror", mirror}).code, 0);
    dir_.Write("src/big.bin", RandomBytes(6 << 20, 2));
    env_.Set("RCLONE_BWLIMIT", "1M");  // slow enough to be cut off in the middle
    const std::string small = "served/backups/laptop/2026/0001/Data/20260301_1000.prt";
    std::atomic<bool> killed{false};
    std::thread cutter([&] {
        // Cut when the big archive is partly there and the small one whole.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& [rel, size] : FilesIn(dir_ / "served"))
                if (rel.find(".part-") != std::string::npos && size > (1 << 20) &&
                    fs::exists(dir_ / small)) {
                    server_->Kill();
                    killed = true;
                    return;
                }
            std::this_thread::sleep_for(20ms);
        }
    });
    const Result first = RunOn(2);
    cutter.join();
    ASSERT_TRUE(killed) << first.out;
    EXPECT_EQ(first.code, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("Mirror failed"), std::string::npos) << first.out;
    ASSERT_EQ(MirrorLines().size(), 1u);
    EXPECT_EQ(MirrorLines()[0].outcome, RunHistoryOutcome::Failed);
    // Cut off in the middle: the archive that was whole took its name as
    // soon as it was; the one in flight is nowhere under its own.
    EXPECT_EQ(ServedArchives(dir_ / "served"),
              std::vector<std::string>{"backups/laptop/2026/0001/Data/20260301_1000.prt"});
    EXPECT_EQ(ReadFile(dir_ / small), ReadFile(dir_ / "dest/2026/0001/Data/20260301_1000.prt"));

    env_.Unset("RCLONE_BWLIMIT");
    server_->Restart();
    ASSERT_TRUE(server_->Started());
    server_->Configure(env_, "mt");
    dir_.Write("src/small.txt", "after\n");
    const Result second = RunOn(3);
    EXPECT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_EQ(MirrorLines().back().outcome, RunHistoryOutcome::Success) << second.out;
    // The big one and the third; the small one was in place (and is
    // compared, not sent again).
    EXPECT_EQ(MirrorLines().back().filesPacked, 2u);
    // Every archive whole under its own name; nothing temporary left.
    const auto local = FilesIn(dir_ / "dest");
    const auto served = FilesIn(dir_ / "served/backups/laptop");
    for (const auto& [rel, size] : served)
        EXPECT_EQ(rel.find(".part-"), std::string::npos) << rel;
    for (const auto& [rel, size] : local)
        if (rel.find("/Data/") != std::string::npos) {
            ASSERT_TRUE(served.count(rel)) << rel;
            EXPECT_EQ(ReadFile(dir_ / ("served/backups/laptop/" + rel)),
                      ReadFile(dir_ / ("dest/" + rel)));
        }
}

// verify finds a mirror archive whose bytes were changed there; the
// rotating sample reaches every archive over successive calls.
TEST_F(MirrorFaults, TamperedMirrorArchiveIsFoundByVerify) {
    const std::string mirror = StartTarget(Target::Sftp);
    NewSession(mirror);
    dir_.Write("src/a.txt", RandomBytes(20000, 3));
    ASSERT_EQ(RunOn(1).code, 0);
    dir_.Write("src/a.txt", RandomBytes(20000, 4));
    ASSERT_EQ(RunOn(2).code, 0);
    ASSERT_EQ(Cli({"mirror", "verify", "1"}).code, 0);

    const std::string victim = "2026/0001/Data/20260301_1000.prt";
    const std::string onServer = dir_ / ("served/backups/laptop/" + victim);
    std::string bytes = ReadFile(onServer);
    ASSERT_FALSE(bytes.empty());
    bytes[bytes.size() / 2] ^= 0x5A;  // same size, other content
    std::ofstream(onServer, std::ios::binary) << bytes;

    const Result full = Cli({"mirror", "verify", "1"});
    EXPECT_EQ(full.code, 1) << full.out;
    EXPECT_NE(full.out.find(victim), std::string::npos) << full.out;

    // Half at a time: two calls check both archives, so the damage shows.
    bool seen = false;
    for (int i = 0; i < 2; ++i) {
        const Result half = Cli({"mirror", "verify", "1", "--sample", "50"});
        EXPECT_NE(half.out.find("1 checked"), std::string::npos) << half.out;
        seen = seen || half.out.find(victim) != std::string::npos;
    }
    EXPECT_TRUE(seen);
    // The mirror never overwrites it, even when asked to mirror again.
    EXPECT_EQ(Cli({"mirror", "1"}).code, 0);
    EXPECT_EQ(ReadFile(onServer), bytes);
}

// Nothing local wipes the mirror: a damaged local archive is never sent,
// an archive of the same name with other content there is kept and
// reported, a local archive that is gone stays on the mirror.
TEST_F(MirrorFaults, NothingLocalWipesTheMirror) {
    const std::string mirror = StartTarget(Target::Sftp);
    NewSession("");
    dir_.Write("src/a.txt", RandomBytes(50000, 5));
    ASSERT_EQ(RunOn(1).code, 0);
    dir_.Write("src/a.txt", RandomBytes(50000, 6));
    ASSERT_EQ(RunOn(2).code, 0);
    ASSERT_EQ(Cli({"session", "edit", "1", "--mirror", mirror}).code, 0);
    const std::string first = "2026/0001/Data/20260301_1000.prt";
    const std::string second = "2026/0001/Data/20260302_1000.prt";
    // The second archive, cut short here; another file of the first's name there.
    const std::string whole = ReadFile(dir_ / ("dest/" + second));
    fs::resize_file(dir_ / ("dest/" + second), 1000);
    dir_.Write("served/backups/laptop/" + first, "not this archive");

    const Result r = Cli({"mirror", "1"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(first + ": the mirror holds an archive of this name that differs"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(second + ": the local archive does not read"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir_ / ("served/backups/laptop/" + first)), "not this archive");
    EXPECT_FALSE(fs::exists(dir_ / ("served/backups/laptop/" + second)));
    // No archive in place that the catalogue describes: the pair stays away too.
    EXPECT_FALSE(fs::exists(dir_ / "served/backups/laptop/2026/0001/dirnames.dda"));
    EXPECT_EQ(MirrorLines().back().outcome, RunHistoryOutcome::Failed);

    // Once the mirror's file is gone and the local copy whole again, all
    // goes; a local archive deleted later stays on the mirror.
    fs::remove(dir_ / ("served/backups/laptop/" + first));
    std::ofstream(dir_ / ("dest/" + second), std::ios::binary) << whole;
    const Result again = Cli({"mirror", "1"});
    ASSERT_EQ(again.code, 0) << again.out;
    fs::remove(dir_ / ("dest/" + first));
    ASSERT_EQ(Cli({"mirror", "1"}).code, 0);
    EXPECT_TRUE(fs::exists(dir_ / ("served/backups/laptop/" + first)));
    EXPECT_TRUE(fs::exists(dir_ / "served/backups/laptop/2026/0001/filenames.dda"));
}

// A keep policy rewrites an archive after it was mirrored (members of a
// dropped point move into it): the mirror keeps its copy and says so once,
// also when this application folder has forgotten what it sent; an archive
// that lost members here is another archive and is reported.
// A dry run says what would go and changes nothing: not the mirror (not
// even a leftover of a cut-off upload), not the state, not the history.
TEST_F(MirrorFaults, ADryRunSaysWhatWouldBeSentAndChangesNothing) {
    const std::string mirror = StartTarget(Target::Folder);
    NewSession("");
    dir_.Write("src/a.txt", "a1\n");
    ASSERT_EQ(RunOn(1).code, 0);
    dir_.Write("src/a.txt", "a2\n");
    ASSERT_EQ(RunOn(2).code, 0);
    ASSERT_EQ(Cli({"session", "edit", "1", "--mirror", mirror}).code, 0);
    const std::string leftover = mirror + "/2026/0001/Data/.20260301_1000.prt.part-OLDTAG12";
    fs::create_directories(fs::path(leftover).parent_path());
    std::ofstream(leftover) << "half";
    const auto before = FilesIn(mirror);

    const Result dry = Cli({"mirror", "1", "--dry-run"});
    EXPECT_EQ(dry.code, 0) << dry.out << dry.err;
    for (const char* name : {"20260301_1000.prt", "20260302_1000.prt"})
        EXPECT_NE(dry.out.find(std::string("2026/0001/Data/") + name + " would be sent"),
                  std::string::npos)
            << dry.out;
    EXPECT_NE(dry.out.find("2 archive(s) would be sent"), std::string::npos) << dry.out;
    EXPECT_EQ(FilesIn(mirror), before);
    EXPECT_TRUE(MirrorLines().empty());
    std::vector<std::string> states;
    if (fs::exists(dir_ / "home/mirror"))
        for (const auto& f : fs::directory_iterator(dir_ / "home/mirror"))
            if (f.path().extension() == ".state")
                states.push_back(f.path());
    EXPECT_EQ(states, std::vector<std::string>{});

    // After the real mirror, nothing is left to send.
    ASSERT_EQ(Cli({"mirror", "1"}).code, 0);
    EXPECT_FALSE(fs::exists(leftover));
    const auto sent = FilesIn(mirror);
    const Result again = Cli({"mirror", "1", "--dry-run"});
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_NE(again.out.find("0 archive(s) would be sent"), std::string::npos) << again.out;
    EXPECT_EQ(FilesIn(mirror), sent);
    EXPECT_EQ(MirrorLines().size(), 1u);
}

TEST_F(MirrorFaults, AnArchiveRewrittenByKeepingStaysAsTheMirrorHasIt) {
    const std::string mirror = StartTarget(Target::Folder);
    NewSession(mirror);
    dir_.Write("src/a.txt", "a1\n");
    dir_.Write("src/b.txt", "b1\n");
    ASSERT_EQ(RunOn(1).code, 0);
    dir_.Write("src/a.txt", "a2\n");
    ASSERT_EQ(RunOn(2).code, 0);
    const std::string rel = "2026/0001/Data/20260302_1000.prt";
    const std::string local = dir_ / ("dest/" + rel), there = mirror + "/" + rel;
    const std::string mirrored = ReadFile(there);
    ASSERT_EQ(mirrored, ReadFile(local));

    // What a keep policy does to the next archive of a dropped point.
    dir_.Write("moved/b.txt", "b1\n");
    ASSERT_EQ(
        std::system(("cd '" + (dir_ / "moved") + "' && zip -q '" + local + "' b.txt").c_str()), 0);
    const Result first = Cli({"mirror", "1"});
    EXPECT_EQ(first.code, 0) << first.out;
    EXPECT_NE(first.out.find(rel + ": the local archive changed after it was mirrored and holds"),
              std::string::npos)
        << first.out;
    const Result second = Cli({"mirror", "1"});
    EXPECT_EQ(second.code, 0) << second.out;
    EXPECT_EQ(second.out.find("changed after"), std::string::npos) << "said once: " << second.out;
    EXPECT_EQ(Cli({"mirror", "verify", "1"}).code, 0);

    // The state is lost (a new application folder): still no false alarm.
    fs::remove_all(dir_ / "home/mirror");
    const Result fresh = Cli({"mirror", "1"});
    EXPECT_EQ(fresh.code, 0) << fresh.out;
    EXPECT_NE(fresh.out.find("holds everything the mirror's copy holds"), std::string::npos)
        << fresh.out;

    // A member gone here: not what keeping does.
    fs::remove_all(dir_ / "home/mirror");
    ASSERT_EQ(std::system(("zip -q -d '" + local + "' a.txt").c_str()), 0);
    const Result lost = Cli({"mirror", "1"});
    EXPECT_EQ(lost.code, 1) << lost.out;
    EXPECT_NE(lost.out.find(rel + ": the mirror holds an archive of this name that differs"),
              std::string::npos)
        << lost.out;
    EXPECT_EQ(ReadFile(there), mirrored);
}

// A mirror that cannot be used says why, in time, and never fails the run.
TEST_F(MirrorFaults, UnusableMirrorsGiveClearMessagesInTime) {
    NewSession("nosuch:backups");
    dir_.Write("src/a.txt", "a\n");
    const Result run = RunOn(1);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    ASSERT_EQ(MirrorLines().size(), 1u);
    EXPECT_EQ(MirrorLines()[0].outcome, RunHistoryOutcome::Failed);
    EXPECT_NE(MirrorLines()[0].detail.find("\"nosuch\""), std::string::npos)
        << MirrorLines()[0].detail;
    EXPECT_NE(MirrorLines()[0].detail.find("not configured"), std::string::npos);

    // A day later the mirror is behind: status says so and exits 1.
    const Result status = Cli({"--now", "2026.03.03 10:00", "status"});
    EXPECT_EQ(status.code, 1) << status.out;
    EXPECT_NE(status.out.find("mirror behind since 2026.03.01"), std::string::npos) << status.out;

    struct Case {
        const char* what;
        std::string mirror;
        std::string path;  // PATH for the call; empty: as it is
        const char* expected;
    };
    env_.Set("RCLONE_CONFIG_CLOSED_TYPE", "sftp");
    env_.Set("RCLONE_CONFIG_CLOSED_HOST", "127.0.0.1");
    env_.Set("RCLONE_CONFIG_CLOSED_PORT", std::to_string(testing::FreePort()));
    env_.Set("RCLONE_CONFIG_CLOSED_USER", "x");
    fs::create_directories(dir_ / "empty-bin");
    const Case cases[] = {
        {"unknown remote", "nosuch:backups", "", "The rclone remote \"nosuch\""},
        {"unreachable", "closed:backups", "", "cannot be reached"},
        {"no rclone", "closed:backups", dir_ / "empty-bin", "rclone cannot be found"},
    };
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const auto& c : cases) {
        ASSERT_EQ(Cli({"session", "edit", "1", "--mirror", c.mirror}).code, 0);
        if (!c.path.empty())
            ::setenv("PATH", c.path.c_str(), 1);
        const auto started = std::chrono::steady_clock::now();
        const Result r = Cli({"mirror", "1"});
        ::setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.what << ": " << r.out << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << c.what;
    }
    // No mirror at all is bad usage.
    ASSERT_EQ(Cli({"session", "edit", "1", "--no-mirror"}).code, 0);
    EXPECT_EQ(Cli({"mirror", "1"}).code, 2);
}

}  // namespace
}  // namespace pellmar
