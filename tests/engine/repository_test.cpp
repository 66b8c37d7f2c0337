#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    DateTime t = EncodeDate(2024, 3, 5) + EncodeTime(14, 9, 59);
    EXPECT_EQ(SessionYearFolder("/backup/", t, "0007"), "/backup/2024/0007");
    EXPECT_EQ(DataFolder("/backup/2024/0007"), "/backup/2024/0007/Data");
    EXPECT_EQ(ArchiveName(t), "20240305_1409.prt");
    EXPECT_EQ(RunLogName("0007"), "v0007log.log");
}

// Only a destination that is the source or lies below it has backups the
// walk would meet; a sibling whose name merely starts like the source's
// does not.
TEST(Repository, OwnBackupsAreFoundOnlyForADestinationInsideTheSource) {
    struct Case {
        std::string dest;  // below the scratch folder
        std::size_t folders, files;
    };
    for (const Case& c : {Case{"src", 1, 1}, Case{"src/in/side", 1, 1}, Case{"src2", 0, 0},
                          Case{"elsewhere", 0, 0}}) {
        SCOPED_TRACE(c.dest);
        TempDir dir;
        std::filesystem::create_directories(dir / "src");
        const std::string dest = dir / c.dest;
        const std::string s = SessionYearFolder(dest, EncodeDate(2024, 3, 5), "0007");
        SessionYearLock lock(s);
        dir.Write(c.dest + "/2024/0007/dirnames.dda", "catalogue");
        dir.Write(c.dest + "/2024/0008/photo.jpg", "no catalogue: the user's");
        dir.Write(c.dest + "/2024/.notes.lock", "not a session's lock");
        dir.Write(c.dest + "/photos/0001/filenames.dda", "not below a year folder");
        const OwnBackups own = FindOwnBackups(dest, dir / "src");
        EXPECT_EQ(own.folders.size(), c.folders);
        EXPECT_EQ(own.files.size(), c.files);
        struct stat st {};
        ASSERT_EQ(::stat(s.c_str(), &st), 0);
        if (c.folders == 1) {
            EXPECT_EQ(own.folders[0], (EntryId{st.st_dev, st.st_ino}));
        }
    }
}

TEST(SessionYearLock, SecondRunOfTheSameFolderIsRefusedInThisAndAnotherProcess) {
    TempDir dir;
    std::string s = dir / "2024/0007";
    {
        SessionYearLock first(s);
        EXPECT_THROW(SessionYearLock second(s), RefusedError);
        SessionYearLock other(dir / "2024/0008");  // another session is not held up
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
    SessionYearLock again(s);                  // released with its holder
    EXPECT_FALSE(std::filesystem::exists(s));  // the lock never creates the session-year folder
}

TEST(SessionYearLock, UnwritableDestinationIsAnError) {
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
        bool dirsNew, filesNew, mark, dirsRenamed;
        std::pair<std::string, std::string> expected;
    } cases[] = {
        {"crash while copying", true, false, false, false, {"old dirs", "old files"}},
        {"crash before the mark", true, true, false, false, {"old dirs", "old files"}},
        {"crash after the mark", true, true, true, false, {"new dirs", "new files"}},
        {"crash between the renames", false, true, true, true, {"new dirs", "new files"}},
    };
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
    std::filesystem::remove(f.run + "/filenames.dda");
    EXPECT_THROW(ReplaceBaseCatalogue(f.s, f.run), Error);
    RecoverBaseCatalogue(f.s);
    EXPECT_EQ(f.Pair(), std::make_pair(std::string("old dirs"), std::string("old files")));
}

}  // namespace
}  // namespace pellmar
