// The run driver when things go wrong: stops, failed phases, unreadable
// and vanishing files, a full disk, names the catalogue cannot hold. Every
// run must end cleanly, keep the base and the earlier archives, and leave
// the next run able to back up what this one could not.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "archive_test_support.h"
#include "common/errors.h"
#include "run_checks.h"
#include "scan/crc_cache.h"
#include "support/scratch_mount.h"
#include "support/working_folder.h"

namespace pellmar::runtest {
namespace {

using archive::test::RandomBytes;
using archive::test::ReadBytes;
using pellmar::testing::ScratchMount;

// The base catalogue pair's bytes.
std::pair<std::string, std::string> BaseOf(const std::string& s) {
    return {ReadBytes(s + "/dirnames.dda"), ReadBytes(s + "/filenames.dda")};
}

// What a run that did not complete must leave: the base as it was, the
// archives as they were (no temporary file beside them), Temp empty.
void ExpectUntouched(const Bench& bench, const std::string& s,
                     const std::pair<std::string, std::string>& base,
                     const std::map<std::string, std::string>& archives) {
    EXPECT_TRUE(BaseOf(s) == base) << "the base catalogue changed";
    std::vector<std::string> names;
    for (const auto& [name, bytes] : archives) {
        names.push_back(name);
        EXPECT_TRUE(ReadBytes(s + "/Data/" + name) == bytes) << name << " changed";
    }
    EXPECT_EQ(bench.Entries(s + "/Data"), names);
    EXPECT_EQ(bench.Entries(s + "/Temp"), std::vector<std::string>{});
    EXPECT_EQ(bench.Entries(s),
              (std::vector<std::string>{"Data", "Temp", "dirnames.dda", "filenames.dda"}));
    EXPECT_FALSE(bench.engine.IsBusy());
}

std::map<std::string, std::string> ArchivesOf(const Bench& bench, const std::string& s) {
    std::map<std::string, std::string> out;
    for (const auto& name : bench.Entries(s + "/Data"))
        out[name] = ReadBytes(s + "/Data/" + name);
    return out;
}

// ---- stops ------------------------------------------------------------------

TEST(RunStop, StopAtEachPointEndsWithTheStopLineAndKeepsTheBase) {
    enum class When { AtStart, InSnapshot, InCollection, InComparison, InPacking, AfterPacking };
    struct Case {
        const char* name;
        When when;
        bool later;  // a run with a base
        Ended ended;
        std::vector<std::string> log;
        bool archive;
    } cases[] = {
        {"before the snapshot", When::AtStart, true, Ended::Returned, {kStart, kStopped}, false},
        {"inside the snapshot",
         When::InSnapshot,
         false,
         Ended::SilentStop,
         {kStart, kSnapshot + kFailed, kStopped},
         false},
        {"inside the collection",
         When::InCollection,
         false,
         Ended::SilentStop,
         {kStart, kSnapshot + kOk, kCollect + kFailed, kStopped},
         false},
        {"inside the comparison",
         When::InComparison,
         true,
         Ended::SilentStop,
         {kStart, kSnapshot + kOk, kCompare + kFailed, kStopped},
         false},
        {"inside the packing",
         When::InPacking,
         true,
         Ended::SilentStop,
         {kStart, kSnapshot + kOk, kCompare + kOk, kPack + kFailed, kStopped},
         false},
        {"after the packing",
         When::AfterPacking,
         true,
         Ended::Returned,
         {kStart, kSnapshot + kOk, kCompare + kOk, "", kStopped},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        for (int i = 0; i < 120; ++i)
            bench.Put("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
                      std::string(100 + i, 'x'));
        const std::string s = bench.SessionYear(2024);
        std::pair<std::string, std::string> base;
        std::map<std::string, std::string> archives;
        if (c.later) {
            ASSERT_EQ(bench.Run().ended, Ended::Returned);
            bench.Put("d1/f1.txt", "changed");
            bench.Put("new.txt", "new");
            base = BaseOf(s);
            archives = ArchivesOf(bench, s);
            bench.At(2024, 3, 5, 14, 10);
        }
        Recorder r;
        const When w = c.when;
        auto stopAtLine = [&r, w](const std::string& text) {
            if ((w == When::AtStart && text == kStart) ||
                (w == When::InSnapshot && text == kSnapshot) ||
                (w == When::InCollection && text == kCollect) ||
                (w == When::InComparison && text == kCompare) ||
                (w == When::InPacking && text == kPack))
                r.stop = true;
        };
        r.onLine = stopAtLine;
        if (c.when == When::AfterPacking)
            r.onAppend = [&](const std::string& line) {
                if (line.rfind(kPack, 0) == 0 && line.size() >= kOk.size() &&
                    line.compare(line.size() - kOk.size(), kOk.size(), kOk) == 0)
                    r.stop = true;
            };
        Outcome o = bench.Run(r);
        EXPECT_EQ(o.ended, c.ended) << EndedName(o.ended) << " " << o.error;
        ASSERT_EQ(o.log.size(), c.log.size()) << ::testing::PrintToString(o.log);
        for (std::size_t i = 0; i < c.log.size(); ++i) {
            if (!c.log[i].empty()) {
                EXPECT_EQ(o.log[i], c.log[i]);
            }
        }
        EXPECT_TRUE(bench.engine.Stop().IsSet()) << "the stop flag stays set";
        EXPECT_FALSE(bench.engine.IsBusy());
        if (c.when == When::AfterPacking) {
            EXPECT_TRUE(o.summary.stopped);
            EXPECT_EQ(WithoutTail(o.log[3]), o.log[3]) << "no log file added after a stop";
            std::string archive = s + "/Data/20240305_1410.prt";
            EXPECT_EQ(ToolsComplain(archive), "");
            archives["20240305_1410.prt"] = ReadBytes(archive);
        }
        if (c.later || c.archive)
            ExpectUntouched(bench, s, base, archives);
        else  // a stopped first run leaves the empty base and no archive
            EXPECT_EQ(ReadRows(s), Rows{});

        // While the flag is set nothing starts, not even the log.
        Recorder none;
        EXPECT_EQ(bench.Run(none).ended, Ended::SilentStop);
        EXPECT_TRUE(none.lines.empty());

        // Released, the next run backs up what the stopped one did not.
        bench.engine.Stop().Clear();
        bench.At(2024, 3, 5, 14, 11);
        Outcome next = bench.Run();
        ASSERT_EQ(next.ended, Ended::Returned) << next.error;
        EXPECT_EQ(ReadRows(s), ExpectedRows(bench.Src()));
    }
}

// How often each file of the folder was opened (folders not counted),
// from the inotify events queued on `fd`.
std::map<std::string, int> OpensOf(int fd) {
    std::map<std::string, int> opens;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR) && event->len > 0)
                ++opens[event->name];
            at += sizeof(inotify_event) + event->len;
        }
    }
    return opens;
}

TEST(RunStop, TheRunAfterAStoppedFirstRunReadsEachFileOnce) {
    // A long first run stopped by the user leaves the year's folder with an
    // empty base. The next run packs everything as a first run does, and
    // reading every file for its CRC before packing it would double the
    // time of the largest run of the year.
    Bench bench;
    const std::vector<std::string> names = {"a.bin", "b.bin", "c.txt"};
    for (const std::string& name : names)
        bench.Put(name, RandomBytes(200000 + name.size(), static_cast<std::uint32_t>(name[0])));
    Recorder r;
    r.onLine = [&r](const std::string& text) {
        if (text == kPack)
            r.stop = true;
    };
    ASSERT_EQ(bench.Run(r).ended, Ended::SilentStop);
    bench.engine.Stop().Clear();

    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(::inotify_add_watch(fd, bench.Src().c_str(), IN_OPEN), 0);
    bench.At(2024, 3, 5, 14, 10);
    Outcome next = bench.Run();
    const std::map<std::string, int> opens = OpensOf(fd);
    ::close(fd);
    ASSERT_EQ(next.ended, Ended::Returned) << next.error;
    std::map<std::string, std::string> all;
    for (const std::string& name : names) {
        all[name] = ReadBytes(bench.Src(name));
        EXPECT_EQ(opens.count(name) ? opens.at(name) : 0, 1) << name;
    }
    CheckPoint(bench, next, {bench.ArchivePath(2024, "20240305_1410"), all});
    EXPECT_EQ(ReadRows(bench.SessionYear(2024)), ExpectedRows(bench.Src()));
}

TEST(RunStop, EngineStopFlagSetFromAnotherThreadStopsTheRun) {
    Bench bench;
    for (int i = 0; i < 50; ++i)
        bench.Put("f" + std::to_string(i), std::string(1000, 'a'));
    Recorder r;
    r.onLine = [&](const std::string& text) {
        if (text == kCollect)
            std::thread([&] { bench.engine.Stop().Request(); }).join();
    };
    Outcome o = bench.Run(r);
    EXPECT_EQ(o.ended, Ended::SilentStop);
    EXPECT_EQ(o.log,
              (std::vector<std::string>{kStart, kSnapshot + kOk, kCollect + kFailed, kStopped}));
    EXPECT_EQ(bench.Entries(bench.SessionYear(2024) + "/Data"), std::vector<std::string>{});
}

// ---- busy and concurrent runs -----------------------------------------------

TEST(RunExclusion, ARunWhileBusyDoesNothingAndAnotherEngineIsRefused) {
    Bench bench;
    bench.Put("a.txt", "a");
    Recorder r;
    bool sawBusy = false;
    Outcome nested, other;
    Recorder nestedLog;
    r.onLine = [&](const std::string& text) {
        if (text != kSnapshot)
            return;
        sawBusy = bench.engine.IsBusy();
        nested = bench.Run(nestedLog);     // the same engine: busy
        BackupEngine second(bench.clock);  // another engine, e.g. another process
        Recorder secondLog;
        try {
            second.RunBackup(bench.request, secondLog, bench.options);
        } catch (const RefusedError& e) {
            other.ended = Ended::Refused;
            other.error = e.what();
        } catch (const std::exception& e) {
            other.ended = Ended::Failed;
            other.error = e.what();
        }
        other.log = secondLog.Texts();
    };
    Outcome o = bench.Run(r);
    ASSERT_EQ(o.ended, Ended::Returned) << o.error;
    EXPECT_TRUE(sawBusy);
    EXPECT_EQ(nested.ended, Ended::SilentStop);
    EXPECT_TRUE(nestedLog.lines.empty());
    EXPECT_EQ(other.ended, Ended::Refused) << other.error;
    EXPECT_NE(other.error.find(bench.SessionYear(2024)), std::string::npos) << other.error;
    EXPECT_EQ(other.log, std::vector<std::string>{kStart});
    EXPECT_FALSE(bench.engine.IsBusy());
    CheckPoint(bench, o, {bench.ArchivePath(2024, "20240305_1409"), {{"a.txt", "a"}}});
}

// ---- failed phases and failed preparation -----------------------------------

TEST(RunFailure, MissingOrUnreadableSourceFailsTheSnapshotAndKeepsTheBase) {
    struct Case {
        const char* name;
        bool later;
        bool unreadable;  // exists, but the run may not list it
    } cases[] = {{"missing at a first run", false, false},
                 {"missing at a later run", true, false},
                 {"unreadable at a later run", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.Put("a.txt", "a");
        const std::string s = bench.SessionYear(2024);
        std::pair<std::string, std::string> base;
        std::map<std::string, std::string> archives;
        if (c.later) {
            ASSERT_EQ(bench.Run().ended, Ended::Returned);
            base = BaseOf(s);
            archives = ArchivesOf(bench, s);
            bench.At(2024, 3, 5, 14, 10);
        }
        std::string away = bench.Root() + "/away";
        Outcome o;
        if (c.unreadable) {
            ::chmod(bench.Src().c_str(), 0);
            GiveToNobody(bench.Dest());
            int code = AsNobody([&] {
                Outcome inChild = bench.Run();
                bool ok = inChild.ended == Ended::SilentStop && inChild.log.size() == 3 &&
                          inChild.log[1] == kSnapshot + kFailed &&
                          inChild.log[2].find(bench.Src()) != std::string::npos;
                return ok ? 0 : 1;
            });
            EXPECT_EQ(code, 0);
            ::chmod(bench.Src().c_str(), 0755);
        } else {
            std::filesystem::rename(bench.Src(), away);
            o = bench.Run();
            EXPECT_EQ(o.ended, Ended::SilentStop);
            ASSERT_EQ(o.log.size(), 3u) << ::testing::PrintToString(o.log);
            EXPECT_EQ(o.log[1], kSnapshot + kFailed);
            // The failure names its phase as the phase's line does.
            EXPECT_EQ(o.failedPhase, kSnapshot);
            EXPECT_NE(o.log[2].find(bench.Src()), std::string::npos) << o.log[2];
            std::filesystem::rename(away, bench.Src());
        }
        if (c.later)
            ExpectUntouched(bench, s, base, archives);
        else
            EXPECT_EQ(ReadRows(s), Rows{}) << "never an empty tree as the base";

        bench.At(2024, 3, 5, 14, 11);
        Outcome next = bench.Run();
        ASSERT_EQ(next.ended, Ended::Returned) << next.error;
        CheckPoint(bench, next,
                   {bench.ArchivePath(2024, "20240305_1411"),
                    c.later ? std::map<std::string, std::string>{}
                            : std::map<std::string, std::string>{{"a.txt", "a"}}});
    }
}

TEST(RunFailure, DestinationThatCannotBeCreatedLogsOnlyTheStartLineAndLeavesNothing) {
    Bench bench;
    bench.Put("a.txt", "a");
    archive::test::WriteBytes(bench.Root() + "/file", "a plain file");
    const std::vector<std::string> before = bench.Entries(bench.Root());
    for (const std::string& dest :
         {bench.Root() + "/file/backup", std::string("/proc/pellmar-none")}) {
        SCOPED_TRACE(dest);
        bench.request.destDir = dest;
        Outcome o = bench.Run();
        EXPECT_EQ(o.ended, Ended::Failed);
        EXPECT_FALSE(o.error.empty());
        EXPECT_EQ(o.log, std::vector<std::string>{kStart});
        EXPECT_EQ(bench.Entries(bench.Root()), before);
        EXPECT_EQ(ReadBytes(bench.Root() + "/file"), "a plain file");
        EXPECT_FALSE(bench.engine.IsBusy());
    }
}

TEST(RunFailure, ASessionFolderThatIsNotAbsoluteFailsTheRunBeforeAnythingIsCreated) {
    // Run from a folder where the relative names exist, so that taking them
    // from the working folder would have "worked" there and nowhere else.
    Bench bench;
    bench.Put("a.txt", "a");
    pellmar::testing::WorkingFolder inside(bench.Root());
    const std::string relativeSource = std::filesystem::path(bench.Src()).filename();
    const std::vector<std::string> before = bench.Entries(bench.Root());
    struct Case {
        std::string source, dest, message;
    } cases[] = {
        {relativeSource, bench.Dest(),
         "The session's folder \"src\" is not an absolute path (one that begins with \"/\"): "
         "where it lies would depend on the folder the program was started from"},
        {bench.Src(), "dest", "The session's folder \"dest\" is not an absolute path"},
        // An empty source would have read as "/", the whole file system.
        {"", bench.Dest(), "The session names no folder in \"ESourceDir\""},
        {bench.Src(), "", "The session names no folder in \"EDestDir\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("source \"" + c.source + "\", dest \"" + c.dest + "\"");
        bench.request.sourceDir = c.source;
        bench.request.destDir = c.dest;
        Outcome o = bench.Run();
        EXPECT_EQ(o.ended, Ended::Failed);
        EXPECT_EQ(o.error.substr(0, c.message.size()), c.message);
        EXPECT_EQ(o.log, std::vector<std::string>{kStart});
        EXPECT_EQ(bench.Entries(bench.Root()), before);
        EXPECT_FALSE(bench.engine.IsBusy());
    }
}

TEST(RunFailure, ADestinationWhoseParentIsMissingIsNotMadeButAMissingLastFolderIs) {
    // A disk that is not mounted: its mount point (the parent) is gone, and
    // the backups must not go to the system disk instead.
    Bench bench;
    bench.Put("a.txt", "a");
    bench.request.destDir = bench.Root() + "/unplugged/backup/";
    const std::vector<std::string> before = bench.Entries(bench.Root());
    Outcome o = bench.Run();
    EXPECT_EQ(o.ended, Ended::Failed);
    EXPECT_EQ(o.error, "The destination folder \"" + bench.Root() +
                           "/unplugged/backup/\" is not made: the folder above it, \"" +
                           bench.Root() + "/unplugged\", does not exist (is its disk connected?)");
    EXPECT_EQ(o.log, std::vector<std::string>{kStart});
    EXPECT_EQ(bench.Entries(bench.Root()), before);

    // The folder itself is made when the one above it is there.
    std::filesystem::create_directory(bench.Root() + "/unplugged");
    o = bench.Run();
    EXPECT_EQ(o.ended, Ended::Returned) << o.error;
    EXPECT_TRUE(std::filesystem::exists(bench.Root() + "/unplugged/backup/2024/0007/Data"));
}

TEST(RunFailure, AFolderOnARemovableDiskThatIsNotMountedIsNotUsed) {
    // A removable disk's mount point in /media is made when the disk is
    // mounted and removed with it (or left empty): with the disk away, only
    // the mount table tells that the destination would be the system disk,
    // and that the source's empty folder is not the user's files.
    if (!std::filesystem::is_directory("/media") || !std::filesystem::exists("/proc/self/mounts"))
        GTEST_SKIP() << "no /media or no mount table here";
    const std::string away = "/media/pellmar-test-unplugged-" + std::to_string(::getpid());
    struct Remove {
        std::string path;
        ~Remove() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } remove{away};
    const std::string refusal =
        "\" is not used: it lies in \"/media\", where removable disks are "
        "mounted, but on none of them (is its disk connected?)";
    {
        Bench bench;
        bench.Put("a.txt", "a");
        bench.request.destDir = away + "/";
        Outcome o = bench.Run();
        EXPECT_EQ(o.ended, Ended::Failed);
        EXPECT_EQ(o.error, "The session's folder \"" + away + "/" + refusal);
        EXPECT_EQ(o.log, std::vector<std::string>{kStart});
        EXPECT_FALSE(std::filesystem::exists(away));
    }
    std::error_code ec;
    if (!std::filesystem::create_directory(away, ec))
        GTEST_SKIP() << "/media cannot be written here";
    {
        // The empty folder a disk left behind would be backed up as a tree
        // without files: the newest point would restore nothing.
        Bench bench;
        bench.request.sourceDir = away;
        const std::vector<std::string> before = bench.Entries(bench.Root());
        Outcome o = bench.Run();
        EXPECT_EQ(o.ended, Ended::Failed);
        EXPECT_EQ(o.error, "The session's folder \"" + away + refusal);
        EXPECT_EQ(o.log, std::vector<std::string>{kStart});
        EXPECT_EQ(bench.Entries(bench.Root()), before);
    }
}

TEST(RunFailure, PackingFailureFailsThePhaseAndTheNextRunPacksTheChange) {
    Bench bench;
    bench.Put("a.txt", "a");
    const std::string s = bench.SessionYear(2024);
    ASSERT_EQ(bench.Run().ended, Ended::Returned);
    auto base = BaseOf(s);
    auto archives = ArchivesOf(bench, s);
    bench.Put("a.txt", "changed");

    // The archive folder cannot take the archive.
    std::filesystem::rename(s + "/Data", s + "/Data.away");
    archive::test::WriteBytes(s + "/Data", "not a folder");
    bench.At(2024, 3, 5, 14, 10);
    Outcome o = bench.Run();
    EXPECT_EQ(o.ended, Ended::SilentStop);
    ASSERT_EQ(o.log.size(), 5u) << ::testing::PrintToString(o.log);
    EXPECT_EQ(o.log[3], kPack + kFailed);
    EXPECT_EQ(o.failedPhase, kPack);
    EXPECT_NE(o.log[4].find(s + "/Data"), std::string::npos) << o.log[4];
    std::filesystem::remove(s + "/Data");
    std::filesystem::rename(s + "/Data.away", s + "/Data");
    ExpectUntouched(bench, s, base, archives);

    bench.At(2024, 3, 5, 14, 11);
    Outcome next = bench.Run();
    ASSERT_EQ(next.ended, Ended::Returned) << next.error;
    CheckPoint(bench, next, {bench.ArchivePath(2024, "20240305_1411"), {{"a.txt", "changed"}}});
}

// A small file system for the destination; skipped where mounting is not allowed.
TEST(RunFailure, FullDiskFailsThePackingAndKeepsTheBaseAndEarlierArchives) {
    Bench bench;
    // A small file system for the destination.
    ScratchMount disk("tmpfs", bench.Dest(), "tmpfs", 0, "size=2m");
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    bench.Put("a.txt", "a");
    const std::string s = bench.SessionYear(2024);
    ASSERT_EQ(bench.Run().ended, Ended::Returned);
    auto base = BaseOf(s);
    auto archives = ArchivesOf(bench, s);

    const std::string big = RandomBytes(3 << 20, 11);  // does not compress, does not fit
    bench.Put("big.bin", big);
    bench.At(2024, 3, 5, 14, 10);
    Outcome o = bench.Run();
    EXPECT_EQ(o.ended, Ended::SilentStop);
    ASSERT_GE(o.log.size(), 5u) << ::testing::PrintToString(o.log);
    EXPECT_EQ(o.log[3], kPack + kFailed);
    EXPECT_EQ(o.log.size(), 5u) << ::testing::PrintToString(o.log);
    ExpectUntouched(bench, s, base, archives);

    ASSERT_TRUE(disk.Remount("size=64m"));
    bench.At(2024, 3, 5, 14, 11);
    Outcome next = bench.Run();
    ASSERT_EQ(next.ended, Ended::Returned) << next.error;
    CheckPoint(bench, next, {bench.ArchivePath(2024, "20240305_1411"), {{"big.bin", big}}});
}

TEST(RunFailure, DestinationThatDisappearsWhilePackingFailsTheRunAndKeepsEverything) {
    Bench bench;
    for (int i = 0; i < 10; ++i)
        bench.Put("d/f" + std::to_string(i) + ".txt", std::string(1000 + i, 'x'));
    const std::string s = bench.SessionYear(2024);
    ASSERT_EQ(bench.Run().ended, Ended::Returned);
    auto base = BaseOf(s);
    auto archives = ArchivesOf(bench, s);
    for (int i = 0; i < 10; ++i)
        bench.Put("d/f" + std::to_string(i) + ".txt", "changed " + std::to_string(i));

    // The destination (a removable disk, say) goes away after the first
    // members are packed: the archive cannot be put in place, nothing
    // is recreated where the destination was.
    const std::string away = bench.Dest() + ".away";
    Recorder r;
    bool moved = false;
    r.onPhase = [&](const std::string& text) {
        if (!moved && text.find("f3.txt") != std::string::npos) {
            std::filesystem::rename(bench.Dest(), away);
            moved = true;
        }
    };
    bench.At(2024, 3, 5, 14, 10);
    Outcome o = bench.Run(r);
    ASSERT_TRUE(moved);
    EXPECT_EQ(o.ended, Ended::SilentStop);
    ASSERT_EQ(o.log.size(), 5u) << ::testing::PrintToString(o.log);
    EXPECT_EQ(o.log[3], kPack + kFailed);
    EXPECT_FALSE(o.log[4].empty());
    EXPECT_FALSE(std::filesystem::exists(bench.Dest()));

    // Back again: the base and every archive as they were. What the run
    // could not clear while the destination was away goes at the next run.
    std::filesystem::rename(away, bench.Dest());
    EXPECT_TRUE(BaseOf(s) == base) << "the base catalogue changed";
    for (const auto& [name, bytes] : archives)
        EXPECT_TRUE(ReadBytes(s + "/Data/" + name) == bytes) << name << " changed";
    bench.At(2024, 3, 5, 14, 11);
    Outcome next = bench.Run();
    ASSERT_EQ(next.ended, Ended::Returned) << next.error;
    std::map<std::string, std::string> changed;
    for (int i = 0; i < 10; ++i)
        changed["d/f" + std::to_string(i) + ".txt"] = "changed " + std::to_string(i);
    CheckPoint(bench, next, {bench.ArchivePath(2024, "20240305_1411"), changed});
    std::vector<std::string> expectedData;
    for (const auto& [name, bytes] : archives)
        expectedData.push_back(name);
    expectedData.push_back("20240305_1411.prt");
    EXPECT_EQ(bench.Entries(s + "/Data"), expectedData);
    EXPECT_EQ(bench.Entries(s + "/Temp"), std::vector<std::string>{});
}

TEST(RunStop, StopWhilePackingIntoTheSameMinutesArchiveKeepsItAsItWas) {
    Bench bench;
    bench.Put("a.txt", "a");
    const std::string s = bench.SessionYear(2024);
    ASSERT_EQ(bench.Run().ended, Ended::Returned);
    auto base = BaseOf(s);
    auto archives = ArchivesOf(bench, s);
    bench.Put("a.txt", "changed");
    Recorder r;
    r.onPhase = [&](const std::string& text) {
        if (text.find("a.txt") != std::string::npos)
            r.stop = true;
    };
    Outcome o = bench.Run(r);  // the same minute: the same archive name
    EXPECT_EQ(o.ended, Ended::SilentStop);
    EXPECT_EQ(o.log.back(), kStopped);
    ExpectUntouched(bench, s, base, archives);
    EXPECT_EQ(ToolsComplain(bench.ArchivePath(2024, "20240305_1409")), "");
}

// ---- files that cannot be read, that vanish or change -----------------------

TEST(RunFiles, UnreadableFilesAndFoldersAreLoggedLeftOutAndOfferedAgain) {
    Bench bench;
    bench.Put("ok.txt", "ok");
    bench.Put("kept.txt", "v1");
    const std::string s = bench.SessionYear(2024);
    ASSERT_EQ(bench.Run().ended, Ended::Returned);
    const Rows firstRows = ReadRows(s);

    // Changed, then unreadable; new and unreadable; in an unreadable folder.
    bench.Put("kept.txt", "v2");
    bench.Put("secret.txt", "secret");
    bench.Put("Locked/in.txt", "inside");
    ::chmod(bench.Src("kept.txt").c_str(), 0);
    ::chmod(bench.Src("secret.txt").c_str(), 0);
    ::chmod(bench.Src("Locked").c_str(), 0);
    bench.Put("fresh.txt", "fresh");
    GiveToNobody(bench.Dest());
    bench.At(2024, 3, 5, 14, 10);
    int code = AsNobody([&] { return bench.Run().ended == Ended::Returned ? 0 : 1; });
    ASSERT_EQ(code, 0);

    // The point holds what could be read; its catalogue keeps the base's
    // CRC for the changed file and leaves out the files never backed up.
    const std::string archive = bench.ArchivePath(2024, "20240305_1410");
    Archive a = ReadArchive(archive);
    EXPECT_EQ(a.Names().size(), 4u) << ::testing::PrintToString(a.Names());
    ASSERT_NE(a.Find("fresh.txt"), nullptr);
    Rows rows = ReadRows(a.Find("dirnames.dda")->content, a.Find("filenames.dda")->content);
    Rows expected = Without(ExpectedRows(bench.Src()), {"secret.txt", "Locked/in.txt"});
    for (auto& f : expected.files)
        if (f.name == "kept.txt")
            f.crc = Crc32("v1");
    EXPECT_EQ(rows, expected) << Describe(rows) << "expected:\n" << Describe(expected);
    EXPECT_EQ(ReadRows(s), rows);
    (void)firstRows;

    // The saved log names each and every phase line keeps its ending.
    std::string log = a.Find("v0007log.log")->content;
    for (const std::string& path : {bench.Src("kept.txt"), bench.Src("secret.txt")})
        EXPECT_NE(log.find("Hiba a(z) \"" + path + "\" fájl olvasásakor."), std::string::npos)
            << log;
    EXPECT_NE(log.find(bench.Src("Locked")), std::string::npos) << log;
    for (const std::string& phase : {kSnapshot + kOk, kCompare + kOk})
        EXPECT_NE(log.find(" " + phase + "\r\n"), std::string::npos) << phase << "\n" << log;
    Point p{archive, {{"fresh.txt", "fresh"}}, rows};
    EXPECT_NE(log.find(" " + ExpectedPackLine(p) + "\r\n"), std::string::npos) << log;

    // Readable again: the next run offers all three.
    ::chmod(bench.Src("kept.txt").c_str(), 0644);
    ::chmod(bench.Src("secret.txt").c_str(), 0644);
    ::chmod(bench.Src("Locked").c_str(), 0755);
    bench.At(2024, 3, 5, 14, 11);
    Outcome next = bench.Run();
    ASSERT_EQ(next.ended, Ended::Returned) << next.error;
    CheckPoint(bench, next,
               {bench.ArchivePath(2024, "20240305_1411"),
                {{"kept.txt", "v2"}, {"secret.txt", "secret"}, {"Locked/in.txt", "inside"}}});
}

TEST(RunFiles, FileGoneBeforeItIsPackedIsNeverClaimedByThePoint) {
    enum class When { Comparison, Packing };
    struct Case {
        const char* name;
        bool later;
        When when;
    } cases[] = {{"first run, gone before the collection", false, When::Comparison},
                 {"first run, gone when packing starts", false, When::Packing},
                 {"later run, gone before the comparison", true, When::Comparison},
                 {"later run, gone when packing starts", true, When::Packing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.Put("stay.txt", "stay");
        bench.Put("Sub/gone.txt", "v1");
        const std::string s = bench.SessionYear(2024);
        if (c.later) {
            ASSERT_EQ(bench.Run().ended, Ended::Returned);
            bench.At(2024, 3, 5, 14, 10);
        }
        bench.Put("Sub/gone.txt", "v2");
        Recorder r;
        r.onLine = [&](const std::string& text) {
            bool hit =
                c.when == When::Packing ? text == kPack : (text == kCompare || text == kCollect);
            if (hit)
                std::filesystem::rename(bench.Src("Sub/gone.txt"), bench.Root() + "/gone.txt");
        };
        Outcome o = bench.Run(r);
        ASSERT_EQ(o.ended, Ended::Returned) << o.error;
        // A file deleted meanwhile is no fault of the run: nothing reports it.
        EXPECT_EQ(o.summary.problems, 0u);
        for (const auto& line : o.log)
            EXPECT_EQ(line.find("gone.txt"), std::string::npos) << line;
        Rows rows = ReadRows(s);
        bool listed = false;
        for (const auto& f : rows.files)
            if (f.name == "gone.txt") {
                listed = true;
                EXPECT_EQ(f.crc, Crc32("v1")) << "only the content the chain holds";
            }
        EXPECT_EQ(listed, c.later);

        // The file is back with the content the snapshot saw: the next run packs it.
        std::filesystem::rename(bench.Root() + "/gone.txt", bench.Src("Sub/gone.txt"));
        bench.At(2024, 3, 5, 14, 20);
        Outcome next = bench.Run();
        ASSERT_EQ(next.ended, Ended::Returned) << next.error;
        CheckPoint(bench, next,
                   {bench.ArchivePath(2024, "20240305_1420"), {{"Sub/gone.txt", "v2"}}});
    }
}

TEST(RunFiles, SourceThatVanishesDuringTheRunFailsItCleanly) {
    struct Case {
        const char* name;
        bool duringSnapshot;
    } cases[] = {{"during the snapshot", true}, {"before the comparison", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        for (int i = 0; i < 5; ++i)
            bench.Put("d" + std::to_string(i) + "/f.txt", "v1");
        const std::string s = bench.SessionYear(2024);
        ASSERT_EQ(bench.Run().ended, Ended::Returned);
        auto base = BaseOf(s);
        auto archives = ArchivesOf(bench, s);
        for (int i = 0; i < 5; ++i)
            bench.Put("d" + std::to_string(i) + "/f.txt", "v2");
        const std::string away = bench.Root() + "/away";
        bool moved = false;
        Recorder r;
        auto move = [&] {
            if (!moved)
                std::filesystem::rename(bench.Src(), away);
            moved = true;
        };
        if (c.duringSnapshot)
            r.onPhase = [&](const std::string& text) {
                if (text.find("fájl vizsgálat: f.txt") != std::string::npos)
                    move();
            };
        else
            r.onLine = [&](const std::string& text) {
                if (text == kCompare)
                    move();
            };
        bench.At(2024, 3, 5, 14, 10);
        Outcome o = bench.Run(r);
        ASSERT_TRUE(moved);
        EXPECT_EQ(o.ended, Ended::SilentStop) << ::testing::PrintToString(o.log);
        ExpectUntouched(bench, s, base, archives);

        std::filesystem::rename(away, bench.Src());
        bench.At(2024, 3, 5, 14, 11);
        Outcome next = bench.Run();
        ASSERT_EQ(next.ended, Ended::Returned) << next.error;
        std::map<std::string, std::string> all;
        for (int i = 0; i < 5; ++i)
            all["d" + std::to_string(i) + "/f.txt"] = "v2";
        CheckPoint(bench, next, {bench.ArchivePath(2024, "20240305_1411"), all});
    }
}

TEST(RunFiles, FileThatChangesWhileItIsPackedIsCataloguedAsPacked) {
    Bench bench;
    bench.options.threads = 1;
    const std::string big = RandomBytes(40 << 20, 5);
    bench.Put("big.bin", big);
    bench.Put("small.txt", "small");
    Recorder r;
    r.onPhase = [&](const std::string& text) {
        if (text.find("big.bin") != std::string::npos &&
            text.find("csomagolás") != std::string::npos)
            ::truncate(bench.Src("big.bin").c_str(), 1 << 20);  // shrinks while read
    };
    Outcome o = bench.Run(r);
    ASSERT_EQ(o.ended, Ended::Returned) << o.error;
    const std::string archive = bench.ArchivePath(2024, "20240305_1409");
    EXPECT_EQ(ToolsComplain(archive), "");
    Archive a = ReadArchive(archive);
    Rows rows = ReadRows(a.Find("dirnames.dda")->content, a.Find("filenames.dda")->content);
    // Every packed file's row says the CRC of the bytes in the archive.
    for (const auto& f : rows.files) {
        const Member* m = a.Find(f.name);
        if (m != nullptr) {
            EXPECT_EQ(f.crc, static_cast<double>(Crc32(m->content))) << f.name;
        }
    }
    // The next run sees what is on disk now and packs it when it differs.
    bench.At(2024, 3, 5, 14, 10);
    Outcome next = bench.Run();
    ASSERT_EQ(next.ended, Ended::Returned) << next.error;
    const Member* packed = a.Find("big.bin");
    std::string now = ReadBytes(bench.Src("big.bin"));
    std::map<std::string, std::string> expected;
    if (packed == nullptr || packed->content != now)
        expected["big.bin"] = now;
    CheckPoint(bench, next, {bench.ArchivePath(2024, "20240305_1410"), expected});
}

// ---- names the catalogue and the archive cannot take ------------------------

TEST(RunNames, SourceFilesNamedLikeTheRunsOwnFilesNeverOverwriteThem) {
    Bench bench;
    bench.Put("dirnames.dda", "user data 1");
    bench.Put("filenames.dda", "user data 2");
    bench.Put("v0007log.log", "user data 3");
    bench.Put("Sub/dirnames.dda", "fine in a sub-folder");
    bench.Put("a.txt", "a");
    Outcome o = bench.Run();
    ASSERT_EQ(o.ended, Ended::Returned) << o.error;
    Rows expected =
        Without(ExpectedRows(bench.Src()), {"dirnames.dda", "filenames.dda", "v0007log.log"});
    Point p{bench.ArchivePath(2024, "20240305_1409"),
            {{"a.txt", "a"}, {"Sub/dirnames.dda", "fine in a sub-folder"}},
            expected};
    CheckPoint(bench, o, p);
    for (const char* name : {"dirnames.dda", "filenames.dda", "v0007log.log"}) {
        int lines = 0;
        for (const auto& line : o.log)
            lines += line.find(bench.Src(name)) != std::string::npos;
        EXPECT_EQ(lines, 1) << name;
    }
    // The phase lines keep their endings around those notes.
    EXPECT_EQ(o.log[1], kSnapshot + kOk);
    EXPECT_EQ(o.log[2], kCollect + kOk);
}

// A destination inside the source (or the source itself) must not feed each
// run's archive into the next one, which would grow every archive by all the
// ones before it. The backups are left out with a note; the user's files
// beside them, even in folders named like years and sessions, are kept.
TEST(RunNames, BackupsOfADestinationInsideTheSourceAreNotBackedUpAgain) {
    enum class Reach { Path, SourceThroughLink, BindMount };
    struct Case {
        const char* what;
        std::string inside;  // where the walk meets the destination, below the source
        Reach reach;
    };
    for (const Case& c :
         {Case{"the source itself", "", Reach::Path},
          Case{"a folder inside", "keep/backups", Reach::Path},
          Case{"source named through a link", "keep/backups", Reach::SourceThroughLink},
          Case{"destination mounted inside", "keep/backups", Reach::BindMount}}) {
        SCOPED_TRACE(c.what);
        Bench bench;
        const std::string prefix = c.inside.empty() ? "" : c.inside + "/";
        std::string dest = c.inside.empty() ? bench.Src() : bench.Src(c.inside);
        std::optional<ScratchMount> mount;
        if (c.reach == Reach::BindMount) {
            fs::create_directories(bench.Dest());
            mount.emplace(bench.Dest(), dest, nullptr, MS_BIND);
            if (!mount->Mounted()) {
                std::cout << "skipped: a bind mount is not permitted here\n";
                continue;
            }
            dest = bench.Dest();
        }
        bench.request.destDir = dest;
        if (c.reach == Reach::SourceThroughLink) {
            fs::create_directory_symlink(bench.Src(), bench.Root() + "/link");
            bench.request.sourceDir = bench.Root() + "/link";
        }
        bench.Put("a.txt", "a");
        bench.Put(prefix + "2024/photo.jpg", "photo");
        bench.Put(prefix + "2024/0001/notes.txt", "notes, no catalogue");
        // Another session's backups in the same destination.
        bench.Put(prefix + "2023/0003/dirnames.dda", "catalogue");
        bench.Put(prefix + "2023/0003/Data/20230101_1000.prt", "old archive");
        bench.Put(prefix + "2023/.0003.lock", "");

        Outcome first = bench.Run();
        ASSERT_EQ(first.ended, Ended::Returned) << first.error;
        const std::string s = dest + "/2024/0007";
        std::set<std::string> files;
        for (const Member& m : ReadArchive(s + "/Data/20240305_1409.prt").members)
            if (!m.dir)
                files.insert(m.name);
        EXPECT_EQ(files, (std::set<std::string>{"a.txt", prefix + "2024/photo.jpg",
                                                prefix + "2024/0001/notes.txt", "dirnames.dda",
                                                "filenames.dda", "v0007log.log"}));
        std::vector<std::string> notes;
        for (const auto& line : first.log)
            if (line.find("holds backups") != std::string::npos)
                notes.push_back(line);
        const std::string shown =
            (c.reach == Reach::SourceThroughLink ? bench.Root() + "/link" : bench.Src()) + "/" +
            prefix;
        EXPECT_EQ(notes.size(), 2u) << ::testing::PrintToString(first.log);
        for (const std::string folder : {"2023/0003", "2024/0007"})
            EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                                    [&](const std::string& note) {
                                        return note.find("\"" + shown + folder + "\"") !=
                                               std::string::npos;
                                    }),
                      1)
                << folder << " in " << ::testing::PrintToString(notes);
        EXPECT_EQ(first.summary.problems, 2u);

        // The catalogue lists the user's files and folders, no backups.
        Rows rows = ReadRows(s);
        std::set<std::string> fileNames, dirNames;
        for (const auto& f : rows.files)
            fileNames.insert(f.name);
        for (const auto& d : rows.dirs)
            dirNames.insert(d.name);
        EXPECT_EQ(fileNames, (std::set<std::string>{"a.txt", "photo.jpg", "notes.txt"}));
        EXPECT_TRUE(dirNames.count("0001"));
        EXPECT_FALSE(dirNames.count("0003") || dirNames.count("0007") || dirNames.count("Data"));

        // The next run finds nothing new: the first archive is not taken in.
        bench.At(2024, 3, 5, 14, 10);
        Outcome second = bench.Run();
        ASSERT_EQ(second.ended, Ended::Returned) << second.error;
        const std::vector<std::string> names = ReadArchive(s + "/Data/20240305_1410.prt").Names();
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
                  (std::set<std::string>{"dirnames.dda", "filenames.dda", "v0007log.log"}));
    }
}

TEST(RunNames, TooDeepFoldersAndTooLongNamesAreReportedAndLeftOut) {
    Bench bench;
    std::string deep;
    for (int i = 0; i < 51; ++i)
        deep += "d/";
    bench.Put(deep + "deep.txt", "too deep");
    bench.Put("d/shallow.txt", "fine");
    std::string longName;
    for (int i = 0; i < 100; ++i)
        longName += "\xc3\xb6";  // 200 bytes, 600 characters stored
    bench.Put(longName, "long");
    Outcome o = bench.Run();
    ASSERT_EQ(o.ended, Ended::Returned) << o.error;
    int reported = 0;
    for (const auto& line : o.log)
        reported += line.find("50 folder levels") != std::string::npos ||
                    line.find("longer than 250") != std::string::npos;
    EXPECT_EQ(reported, 2) << ::testing::PrintToString(o.log);
    EXPECT_EQ(o.log[1], kSnapshot + kOk);
    Archive a = ReadArchive(bench.ArchivePath(2024, "20240305_1409"));
    EXPECT_NE(a.Find("d/shallow.txt"), nullptr);
    EXPECT_EQ(a.Find(deep + "deep.txt"), nullptr);
    EXPECT_EQ(a.Find(longName), nullptr);
    Rows rows = ReadRows(bench.SessionYear(2024));
    for (const auto& d : rows.dirs)
        EXPECT_LE(d.key.size(), 100u);
    for (const auto& f : rows.files)
        EXPECT_NE(f.name, "deep.txt");
    EXPECT_EQ(rows.files.size(), 1u);
}

// ---- the CRC cache ----------------------------------------------------------

TEST(RunCache, ContentChangedUnderTheSameSizeAndTimeIsStillSeen) {
    Bench bench;
    const std::string cache = bench.Root() + "/cache";
    bench.options.cacheFolder = cache;
    bench.Put("a.txt", "one");
    bench.Put("b.txt", "two");
    // Files changed within the last moments are not trusted to the cache;
    // let these settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    ASSERT_EQ(bench.Run().ended, Ended::Returned);
    CrcCache loaded(cache, CrcCache::SessionCacheName("0007", bench.Src()));
    ASSERT_EQ(loaded.Load(), CrcCache::LoadStatus::Loaded);
    EXPECT_EQ(loaded.Size(), 2u);

    bench.At(2024, 3, 5, 14, 10);
    Outcome same = bench.Run();  // unchanged files come from the cache
    ASSERT_EQ(same.ended, Ended::Returned);
    CheckPoint(bench, same, {bench.ArchivePath(2024, "20240305_1410"), {}});

    // Same size, modification time put back: only the change time differs.
    struct stat before {};
    ::stat(bench.Src("a.txt").c_str(), &before);
    bench.Put("a.txt", "ONE");
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, bench.Src("a.txt").c_str(), times, 0), 0);
    bench.At(2024, 3, 5, 14, 11);
    Outcome changed = bench.Run();
    ASSERT_EQ(changed.ended, Ended::Returned);
    CheckPoint(bench, changed, {bench.ArchivePath(2024, "20240305_1411"), {{"a.txt", "ONE"}}});
}

// The cache file's bytes with every entry's CRC replaced (the format is
// documented in crc_cache.h: entries end in their CRC, the file in its own).
std::string WithEveryCrcSetTo(std::string bytes, std::uint32_t crc) {
    constexpr std::size_t kHead = 16, kEntry = 52;
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const std::size_t body = bytes.size() - 4;
    for (std::size_t at = kHead; at + kEntry <= body; at += kEntry)
        put(at + kEntry - 4, crc);
    put(body, Crc32(bytes.substr(0, body)));
    return bytes;
}

TEST(RunCache, SessionsOfOneNumberOverTwoTreesKeepTheirOwnCacheAndAnEarlierFileIsTakenOver) {
    // Two application folders, each with a session 0007, share the user's
    // cache folder.
    Bench a, b;
    const std::string cache = a.Root() + "/cache";
    a.options.cacheFolder = b.options.cacheFolder = cache;
    a.Put("a.txt", "one");
    b.Put("b1.txt", "two");
    b.Put("b2.txt", "three");
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));  // settled for the cache
    ASSERT_EQ(a.Run().ended, Ended::Returned);
    ASSERT_EQ(b.Run().ended, Ended::Returned);
    b.At(2024, 3, 5, 14, 10);
    ASSERT_EQ(b.Run().ended, Ended::Returned);
    const std::string aName = CrcCache::SessionCacheName("0007", a.Src());
    EXPECT_NE(aName, CrcCache::SessionCacheName("0007", b.Src()));
    EXPECT_EQ(aName, CrcCache::SessionCacheName("0007", a.Src() + "/"));
    for (const auto& [bench, entries] : {std::pair{&a, 1u}, std::pair{&b, 2u}}) {
        CrcCache loaded(cache, CrcCache::SessionCacheName("0007", bench->Src()));
        ASSERT_EQ(loaded.Load(), CrcCache::LoadStatus::Loaded) << bench->Src();
        EXPECT_EQ(loaded.Size(), entries) << bench->Src();
    }

    // A file of the earlier name (the session number alone) is read while
    // the tree has no file of its own yet. Its CRC is made wrong here, so
    // that taking it shows: the unchanged file then looks changed and is
    // packed again. The earlier file goes once the new one is written.
    const std::string aFile = cache + "/" + aName + ".crccache";
    const std::string earlier =
        cache + "/" + CrcCache::EarlierSessionCacheName("0007") + ".crccache";
    archive::test::WriteBytes(earlier, WithEveryCrcSetTo(ReadBytes(aFile), 0x12345678));
    ASSERT_TRUE(std::filesystem::remove(aFile));
    a.At(2024, 3, 5, 14, 10);
    Outcome taken = a.Run();
    ASSERT_EQ(taken.ended, Ended::Returned) << taken.error;
    CheckPoint(a, taken, {a.ArchivePath(2024, "20240305_1410"), {{"a.txt", "one"}}});
    EXPECT_FALSE(std::filesystem::exists(earlier));
    CrcCache own(cache, aName);
    ASSERT_EQ(own.Load(), CrcCache::LoadStatus::Loaded);
    EXPECT_EQ(own.Size(), 1u);

    // With its own file there, the earlier one is not read.
    archive::test::WriteBytes(earlier, WithEveryCrcSetTo(ReadBytes(aFile), 0x12345678));
    a.At(2024, 3, 5, 14, 11);
    Outcome own2 = a.Run();
    ASSERT_EQ(own2.ended, Ended::Returned) << own2.error;
    CheckPoint(a, own2, {a.ArchivePath(2024, "20240305_1411"), {}});
    EXPECT_FALSE(std::filesystem::exists(earlier));
}

TEST(RunBase, DamagedBaseOrLeftoversOfACrashedRunAreHandled) {
    Bench bench;
    bench.Put("a.txt", "a");
    const std::string s = bench.SessionYear(2024);
    ASSERT_EQ(bench.Run().ended, Ended::Returned);

    // Whatever a crashed run left in Temp is cleared at the start.
    archive::test::WriteBytes(s + "/Temp/stale.tmp", "x");
    std::filesystem::create_directories(s + "/Temp/ABCDEFGH/Sub");
    archive::test::WriteBytes(s + "/Temp/ABCDEFGH/Sub/x", "x");
    // So is the temporary file of an archive whose writing a crash cut off.
    const std::string halfArchive = s + "/Data/20240305_1409.prt.Q1W2E3.tmp";
    archive::test::WriteBytes(halfArchive, "PK half");

    // A replacement that crashed before its commit mark: the old pair holds.
    archive::test::WriteBytes(s + "/dirnames.dda.new", "half written");
    // And the temporary copies a kill left while the pair was being copied.
    const std::vector<std::string> halfCopies = {s + "/.dirnames.dda.new.tmp4711",
                                                 s + "/.filenames.dda.new.tmp4711",
                                                 s + "/.catalogue.commit.tmp4711"};
    for (const std::string& copy : halfCopies)
        archive::test::WriteBytes(copy, "half copied");
    bench.At(2024, 3, 5, 14, 10);
    Outcome o = bench.Run();
    ASSERT_EQ(o.ended, Ended::Returned) << o.error;
    CheckPoint(bench, o, {bench.ArchivePath(2024, "20240305_1410"), {}});
    EXPECT_FALSE(std::filesystem::exists(halfArchive));
    for (const std::string& copy : halfCopies)
        EXPECT_FALSE(std::filesystem::exists(copy)) << copy;

    // A damaged base: logged, and every file is packed again.
    archive::test::WriteBytes(s + "/filenames.dda", "garbage");
    bench.At(2024, 3, 5, 14, 11);
    Outcome damaged = bench.Run();
    ASSERT_EQ(damaged.ended, Ended::Returned) << damaged.error;
    CheckPoint(bench, damaged, {bench.ArchivePath(2024, "20240305_1411"), {{"a.txt", "a"}}});
}

}  // namespace
}  // namespace pellmar::runtest
