/*
 * Tests the repository layout. It checks the names SessionYearFolder, DataFolder, ArchiveName and
 * RunLogName build, and how FindOwnBackups tells session-year folders and their lock files from a
 * user's look-alikes. It checks that SessionYearLock keeps a second run off the same folder. The
 * BaseCatalogue tests use BaseFixture, a session-year folder with an old
 * dirnames.dda/filenames.dda pair beside a run folder with a new pair. They check that
 * ReplaceBaseCatalogue swaps both tables and that RecoverBaseCatalogue turns each simulated crash
 * state into one whole pair with nothing left over.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/datetime.h"
#include "common/errors.h"
#include "engine/repository.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::ReadFile;
using testing::TempDir;

TEST(Repository, NamesOfTheTree) {
    // The time is 14:09:59 on 2024-03-05; the archive name keeps only date, hour and minute, so
    // the seconds drop out of 20240305_1409.
    DateTime t = EncodeDate(2024, 3, 5) + EncodeTime(14, 9, 59);
    // The trailing slash of the base does not double up in the result.
    EXPECT_EQ(SessionYearFolder("/backup/", t, "0007"), "/backup/2024/0007");
    EXPECT_EQ(DataFolder("/backup/2024/0007"), "/backup/2024/0007/Data");
    EXPECT_EQ(ArchiveName(t), "20240305_1409.prt");
    EXPECT_EQ(RunLogName("0007"), "v0007log.log");
}

// The session-year folders are known by their catalogue and the lock files
// by their shape; a user's files named like them elsewhere are not taken.
TEST(Repository, OwnBackupsAreTheSessionYearFoldersAndTheirLocks) {
    TempDir dir;
    const std::string s = SessionYearFolder(dir.path(), EncodeDate(2024, 3, 5), "0007");
    // Holding the lock creates 2024/.0007.lock beside the session folder, which must then be found
    // as an own file.
    SessionYearLock lock(s);
    dir.Write("2024/0007/dirnames.dda", "catalogue");
    dir.Write("2023/0003/filenames.dda", "another session's catalogue");
    dir.Write("2024/0008/photo.jpg", "no catalogue: the user's");
    dir.Write("2024/.notes.lock", "not a session's lock");
    dir.Write("photos/0001/filenames.dda", "not below a year folder");
    dir.Write("photos/.0001.lock", "not beside a session-year folder");
    // Entries are compared by device and inode from lstat, so a link is identified as itself, not
    // as its target.
    auto idOf = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return EntryId{st.st_dev, st.st_ino};
    };
    auto sorted = [](std::vector<EntryId> ids) {
        std::sort(ids.begin(), ids.end(),
                  [](const EntryId& a, const EntryId& b) { return a.ino < b.ino; });
        return ids;
    };
    // Expected are 2024/0007 and 2023/0003, since either catalogue table marks a session folder.
    // 2024/0008 has no table and photos is no year folder, and only .0007.lock has a lock's shape.
    const OwnBackups own = FindOwnBackups(dir.path());
    EXPECT_EQ(sorted(own.folders), sorted({idOf(s), idOf(dir / "2023/0003")}));
    EXPECT_EQ(own.files, std::vector<EntryId>{idOf(dir / "2024/.0007.lock")});
    // A missing destination yields no folders instead of an error.
    EXPECT_TRUE(FindOwnBackups(dir / "missing").folders.empty());
}

TEST(SessionYearLock, SecondRunOfTheSameFolderIsRefusedInThisAndAnotherProcess) {
    TempDir dir;
    std::string s = dir / "2024/0007";
    {
        SessionYearLock first(s);
        EXPECT_THROW(SessionYearLock second(s), RefusedError);
        SessionYearLock other(dir / "2024/0008");  // another session is not held up
        // The forked child exits 3 on refusal and 1 on any other outcome, success included, so
        // only a refusal in the other process passes.
        pid_t child = ::fork();
        if (child == 0) {
            int code = 1;
            try {
                SessionYearLock inChild(s);
            } catch (const RefusedError&) {
                code = 3;
            } catch (...) {
            }
            ::_exit(code);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 3);
    }
    // Taking the lock again succeeds only because the first holder released it at the end of the
    // block above.
    SessionYearLock again(s);                  // released with its holder
    EXPECT_FALSE(std::filesystem::exists(s));  // the lock never creates the session-year folder
}

TEST(SessionYearLock, UnwritableDestinationIsAnError) {
    // A path below /proc/no-such cannot be created, so taking the lock fails with an Error.
    EXPECT_THROW(SessionYearLock("/proc/no-such/2024/0001"), Error);
}

struct BaseFixture {
    TempDir dir;
    std::string s = dir / "2024/0007";
    std::string run = dir / "run";
    BaseFixture() {
        dir.Write("2024/0007/dirnames.dda", "old dirs");
        dir.Write("2024/0007/filenames.dda", "old files");
        dir.Write("run/dirnames.dda", "new dirs");
        dir.Write("run/filenames.dda", "new files");
    }
    std::pair<std::string, std::string> Pair() const {
        return {ReadFile(s + "/dirnames.dda"), ReadFile(s + "/filenames.dda")};
    }
    // Counts every entry of the session-year folder; two means only the pair is left.
    int Entries() const {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator(s))
            (void)e, ++n;
        return n;
    }
};

TEST(BaseCatalogue, ReplacedAsOnePair) {
    BaseFixture f;
    ReplaceBaseCatalogue(f.s, f.run);
    EXPECT_EQ(f.Pair(), std::make_pair(std::string("new dirs"), std::string("new files")));
    EXPECT_EQ(f.Entries(), 2);  // no temporary files or marks left
}

TEST(BaseCatalogue, CrashStatesRecoverToOneWholePair) {
    struct Case {
        const char* name;
        // dirsNew and filesNew leave .new copies, mark writes catalogue.commit, and dirsRenamed
        // puts the new dirs table in place already.
        bool dirsNew, filesNew, mark, dirsRenamed;
        std::pair<std::string, std::string> expected;
    } cases[] = {
        {"crash while copying", true, false, false, false, {"old dirs", "old files"}},
        {"crash before the mark", true, true, false, false, {"old dirs", "old files"}},
        {"crash after the mark", true, true, true, false, {"new dirs", "new files"}},
        {"crash between the renames", false, true, true, true, {"new dirs", "new files"}},
    };
    // Without the commit mark, recovery keeps the old pair and drops the copies. With it, recovery
    // completes the renames, even when dirnames.dda was already swapped.
    for (const auto& c : cases) {
        BaseFixture f;
        if (c.dirsNew)
            f.dir.Write("2024/0007/dirnames.dda.new", "new dirs");
        if (c.dirsRenamed)
            f.dir.Write("2024/0007/dirnames.dda", "new dirs");
        if (c.filesNew)
            f.dir.Write("2024/0007/filenames.dda.new", "new files");
        if (c.mark)
            f.dir.Write("2024/0007/catalogue.commit", "x");
        RecoverBaseCatalogue(f.s);
        EXPECT_EQ(f.Pair(), c.expected) << c.name;
        EXPECT_EQ(f.Entries(), 2) << c.name;
    }
}

TEST(BaseCatalogue, FailedCopyLeavesTheOldPair) {
    BaseFixture f;
    // Removing the run's filenames.dda makes the copy fail partway; recovery must still leave the
    // old pair.
    std::filesystem::remove(f.run + "/filenames.dda");
    EXPECT_THROW(ReplaceBaseCatalogue(f.s, f.run), Error);
    RecoverBaseCatalogue(f.s);
    EXPECT_EQ(f.Pair(), std::make_pair(std::string("old dirs"), std::string("old files")));
}

}  // namespace
}  // namespace pellmar
