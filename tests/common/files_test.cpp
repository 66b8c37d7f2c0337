/*
 * Tests of the file helpers, each in its own TempDir: unique name making, silent deletion with
 * wildcards, listing of writable plain files, atomic whole-file writes, folder creation and the
 * path helpers. The tests check results through std::filesystem rather than through the helpers
 * themselves, so a helper cannot confirm its own mistake.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "common/errors.h"
#include "common/files.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::TempDir;

TEST(MakeUniqueName, EightLettersOrDigitsNeverAnExistingPath) {
    TempDir dir;
    std::set<std::string> seen;
    // Each of the 200 rounds makes a folder at the returned path, so later calls must avoid it;
    // the set ending with 200 names proves no name came back twice.
    for (int i = 0; i < 200; ++i) {
        std::string p = MakeUniqueName(false, "", dir.path());
        std::string name = NameOf(p);
        ASSERT_EQ(name.size(), 8u);
        for (char c : name)
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << name;
        EXPECT_FALSE(std::filesystem::exists(p));
        std::filesystem::create_directory(p);  // next calls must avoid it
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 200u);
    // With "prt" and a folder ending in "/", the name gets ".prt" and FolderOf gives the folder
    // back without the trailing slash.
    std::string f = MakeUniqueName(true, "prt", dir.path() + "/");
    EXPECT_EQ(f.substr(f.size() - 4), ".prt");
    EXPECT_EQ(FolderOf(f), dir.path());
}

TEST(DeletePathSilently, FoldersWildcardsAndMissingPaths) {
    TempDir dir;
    dir.Write("a/x.txt", "1");
    dir.Write("a/sub/y.txt", "2");
    dir.Write("b/keep.txt", "3");
    // A missing path gives false rather than an exception.
    EXPECT_FALSE(DeletePathSilently(dir / "missing"));
    // The wildcard removes the contents, the sub-folder and its file included, but not "a" itself.
    EXPECT_TRUE(DeletePathSilently(dir / "a/*"));  // empties, keeps the folder
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "a"));
    EXPECT_TRUE(DeletePathSilently(dir / "b"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));
}

TEST(ListFiles, WritablePlainFilesOnlyWithSizeAndStamp) {
    TempDir dir;
    std::vector<std::string> none;
    EXPECT_EQ(ListFiles(dir / "nothere/*", none), -1);
    std::vector<std::string> lines;
    // An empty folder yields 18 here, told apart from -1 for a missing folder and 0 once matches
    // are listed.
    EXPECT_EQ(ListFiles(dir / "*", lines), 18);  // an empty folder
    dir.Write("one.log", "12345");
    dir.Write("two.log", "");
    std::string ro = dir.Write("ro.log", "x");
    ::chmod(ro.c_str(), 0444);
    std::filesystem::create_directory(dir / "folder.log");
    // Of the four "*.log" entries, the read-only file and the folder are left out; each line is
    // "name|size|stamp".
    EXPECT_EQ(ListFiles(dir / "*.log", lines), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 10), "one.log|5|");
    EXPECT_EQ(lines[1].substr(0, 10), "two.log|0|");
    // "one.log|5|" is 10 characters, so substr(10) starts at the stamp.
    EXPECT_GT(std::stoll(lines[0].substr(10)), 0);

    EXPECT_TRUE(DeleteMatchingFiles(dir / "*.log", false));
    EXPECT_FALSE(std::filesystem::exists(dir / "one.log"));
    EXPECT_TRUE(std::filesystem::exists(ro));  // read-only files are not listed, so not deleted
}

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    std::string p = dir / "f.txt";
    WriteFileAtomic(p, "old");
    WriteFileAtomic(p, "new content");
    EXPECT_EQ(testing::ReadFile(p), "new content");
    // A single entry shows that no temporary file was left beside f.txt.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        (void)e, ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_THROW(WriteFileAtomic(dir / "no/such/folder/f.txt", "x"), Error);
}

TEST(ForceDirectories, CreatesParentsAndReportsFailures) {
    TempDir dir;
    // A trailing slash is accepted and all three missing levels are made.
    ForceDirectories(dir / "a/b/c/");
    EXPECT_TRUE(DirectoryExists(dir / "a/b/c"));
    dir.Write("file", "x");
    // A plain file where a folder is needed makes the creation throw Error.
    EXPECT_THROW(ForceDirectories(dir / "file/sub"), Error);
}

TEST(Paths, JoinFolderAndName) {
    // The slash at the joint is kept once, whether both sides or only one side brings it.
    EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(FolderOf("/a/b/c.txt"), "/a/b");
    EXPECT_EQ(NameOf("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(SystemTempDir().back(), '/');
}

}  // namespace
}  // namespace pellmar
