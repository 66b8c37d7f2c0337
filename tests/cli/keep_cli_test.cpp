// `forget` and the keep steps of `run` and `status` on the command line.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/cli_app.h"
#include "common/files.h"
#include "engine/repository.h"
#include "in_process.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"

namespace pellmar::cli {
namespace {

namespace fs = std::filesystem;

// Splits at newlines; a trailing newline adds no empty last line.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// An application folder with session 1 backing up src into dest.
struct KeepApp {
    // Session 1 runs at 10:00 on every weekday, so the tests drive runs with --now at that time;
    // an empty destination means a dest folder inside the temp folder.
    explicit KeepApp(const std::string& destination = {}) {
        dir.Write("src/a.txt", "a");
        dest = destination.empty() ? dir / "dest" : destination;
        const Result r = Cli({"--home", Home(), "session", "new", "--desc", "keep", "--source",
                              dir / "src", "--dest", dest, "--time", "10:00", "--weekdays", "all"});
        EXPECT_EQ(r.code, 0) << r.err;
    }
    std::string Home() const { return dir / "home"; }
    // --now fixes the clock the command sees; args is taken by value, so the caller's list is
    // untouched.
    Result At(const std::string& now, std::vector<std::string> args) {
        args.insert(args.begin(), {"--home", Home(), "--now", now});
        return Cli(args);
    }
    Result Run(const std::string& now) { return At(now, {"run", "1"}); }
    // One line per restore point in the destination, as printed by the points command.
    std::vector<std::string> Points() {
        return LinesOf(Cli({"--home", Home(), "points", dest}).out);
    }

    testing::TempDir dir;
    std::string dest;
};

TEST(KeepCli, ForgetSaysEachPointThatGoesAndTheSummaryAndADryRunSaysTheSame) {
    KeepApp s;
    // "2024.03.0" + day forms valid dates only for days 1 to 9; the four runs make four points.
    for (int day = 1; day <= 4; ++day) {
        s.dir.Write("src/a.txt", "day " + std::to_string(day));
        ASSERT_EQ(s.Run("2024.03.0" + std::to_string(day) + " 10:00").code, 0);
    }
    ASSERT_EQ(s.At("2024.03.05 10:00", {"session", "edit", "1", "--keep-last", "2"}).code, 0);
    const auto before = s.Points();
    ASSERT_EQ(before.size(), 4u);

    // A dry run must print what the real forget prints while leaving all four points in place.
    const Result dry = s.At("2024.03.05 10:00", {"forget", "1", "--dry-run"});
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(s.Points(), before);
    // The session number may be typed padded, as elsewhere.
    const Result real = s.At("2024.03.05 10:00", {"forget", "01"});
    EXPECT_EQ(real.code, 0) << real.err;
    EXPECT_EQ(real.out, dry.out);
    const auto lines = LinesOf(real.out);
    ASSERT_EQ(lines.size(), 3u);
    // Each dropped point is one tab-separated line of session, date, time and archive path under
    // year/session/Data; with keep-last 2 the two oldest go.
    EXPECT_EQ(lines[0], "0001\t2024.03.01\t10:00\t" + s.dest + "/2024/0001/Data/20240301_1000.prt");
    EXPECT_EQ(lines[1], "0001\t2024.03.02\t10:00\t" + s.dest + "/2024/0001/Data/20240302_1000.prt");
    EXPECT_NE(lines[2].find('2'), std::string::npos);  // the summary: 2 kept, 2 dropped
    EXPECT_EQ(s.Points(), (std::vector<std::string>{before[2], before[3]}));
    // The two kept points still verify after the older ones are removed.
    const Result verify = Cli({"--home", s.Home(), "verify", s.dest});
    EXPECT_EQ(verify.code, 0) << verify.out;
}

TEST(KeepCli, ForgetWithoutAPolicyOrOfAnUnknownSessionIsBadUsage) {
    KeepApp s;
    ASSERT_EQ(s.Run("2024.03.01 10:00").code, 0);
    const Result none = s.At("2024.03.02 10:00", {"forget", "1"});
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.err.find("--keep-last"), std::string::npos) << none.err;
    ASSERT_EQ(s.At("2024.03.02 10:00", {"session", "edit", "1", "--min-free", "5%"}).code, 0);
    EXPECT_EQ(s.At("2024.03.02 10:00", {"forget", "1"}).code, 2) << "a floor alone keeps nothing";
    EXPECT_EQ(s.At("2024.03.02 10:00", {"forget", "7"}).code, 2);
    EXPECT_EQ(s.At("2024.03.02 10:00", {"forget"}).code, 2);
    // None of the refused commands removed the single point.
    EXPECT_EQ(s.Points().size(), 1u);
}

TEST(KeepCli, AForgetOfAChainARunHoldsIsRefusedWithExit3AndChangesNothing) {
    KeepApp s;
    ASSERT_EQ(s.Run("2024.03.01 10:00").code, 0);
    ASSERT_EQ(s.Run("2024.03.02 10:00").code, 0);
    ASSERT_EQ(s.At("2024.03.02 10:00", {"session", "edit", "1", "--keep-last", "1"}).code, 0);
    {
        // The lock is held until the closing brace; meanwhile forget exits 3, names the locked
        // folder and leaves both points.
        SessionYearLock run(s.dest + "/2024/0001");
        const Result r = s.At("2024.03.02 10:00", {"forget", "1"});
        EXPECT_EQ(r.code, 3);
        EXPECT_NE(r.err.find(s.dest + "/2024/0001"), std::string::npos) << r.err;
        EXPECT_EQ(s.Points().size(), 2u);
    }
    // With the lock released, the same forget drops the older point.
    EXPECT_EQ(s.At("2024.03.02 10:00", {"forget", "1"}).code, 0);
    EXPECT_EQ(s.Points().size(), 1u);
}

TEST(KeepCli, AChainWithADamagedArchiveIsNamedOnStderrAndTheExitIs1) {
    KeepApp s;
    ASSERT_EQ(s.Run("2024.03.01 10:00").code, 0);
    s.dir.Write("src/b.txt", "b");
    ASSERT_EQ(s.Run("2024.03.02 10:00").code, 0);
    const std::string damaged = s.dest + "/2024/0001/Data/20240301_1000.prt";
    // Halving the first archive's size damages it; forget then exits 1, names the archive on
    // stderr and removes neither point.
    fs::resize_file(damaged, fs::file_size(damaged) / 2);
    ASSERT_EQ(s.At("2024.03.02 10:00", {"session", "edit", "1", "--keep-last", "1"}).code, 0);
    const Result r = s.At("2024.03.02 10:00", {"forget", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(damaged), std::string::npos) << r.err;
    EXPECT_TRUE(FileExists(damaged));
    EXPECT_EQ(s.Points().size(), 2u);
}

// A small disk for the destination; skipped where mounting is not allowed.
TEST(KeepCli, ARunTheFloorRefusesFailsWithExit1AndStatusShowsIt) {
    testing::TempDir disk;
    // A tmpfs of size 4m over the temp folder, so the destination's free space is small and known.
    testing::ScratchMount mount("tmpfs", disk.path(), "tmpfs", 0, "size=4m");
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    KeepApp s(disk.path());
    // 200 << 10 is 204800 bytes, about 4.9% of a 4 MiB disk, so after the first run well under 99%
    // of the disk is free.
    std::string noise(200 << 10, '\0');
    std::uint32_t x = 1;
    for (char& c : noise) {
        // A linear congruential step; the top eight bits of each state give bytes that stay large
        // when packed.
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 24);
    }
    s.dir.Write("src/noise.bin", noise);  // more than 1% of the disk, packed
    ASSERT_EQ(s.Run("2024.03.01 10:00").code, 0);
    ASSERT_EQ(s.At("2024.03.02 10:00", {"session", "edit", "1", "--min-free", "99%"}).code, 0);
    // The 99% floor cannot be met, so the run exits 1, quotes 99% on stderr and adds no point.
    const Result refused = s.Run("2024.03.02 10:00");
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("99%"), std::string::npos) << refused.err;
    EXPECT_EQ(s.Points().size(), 1u);
    // status reports the refused run as failed, quoting the floor, and exits 1 as well.
    const Result status = s.At("2024.03.02 10:05", {"status", "1"});
    EXPECT_EQ(status.code, 1);
    EXPECT_NE(status.out.find("failed"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("99%"), std::string::npos) << status.out;
}

}  // namespace
}  // namespace pellmar::cli
