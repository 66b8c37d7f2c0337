// Forgetting: the points a policy does not keep go, and every point that
// stays restores exactly as before, also after a stop at any step.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "common/errors.h"
#include "common/files.h"
#include "engine/archive/zip_reader.h"
#include "engine/archive/zip_writer.h"
#include "engine/repository.h"
#include "keep/forget.h"
#include "keep/keep_select.h"
#include "keep_fixture.h"
#include "restore/backup_browser.h"
#include "restore/backup_verify.h"
#include "scan/catalogue_codec.h"
#include "scan/catalogue_tables.h"
#include "scan/crc32.h"

namespace pellmar {
namespace {

using testing::Fingerprint;
using testing::KeepHistory;
using testing::ReadFile;

// A policy that keeps only the newest n points.
KeepPolicy Last(unsigned n) {
    KeepPolicy p;
    p.last = n;
    return p;
}

// The observer defaults to one that never asks to stop; the stop test passes its own.
ForgetResult RunForget(const KeepHistory& h, const KeepPolicy& policy, bool dry = false,
                       ProgressObserver& observer = NullObserver()) {
    ForgetRequest r;
    r.destination = h.Dest();
    r.number = h.Number();
    r.policy = policy;
    r.dryRun = dry;
    return Forget(r, observer);
}

// Each problem VerifyBackups reports is collected; an empty list means verification found nothing
// wrong.
std::vector<std::string> VerifyProblems(const std::string& dest) {
    std::vector<std::string> problems;
    VerifyBackups(dest, 2030, NullObserver(), [&](const std::string& p) { problems.push_back(p); });
    return problems;
}

// Truncates, so the file holds exactly these bytes afterwards.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is returned.
std::string NameOfPath(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// A seeded history of a changing tree: files added, changed, deleted and
// renamed, folders made and removed, runs days apart over two years.
void MakeHistory(KeepHistory& h, unsigned seed, int runs) {
    // A fixed seed makes each seed's history the same on every run.
    std::mt19937 rng(seed);
    // Gives a value in [0, n); n must be above zero.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<std::string> files;
    int counter = 0;
    auto add = [&] {
        // Roughly one in three files lands at the root, the rest in one of four folders d0 to d3.
        const std::string folder = pick(3) == 0 ? "" : "d" + std::to_string(pick(4)) + "/";
        const std::string rel = folder + "f" + std::to_string(++counter) + ".txt";
        // A random number plus up to 2999 filler bytes varies both content and length.
        h.Write(rel, "content " + std::to_string(rng()) + std::string(pick(3000), 'x'));
        files.push_back(rel);
    };
    for (int i = 0; i < 8; ++i)
        add();
    h.MakeDir("empty");
    int y = 2024, m = 11, d = 1;
    for (int run = 0; run < runs; ++run) {
        // pick(4) gives 0 to 3 and the loop runs while c >= 0, so each run follows one to four
        // changes.
        for (int c = pick(4); c >= 0; --c) {
            const int op = pick(5);
            // Kind 2 with three or fewer files matches neither of the next two branches and falls
            // to the last, which makes a folder.
            if (op == 0 || files.empty()) {
                add();
            } else if (op == 1) {
                h.Write(files[static_cast<std::size_t>(pick(static_cast<int>(files.size())))],
                        "changed " + std::to_string(rng()));
            } else if (op == 2 && files.size() > 3) {
                const std::size_t i =
                    static_cast<std::size_t>(pick(static_cast<int>(files.size())));
                h.Remove(files[i]);
                files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (op == 3) {
                const std::size_t i =
                    static_cast<std::size_t>(pick(static_cast<int>(files.size())));
                // The moved file goes to the root under a new name with no extension.
                const std::string to = "moved" + std::to_string(++counter);
                std::filesystem::rename(h.Source() + "/" + files[i], h.Source() + "/" + to);
                files[i] = to;
            } else {
                h.MakeDir("new" + std::to_string(++counter) + "/inner");
            }
        }
        // Hours fall from 8 to 19 and minutes from 0 to 59, so two runs may land on the same day.
        h.RunAt(y, m, d, 8 + pick(12), pick(60));
        // Runs are 1 to 20 days apart. Months count as 28 days, so every day stays valid: day 40
        // becomes day 12 of the next month, and month 13 rolls into month 1 of the next year.
        d += 1 + pick(20);
        while (d > 28) {
            d -= 28;
            if (++m > 12)
                m = 1, ++y;
        }
    }
}

// The points a policy keeps, as SelectKept says, from the archives there.
std::vector<std::string> WantKept(const KeepHistory& h, const KeepPolicy& policy) {
    // SelectKept is handed bare names sorted by name, and its flags are mapped back to the full
    // paths in that same order.
    std::vector<std::string> archives = h.Archives(), names;
    std::sort(archives.begin(), archives.end(), [](const std::string& a, const std::string& b) {
        return NameOfPath(a) < NameOfPath(b);
    });
    for (const auto& a : archives)
        names.push_back(NameOfPath(a));
    const std::vector<bool> keep = SelectKept(names, policy);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < archives.size(); ++i)
        if (keep[i])
            out.push_back(archives[i]);
    // Sorted by full path for the comparison with the fixture's list of archives.
    std::sort(out.begin(), out.end());
    return out;
}

// Five seeded histories of 14 runs, each with a different mix of keep rules.
TEST(Forget, EveryPolicyKeepsItsPointsWholeAndADryRunChangesNothing) {
    struct Case {
        unsigned seed;
        KeepPolicy policy;
    } cases[] = {
        {1, Last(3)},
        {2,
         [] {
             KeepPolicy p;
             p.daily = 4;
             return p;
         }()},
        {3,
         [] {
             KeepPolicy p;
             p.weekly = 3;
             p.monthly = 4;
             return p;
         }()},
        {4,
         [] {
             KeepPolicy p;
             p.last = 2;
             p.yearly = 3;
             return p;
         }()},
        {5,
         [] {
             KeepPolicy p;
             p.monthly = 2;
             return p;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        KeepHistory h;
        MakeHistory(h, c.seed, 14);
        const auto before = h.Archives();
        const auto want = WantKept(h, c.policy);
        const auto print = Fingerprint(h.Dest());
        const std::uint64_t sizeBefore = testing::FileBytes(h.Dest());

        // The dry run must leave every byte in place and report the same lines the real run then
        // does.
        const ForgetResult dry = RunForget(h, c.policy, true);
        EXPECT_EQ(Fingerprint(h.Dest()), print) << "the dry run changed something";
        const ForgetResult real = RunForget(h, c.policy);
        EXPECT_EQ(real.Lines(), dry.Lines());
        // The message reads front() only when the check fails, that is only when left is not
        // empty.
        EXPECT_TRUE(real.left.empty()) << real.left.front();

        EXPECT_EQ(h.Archives(), want);
        EXPECT_EQ(real.kept, want.size());
        EXPECT_EQ(real.dropped.size(), before.size() - want.size());
        for (const auto& d : real.dropped) {
            EXPECT_FALSE(FileExists(d.archivePath)) << d.archivePath;
            EXPECT_EQ(d.session, "0001");
            // A dropped point's date is the first eight characters of its archive name, split
            // four, two and two with dots between.
            EXPECT_EQ(d.date, NameOfPath(d.archivePath).substr(0, 4) + "." +
                                  NameOfPath(d.archivePath).substr(4, 2) + "." +
                                  NameOfPath(d.archivePath).substr(6, 2));
        }
        // The bytes said freed are the bytes the destination lost.
        EXPECT_EQ(real.bytesFreed, sizeBefore - testing::FileBytes(h.Dest()));

        EXPECT_EQ(h.CheckAll(), std::vector<std::string>{});
        EXPECT_EQ(VerifyProblems(h.Dest()), std::vector<std::string>{});
        // Nothing more to do: a second forget drops nothing and moves nothing.
        const ForgetResult again = RunForget(h, c.policy);
        EXPECT_TRUE(again.dropped.empty());
        EXPECT_EQ(again.membersMoved, 0u);
    }
}

// Five points in one chain; keeping the last two means the three oldest go and the older of the
// two kept points receives what it still needs from them.
TEST(Forget, DroppedPointsGiveTheNextKeptArchiveWhatKeptPointsTakeFromThem) {
    KeepHistory h;
    h.Write("a.txt", "a1");
    h.Write("b.txt", "b1");
    h.Write("sub/c.txt", "c1");
    h.MakeDir("empty");
    const std::string p1 = h.RunAt(2024, 3, 1);
    h.Write("a.txt", "a2");
    h.Write("d.txt", "d1");
    const std::string p2 = h.RunAt(2024, 3, 2);
    h.Remove("b.txt");
    h.Write("d.txt", "d2");
    const std::string p3 = h.RunAt(2024, 3, 3);
    h.Write("f.txt", "f1");
    const std::string p4 = h.RunAt(2024, 3, 4);
    h.Write("a.txt", "a3");
    const std::string p5 = h.RunAt(2024, 3, 5);

    const ForgetResult r = RunForget(h, Last(2));
    // Only p4 and p5 remain.
    EXPECT_EQ(h.Archives(), (std::vector<std::string>{p4, p5}));
    // p4 takes sub/c.txt from p1, a.txt from p2, d.txt from p3, and the
    // folder entry sub/ from p1; b.txt is listed by no kept point.
    archive::ZipReader receiver(p4);
    // sub/c.txt, a.txt, d.txt and sub/ are moved in; f.txt was p4's own.
    for (const char* name : {"sub/c.txt", "a.txt", "d.txt", "sub/", "f.txt"})
        EXPECT_NE(receiver.Find(name), nullptr) << name;
    EXPECT_EQ(receiver.Find("b.txt"), nullptr);
    // p4 must hold the version as it stood at p4, not the later one p5 stores.
    EXPECT_EQ(receiver.ReadMember(*receiver.Find("a.txt")), "a2");
    EXPECT_EQ(receiver.ReadMember(*receiver.Find("d.txt")), "d2");
    // Four members moved into a single rewritten archive.
    EXPECT_EQ(r.membersMoved, 4u);
    EXPECT_EQ(r.archivesRewritten, 1u);
    ASSERT_EQ(r.dropped.size(), 3u);
    EXPECT_EQ(r.dropped[0].archivePath, p1);
    EXPECT_EQ(r.dropped[0].date, "2024.03.01");
    // RunAt without an hour gives 10:00.
    EXPECT_EQ(r.dropped[0].time, "10:00");
    // A line is session, date, time and archive path, separated by tabs.
    EXPECT_EQ(r.Lines()[0], "0001\t2024.03.01\t10:00\t" + p1);
    EXPECT_EQ(r.Lines().size(), 4u);
    EXPECT_EQ(h.CheckAll(), std::vector<std::string>{});
    EXPECT_EQ(VerifyProblems(h.Dest()), std::vector<std::string>{});
    (void)p2, (void)p3;
}

// The 2023 chain keeps no point, so it goes whole and nothing moves across chains.
TEST(Forget, AChainWithoutAKeptPointGoesWholeAndNoReaderTakesItForOneOnTheWay) {
    KeepHistory h;
    h.Write("a.txt", "2023");
    h.RunAt(2023, 5, 1);
    h.RunAt(2023, 6, 1);
    h.Write("a.txt", "2024");
    const std::string k1 = h.RunAt(2024, 5, 1);
    const std::string k2 = h.RunAt(2024, 6, 1);

    // A drop cut short between its rename and its removal.
    const std::string chain = h.ChainFolder(2023);
    // The name a chain gets between its rename and its removal, a hidden folder inside the year's
    // folder; the copy stands for a drop that stopped between the two steps.
    const std::string aside = ForgottenChainFolder(chain);
    ASSERT_EQ(aside, h.Dest() + "/2023/.0001.forgotten");
    std::filesystem::copy(chain, aside, std::filesystem::copy_options::recursive);
    // Two points per chain; the copy adds none.
    EXPECT_EQ(ListPoints(h.Dest()).size(), 4u);  // the copy is not a session folder
    const OwnBackups own = FindOwnBackups(h.Dest());
    // Backup discovery must still see the copy, so that a run does not back it up.
    EXPECT_EQ(own.folders.size(), 3u);  // 2023, 2024 and the copy a run must not back up

    const ForgetResult dry = RunForget(h, Last(2), true);
    EXPECT_TRUE(std::filesystem::exists(aside)) << "a dry run removes no leftover";
    const ForgetResult r = RunForget(h, Last(2));
    EXPECT_EQ(r.Lines(), dry.Lines());
    // Both 2024 points stay; the chain folder and its leftover copy are gone.
    EXPECT_EQ(h.Archives(), (std::vector<std::string>{k1, k2}));
    EXPECT_FALSE(std::filesystem::exists(chain));
    EXPECT_FALSE(std::filesystem::exists(aside));
    EXPECT_EQ(r.dropped.size(), 2u);
    EXPECT_EQ(r.membersMoved, 0u);
    // Only the one session remains after the chain goes.
    EXPECT_EQ(ScanBackupFolder(h.Dest()).sessions, std::vector<std::string>{"0001"});
    EXPECT_EQ(h.CheckAll(), std::vector<std::string>{});
    EXPECT_EQ(VerifyProblems(h.Dest()), std::vector<std::string>{});
}

// The chain's newest point goes while an older one stays: a later run into
// that folder (the clock set back) must compare against what the chain
// holds, or a file changed at the dropped point would be in no archive.
TEST(Forget, WhenAChainsNewestPointGoesItsBaseBecomesTheNewestKeptCatalogue) {
    // The late-December and early-January points share an ISO week, so weekly = 3 keeps only the
    // newer one, and the 2024 chain's newest point goes while the two earlier ones stay.
    KeepHistory h;
    h.Write("x.txt", "x1");
    h.Write("y.txt", "y1");
    h.RunAt(2024, 12, 1);
    const std::string p2 = h.RunAt(2024, 12, 15);
    h.Write("x.txt", "x2");  // only the dropped point holds this version
    const std::string p3 = h.RunAt(2024, 12, 31);
    h.Write("y.txt", "y2");
    h.RunAt(2025, 1, 2);  // the same ISO week as p3

    KeepPolicy weekly;
    weekly.weekly = 3;
    const ForgetResult r = RunForget(h, weekly);
    // The failure message reads front() only when left is not empty.
    ASSERT_TRUE(r.left.empty()) << r.left.front();
    ASSERT_FALSE(FileExists(p3));
    ASSERT_TRUE(FileExists(p2));
    archive::ZipReader kept(p2);
    // The chain's catalogue tables must now be the kept point's own.
    for (const char* table : {kDirTableFile, kFileTableFile})
        EXPECT_EQ(ReadFile(h.ChainFolder(2024) + "/" + table),
                  kept.ReadMember(*kept.FindFromEnd(table)))
            << table;
    EXPECT_EQ(VerifyProblems(h.Dest()), std::vector<std::string>{});

    // A run back in the 2024 chain must store x.txt again, since its base holds x1; the check
    // proves the x2 version is found.
    const std::string late = h.RunAt(2024, 12, 31, 18, 0);  // x.txt is still x2
    EXPECT_EQ(h.CheckPoint(late), std::vector<std::string>{});
    EXPECT_EQ(h.CheckAll(), std::vector<std::string>{});
}

// Each case damages one 2023 archive in a different way and keeps the newest point of each chain.
TEST(Forget, ADamagedArchiveLeavesItsChainAsItIsNamesItAndTheOtherChainsGoOn) {
    enum class Damage { Truncated, CentralDirectory, CatalogueMember };
    struct Case {
        const char* what;
        Damage damage;
        int index;  // of the archive in the 2023 chain
    } cases[] = {
        {"a dropped archive cut short", Damage::Truncated, 1},
        {"a dropped archive's central directory", Damage::CentralDirectory, 0},
        {"the kept archive cut short", Damage::Truncated, 2},
        {"the kept archive's catalogue", Damage::CatalogueMember, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeepHistory h;
        std::vector<std::string> old;
        for (int i = 0; i < 3; ++i) {
            h.Write("f" + std::to_string(i) + ".txt",
                    std::string(4000, static_cast<char>('a' + i)));
            old.push_back(h.RunAt(2023, 3, 1 + i));
        }
        for (int i = 0; i < 3; ++i) {
            h.Write("g" + std::to_string(i) + ".txt", "new " + std::to_string(i));
            h.RunAt(2024, 3, 1 + i);
        }
        const std::string victim = old[static_cast<std::size_t>(c.index)];
        std::string bytes = ReadFile(victim);
        archive::ZipReader reader(victim);
        switch (c.damage) {
            case Damage::Truncated:
                // 30 bytes off the end cut into the archive's closing records.
                bytes.resize(bytes.size() - 30);
                break;
            case Damage::CentralDirectory:
                // One flipped byte at the start of the central directory.
                bytes[reader.CentralDirectoryOffset()] ^= 0x5A;
                break;
            case Damage::CatalogueMember: {
                const auto* m = reader.FindFromEnd(kFileTableFile);
                // One flipped byte halfway through the packed catalogue table.
                bytes[reader.DataOffset(*m) + m->packedSize / 2] ^= 0x5A;
                break;
            }
        }
        WriteBytes(victim, bytes);
        // The damaged chain must come out byte for byte as it is now.
        const auto print2023 = Fingerprint(h.ChainFolder(2023));

        KeepPolicy p;
        p.last = 1;
        p.yearly = 2;  // the newest of each chain stays
        const ForgetResult r = RunForget(h, p);
        // A single message names both the chain folder and the damaged archive.
        ASSERT_EQ(r.left.size(), 1u);
        EXPECT_NE(r.left[0].find(h.ChainFolder(2023)), std::string::npos) << r.left[0];
        EXPECT_NE(r.left[0].find(victim), std::string::npos) << r.left[0];
        EXPECT_EQ(Fingerprint(h.ChainFolder(2023)), print2023);
        // Three untouched 2023 points plus the one 2024 point that stays.
        EXPECT_EQ(h.Archives().size(), 4u);  // the 2024 chain went on: one point there
        EXPECT_EQ(r.dropped.size(), 2u);
        for (const auto& a : h.Archives()) {
            if (a.find("/2024/") != std::string::npos) {
                EXPECT_EQ(h.CheckPoint(a), std::vector<std::string>{});
            }
        }
    }
}

// Keeping the last three of four points drops only the oldest, in 2023.
TEST(Forget, AChainHeldByARunRefusesTheWholeForgetAndOnlyAChainItChangesCounts) {
    KeepHistory h;
    h.Write("a.txt", "a");
    h.RunAt(2023, 3, 1);
    h.RunAt(2023, 3, 2);
    h.RunAt(2024, 3, 1);
    h.RunAt(2024, 3, 2);
    const auto print = Fingerprint(h.Dest());
    {
        // Holding the run lock on 2023, where a point would go, refuses the forget with the folder
        // named and nothing changed.
        SessionYearLock run(h.ChainFolder(2023));
        try {
            RunForget(h, Last(3));
            FAIL() << "not refused";
        } catch (const RefusedError& e) {
            EXPECT_NE(std::string(e.what()).find(h.ChainFolder(2023)), std::string::npos);
        }
        EXPECT_EQ(Fingerprint(h.Dest()), print);
        // A dry run takes no lock.
        EXPECT_EQ(RunForget(h, Last(3), true).dropped.size(), 1u);
        EXPECT_EQ(Fingerprint(h.Dest()), print);
    }
    {
        // A lock on a chain from which nothing goes does not stop the forget.
        SessionYearLock run(h.ChainFolder(2024));  // nothing there goes
        EXPECT_EQ(RunForget(h, Last(3)).dropped.size(), 1u);
    }
    EXPECT_EQ(h.Archives().size(), 3u);
}

// A floor alone is no keep rule; an empty policy is refused even in a dry run.
TEST(Forget, APolicyWithoutAKeepRuleIsBadInput) {
    KeepHistory h;
    h.Write("a.txt", "a");
    h.RunAt(2024, 3, 1);
    KeepPolicy floorOnly;
    floorOnly.minFree.percent = 5;
    EXPECT_THROW(RunForget(h, floorOnly), InputError);
    EXPECT_THROW(RunForget(h, KeepPolicy{}, true), InputError);
}

TEST(Forget, TheNextForgetRemovesWhatACutShortOneLeft) {
    KeepHistory h;
    h.Write("a.txt", "a");
    h.RunAt(2023, 3, 1);
    const std::string kept = h.RunAt(2024, 3, 1);
    // A half-written archive, named as the kept one plus a suffix and .tmp, left by a rewrite that
    // stopped.
    const std::string unfinished = kept + ".Ab12Cd.tmp";
    WriteBytes(unfinished, "half an archive");
    const std::string aside = ForgottenChainFolder(h.ChainFolder(2022));
    std::filesystem::create_directories(aside + "/Data");
    WriteBytes(aside + "/Data/20220101_1000.prt", "old");

    // A dry run must leave both leftovers in place.
    RunForget(h, Last(5), true);
    EXPECT_TRUE(FileExists(unfinished));
    EXPECT_TRUE(std::filesystem::exists(aside));
    // Keeping five of two points drops nothing, yet the leftovers go.
    const ForgetResult r = RunForget(h, Last(5));
    EXPECT_TRUE(r.dropped.empty());
    EXPECT_FALSE(FileExists(unfinished));
    EXPECT_FALSE(std::filesystem::exists(aside));
    EXPECT_EQ(h.Archives().size(), 2u);
}

// A member that cannot move (its receiver holds another version of the
// name) keeps its point instead: the kept point that needs it restores.
// The engine never writes such a chain; it is made here by hand.
TEST(Forget, APointWhoseMemberCannotMoveIsKeptRatherThanLost) {
    testing::TempDir dir;
    // A chain built by hand in which every point lists x.txt in the root folder.
    const std::string data = dir / "dst/2024/0001/Data";
    std::filesystem::create_directories(data);
    auto point = [&](const std::string& name, const std::string& listedContent,
                     const std::string* packed) {
        CatalogueData c;
        c.dirs.push_back({1, std::string(kRootDirKey), std::string(kRootDirName)});
        // The CRC is taken over the listed content, which may differ from what the archive holds.
        c.files.push_back({1, std::string(kRootDirKey), EncodeStoredName("x.txt"),
                           Crc32(0, listedContent.data(), listedContent.size())});
        const std::string tables = dir / ("tables-" + name);
        std::filesystem::create_directories(tables);
        WriteCatalogue(tables, c);
        archive::ZipWriter w(data + "/" + name);
        if (packed)
            w.AddBytes("x.txt", *packed, 1000);
        w.AddFile(kDirTableFile, tables + "/" + kDirTableFile);
        w.AddFile(kFileTableFile, tables + "/" + kFileTableFile);
        w.Pack();
        w.Commit();
    };
    // The first point holds version one and the second holds version two, while the third lists
    // version one and holds nothing, so it needs the first point's copy.
    const std::string v1 = "version one", v2 = "version two";
    point("20240301_1000.prt", v1, &v1);
    point("20240302_1000.prt", v2, &v2);
    point("20240303_1000.prt", v1, nullptr);  // lists version one, holds nothing

    ForgetRequest r;
    r.destination = dir / "dst";
    r.number = "0001";
    r.policy = Last(2);
    // Last(2) would drop the first point, but its x.txt cannot move into the second point, which
    // already holds version two, so all three stay.
    const ForgetResult result = Forget(r, NullObserver());
    EXPECT_TRUE(result.left.empty()) << result.left.front();
    EXPECT_TRUE(result.dropped.empty());
    EXPECT_EQ(result.kept, 3u);
    const std::string last = data + "/20240303_1000.prt";
    ChainArchives chain(last);
    LoadedPoint loaded = LoadedPoint::FromArchive(last);
    // The third point must restore version one.
    const FileRestoreResult restored = RestorePointFile(dir / "out", chain, loaded, "x.txt");
    EXPECT_TRUE(restored.restored) << restored.message;
    EXPECT_EQ(ReadFile(dir / "out/x.txt"), v1);
}

// A stop at every stop check in turn: afterwards every point that is still
// there restores exactly, and the next forget ends where an uninterrupted
// one would have.
TEST(Forget, AStopAtAnyStepLeavesEveryPointWholeAndTheNextForgetFinishesTheWork) {
    // Twelve runs of a seeded history, kept under a last-and-monthly policy.
    KeepHistory h;
    MakeHistory(h, 11, 12);
    KeepPolicy p;
    p.last = 2;
    p.monthly = 3;
    const std::string pristine = h.Scratch("pristine");
    std::filesystem::copy(h.Dest(), pristine, std::filesystem::copy_options::recursive);
    auto reset = [&] {
        std::filesystem::remove_all(h.Dest());
        std::filesystem::copy(pristine, h.Dest(), std::filesystem::copy_options::recursive);
    };
    const std::vector<std::string> want = WantKept(h, p);

    // For n = 2, the first two checks answer no and the third yes; for n = 0 the first check
    // already stops.
    class StopAfter : public ProgressObserver {
      public:
        explicit StopAfter(int n) : left_(n) {}
        bool StopRequested() override { return left_-- <= 0; }

      private:
        int left_;
    };
    int stops = 0;
    // k grows until a forget ends before its k-th check; 500 bounds the loop.
    for (int k = 0; k < 500; ++k) {
        SCOPED_TRACE("stopped at check " + std::to_string(k));
        reset();
        StopAfter observer(k);
        try {
            RunForget(h, p, false, observer);
            break;  // ran to its end before the k-th check
        } catch (const SilentStop&) {
            ++stops;
        }
        EXPECT_EQ(h.CheckAll(), std::vector<std::string>{});
        // The next forget, run to its end, must leave exactly the points an uninterrupted one
        // keeps.
        const ForgetResult next = RunForget(h, p);
        EXPECT_TRUE(next.left.empty());
        EXPECT_EQ(h.Archives(), want);
        EXPECT_EQ(h.CheckAll(), std::vector<std::string>{});
        EXPECT_EQ(VerifyProblems(h.Dest()), std::vector<std::string>{});
        // Stops at the first failing k so one fault does not repeat across hundreds of cases.
        if (::testing::Test::HasFailure())
            break;
    }
    // More than five stops shows the forget reached several distinct stop points.
    EXPECT_GT(stops, 5);
}

}  // namespace
}  // namespace pellmar
