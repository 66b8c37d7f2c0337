// The free-space floor before a run: whole chains of past years go, oldest
// first, until the floor is met; when even all of them would not do, none
// goes and the run is refused.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <thread>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "engine/repository.h"
#include "keep/forget.h"
#include "keep/free_space_floor.h"
#include "keep/keep_texts.h"
#include "keep_fixture.h"

namespace pellmar {
namespace {

using testing::KeepHistory;

// Relative path -> bytes of every file below a folder.
std::map<std::string, std::string> Contents(const std::string& root) {
    // Keyed by path relative to root, so two trees in different places compare equal when they
    // hold the same files with the same bytes; folders with no files leave no trace.
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[std::filesystem::relative(e.path(), root).string()] = ReadWholeFile(e.path());
    return out;
}

// A floor given only as a byte count; the other fields keep their defaults, unlike the "share of
// the disk" case below, which builds its floor from two fields.
FreeSpaceFloor Bytes(std::uint64_t n) {
    FreeSpaceFloor f;
    f.bytes = n;
    return f;
}

// The probe reports the same free space on every call, so the cases that stop after one or two
// chains pass only if the bytes of each dropped chain are counted toward the free space.
TEST(Floor, ChainsOfPastYearsGoOldestFirstUntilTheFloorIsMetAndNeverTheLastOne) {
    // 10 << 20 is 10485760 bytes, the free space every probe in this test reports.
    constexpr std::uint64_t kFree = 10u << 20;
    KeepHistory h;
    // Each year gets its own chain of two points, and the file's length differs by year, so no two
    // chains weigh the same.
    for (int year : {2022, 2023, 2024, 2025}) {
        h.Write("y" + std::to_string(year) + ".bin", std::string(20000 + year, 'y'));
        h.RunAt(year, 6, 1);
        h.RunAt(year, 7, 1);
    }
    // Measured before any drop, so each case's floor can be built from exact chain sizes.
    std::map<int, std::uint64_t> size;
    for (int year : {2022, 2023, 2024, 2025})
        size[year] = FolderBytes(h.ChainFolder(year), true);
    // Every case starts from this copy, since a case that drops chains changes the destination.
    const std::string pristine = h.Scratch("pristine");
    std::filesystem::copy(h.Dest(), pristine, std::filesystem::copy_options::recursive);

    struct Case {
        const char* what;
        std::optional<FreeSpaceFloor> floor;  // none: unset
        int currentYear;
        std::vector<int> dropped;
        bool refused = false;
    } cases[] = {
        {"no floor", std::nullopt, 2026, {}},
        {"met already", Bytes(kFree), 2026, {}},
        {"one chain is enough", Bytes(kFree + size[2022] - 1), 2026, {2022}},
        {"exactly two", Bytes(kFree + size[2022] + size[2023]), 2026, {2022, 2023}},
        // 2025 is the last chain: it never goes, so these cannot be met.
        {"all but the last do not reach",
         Bytes(kFree + size[2022] + size[2023] + size[2024] + 1),
         2026,
         {},
         true},
        // In 2024 only 2022 and 2023 are past years.
        {"the current year's chain stays",
         Bytes(kFree + size[2022] + size[2023] + 1),
         2024,
         {},
         true},
        {"a share of the disk", FreeSpaceFloor{0, 1}, 2026, {2022}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(h.Dest());
        std::filesystem::copy(pristine, h.Dest(), std::filesystem::copy_options::recursive);
        FloorRequest r;
        r.destination = h.Dest();
        r.number = "0001";
        // Left unset, r.floor keeps its default, which is the "no floor" case.
        if (c.floor)
            r.floor = *c.floor;
        // Only chains of years before currentYear may go: with 2024 current, only the two oldest
        // are candidates.
        r.currentYear = c.currentYear;
        // 1% of this disk is kFree plus one byte.
        const std::uint64_t total = (kFree + 1) * 100;
        // Also checks that the floor asks about the destination folder itself.
        r.probe = [&](const std::string& at) -> std::optional<DiskSpace> {
            EXPECT_EQ(at, h.Dest());
            return DiskSpace{kFree, total};
        };
        std::vector<std::string> lines;
        // Each dropped chain must produce one line that names its folder.
        r.logLine = [&](const std::string& line) { lines.push_back(line); };
        // A refusal must throw an Error that is not an InputError, and its text must show both the
        // required and the free bytes as ByteSizeText writes them.
        if (c.refused) {
            try {
                KeepFreeSpaceFloor(r);
                FAIL() << "not refused";
            } catch (const InputError&) {
                FAIL() << "a refusal is not bad input";
            } catch (const Error& e) {
                const std::string text = e.what();
                EXPECT_NE(text.find(ByteSizeText(r.floor.RequiredBytes(total))), std::string::npos)
                    << text;
                EXPECT_NE(text.find(ByteSizeText(kFree)), std::string::npos) << text;
            }
        } else {
            // Each chain holds two points, so the points dropped are twice the chains dropped.
            const FloorOutcome o = KeepFreeSpaceFloor(r);
            EXPECT_EQ(o.chainsDropped, c.dropped.size());
            EXPECT_EQ(o.pointsDropped, 2 * c.dropped.size());
        }
        // Also zero for a refusal: nothing is dropped before the code knows the floor can be met.
        EXPECT_EQ(lines.size(), c.dropped.size());
        // A chain's folder must exist exactly when the case does not list its year as dropped.
        for (int year : {2022, 2023, 2024, 2025}) {
            const bool gone =
                std::find(c.dropped.begin(), c.dropped.end(), year) != c.dropped.end();
            EXPECT_EQ(DirectoryExists(h.ChainFolder(year)), !gone) << year;
            if (gone) {
                bool named = false;
                for (const auto& l : lines)
                    named = named || l.find(h.ChainFolder(year)) != std::string::npos;
                EXPECT_TRUE(named) << year;
            }
        }
        // Whatever chains remain must still check out with no problems.
        EXPECT_EQ(h.CheckAll(), std::vector<std::string>{});
    }
}

// SIGKILL at moments spread over a floor that drops three chains: every
// point still there restores exactly, each chain is whole or gone, and the
// next floor ends where an uncrashed one does.
TEST(Floor, AKillAtAnyMomentLosesNoKeptPointAndTheNextFloorFinishes) {
    // The disk starts with these 10485760 bytes free, and every probe adds what has been dropped
    // since.
    constexpr std::uint64_t kFree = 10u << 20;
    KeepHistory h;
    const std::vector<int> years{2021, 2022, 2023, 2024, 2025};
    // Six files per year with lengths that depend on the year, plus a file changed between the two
    // runs, give each chain two points of differing content.
    for (int year : years) {
        for (int i = 0; i < 6; ++i)
            h.Write("y" + std::to_string(i) + ".bin", std::string(30000 + year * i, 'a' + i));
        h.RunAt(year, 6, 1);
        h.Write("late.txt", std::to_string(year));
        h.RunAt(year, 7, 1);
    }
    // With the floor at kFree + threeChains - 1, dropping the two oldest chains leaves it short by
    // all of the third chain but one byte, so exactly three chains must go and the fourth stays.
    std::uint64_t threeChains = 0;
    for (int year : {2021, 2022, 2023})
        threeChains += FolderBytes(h.ChainFolder(year), true);
    const std::string pristine = h.Scratch("pristine");
    std::filesystem::copy(h.Dest(), pristine, std::filesystem::copy_options::recursive);
    // Kept for the per-chain comparison after each kill.
    const auto pristineFiles = Contents(pristine);

    // Set once after the first reset; each reset restores the same pristine bytes, so the value
    // stays valid.
    std::uint64_t full = 0;  // the destination's bytes before any drop
    auto floor = [&] {
        FloorRequest r;
        r.destination = h.Dest();
        r.number = "0001";
        r.floor = Bytes(kFree + threeChains - 1);
        r.currentYear = 2026;
        // The disk gains what a drop (the killed one's too) took from it.
        r.probe = [&](const std::string&) -> std::optional<DiskSpace> {
            const std::uint64_t now = FolderBytes(h.Dest(), true);
            return DiskSpace{kFree + (full > now ? full - now : 0), 1ull << 40};
        };
        return KeepFreeSpaceFloor(r);
    };
    auto reset = [&] {
        std::filesystem::remove_all(h.Dest());
        std::filesystem::copy(pristine, h.Dest(), std::filesystem::copy_options::recursive);
    };
    // The floor in a child process; killed after `delay`, or left to end.
    auto inChild = [&](std::chrono::microseconds delay, bool kill) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                floor();
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        if (kill) {
            std::this_thread::sleep_for(delay);
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    };

    // An uninterrupted reference run measures how long a floor takes and records the tree it ends
    // with.
    reset();
    full = FolderBytes(h.Dest(), true);
    const auto start = std::chrono::steady_clock::now();
    const int status = inChild({}, false);
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto finished = Contents(h.Dest());
    for (int year : {2021, 2022, 2023})
        ASSERT_FALSE(DirectoryExists(h.ChainFolder(year))) << year;

    // Kills at the midpoints of 24 equal slices: delay = length * (2i + 1) / 48, so the first
    // comes at 1/48 of the run and the last at 47/48.
    constexpr int kKills = 24;
    for (int i = 0; i < kKills; ++i) {
        const auto delay = length * (2 * i + 1) / (2 * kKills);
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
        reset();
        // The child's status is ignored: a kill may land after the floor has already finished.
        inChild(delay, true);
        EXPECT_EQ(h.CheckAll(), std::vector<std::string>{});
        // Each chain is whole as it was, or not there for a reader at all.
        const auto now = Contents(h.Dest());
        // A chain folder still present must hold every pristine file under its year/0001/ prefix
        // with the same bytes; a missing folder is accepted.
        for (int year : years) {
            const std::string rel = std::to_string(year) + "/0001/";
            if (!DirectoryExists(h.ChainFolder(year)))
                continue;
            for (const auto& [path, bytes] : pristineFiles) {
                if (path.rfind(rel, 0) == 0) {
                    EXPECT_TRUE(now.count(path) && now.at(path) == bytes) << path;
                }
            }
        }
        // Run in this process, the floor must finish the work and end with exactly the reference
        // tree.
        floor();
        EXPECT_TRUE(Contents(h.Dest()) == finished);
        EXPECT_EQ(h.CheckAll(), std::vector<std::string>{});
    }
}

// The probe answers nothing, so even a floor of 1 << 50 bytes drops no chain and refuses nothing,
// yet the leftover of a cut-short drop is still removed.
TEST(Floor, ADiskThatCannotBeAskedLeavesEverythingToTheRunButADropCutShortIsFinished) {
    KeepHistory h;
    h.Write("a.txt", "a");
    h.RunAt(2022, 1, 1);
    h.RunAt(2023, 1, 1);
    // The side name a chain folder has between being renamed away and being removed; a Data folder
    // inside makes it look like a chain.
    const std::string aside = ForgottenChainFolder(h.ChainFolder(2021));
    std::filesystem::create_directories(aside + "/Data");
    FloorRequest r;
    r.destination = h.Dest();
    r.number = "0001";
    r.floor = Bytes(1ull << 50);
    r.currentYear = 2026;
    r.probe = [](const std::string&) { return std::optional<DiskSpace>(); };
    EXPECT_EQ(KeepFreeSpaceFloor(r).chainsDropped, 0u);
    EXPECT_TRUE(DirectoryExists(h.ChainFolder(2022)));
    EXPECT_FALSE(std::filesystem::exists(aside));
}

// A path that does not exist yet must still be answered, from the same disk as the existing folder
// above it.
TEST(Floor, TheRealDiskIsAskedFromTheNearestFolderThatExists) {
    testing::TempDir dir;
    const auto here = ProbeDiskSpace(dir.path());
    ASSERT_TRUE(here.has_value());
    EXPECT_GT(here->total, 0u);
    const auto below = ProbeDiskSpace(dir / "not/yet/made");
    ASSERT_TRUE(below.has_value());
    EXPECT_EQ(below->total, here->total);
}

// Below 1024 bytes a size is plain bytes; 1536 is 1.5 × 1024, hence "1.5 KiB"; larger units keep
// one decimal, as in "20.0 GiB".
TEST(KeepTexts, SizesReadForPeopleAndThePolicySaysWhatStays) {
    EXPECT_EQ(ByteSizeText(0), "0 B");
    EXPECT_EQ(ByteSizeText(1023), "1023 B");
    EXPECT_EQ(ByteSizeText(1536), "1.5 KiB");
    EXPECT_EQ(ByteSizeText(20ull << 30), "20.0 GiB");
    KeepPolicy p;
    // An empty policy must read as the "none" message.
    EXPECT_EQ(KeepPolicySummary(p), Text(Msg::KeepSummaryNone));
    p.last = 7;
    p.monthly = 12;
    const std::string summary = KeepPolicySummary(p);
    EXPECT_NE(summary.find("7"), std::string::npos) << summary;
    EXPECT_NE(summary.find("12"), std::string::npos) << summary;
    // A 20 GiB floor must show in the summary as "20G".
    p.minFree.bytes = 20ull << 30;
    EXPECT_NE(KeepPolicySummary(p).find("20G"), std::string::npos);
}

}  // namespace
}  // namespace pellmar
