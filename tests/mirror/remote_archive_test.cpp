// Reading an archive's member list on the mirror from its end, through
// rclone's ranged reads (a folder as the mirror, so no server is needed).

#include "mirror/remote_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/errors.h"
#include "support/rclone_server.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::TempDir;

class RemoteArchive : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::HaveRclone())
            GTEST_SKIP() << "rclone is not installed";
        std::ofstream(dir_ / "rclone.conf").flush();
        env_.Set("RCLONE_CONFIG", dir_ / "rclone.conf");
        env_.Set("RCLONE_CACHE_DIR", dir_ / "rclone-cache");
    }
    // An archive made by Python's zipfile (another writer than ours):
    // `members` small members and a comment of `comment` bytes.
    std::string Make(const std::string& name, int members, int comment) {
        const std::string path = dir_ / ("mirror/" + name);
        const std::string script =
            "import zipfile,sys\n"
            "with zipfile.ZipFile(sys.argv[1], 'w', allowZip64=True) as z:\n"
            "    for i in range(int(sys.argv[2])):\n"
            "        z.writestr('d%d/m%d.txt' % (i % 7, i), 'x' * (i % 13))\n"
            "    z.comment = b'c' * int(sys.argv[3])\n";
        dir_.Write("make.py", script);
        std::filesystem::create_directories(dir_ / "mirror");
        const std::string cmd = "python3 '" + (dir_ / "make.py") + "' '" + path + "' " +
                                std::to_string(members) + " " + std::to_string(comment);
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return path;
    }
    TempDir dir_;
    testing::EnvironmentVars env_;
};

TEST_F(RemoteArchive, MembersReadFromTheEndAsTheZipReaderReadsThem) {
    struct Case {
        const char* name;
        int members, comment;
    } cases[] = {
        {"small.prt", 3, 0},
        {"long-comment.prt", 40, 65535},  // the end record at the tail's far end
        // Over 65535 members: zip64 end records, a central directory far
        // larger than the tail, read in a second call.
        {"zip64.prt", 70000, 10},
    };
    const Rclone rclone(dir_ / "mirror");
    for (const auto& c : cases) {
        const std::string path = Make(c.name, c.members, c.comment);
        const auto size = std::filesystem::file_size(path);
        const auto theirs = RemoteArchiveMembers(rclone, c.name, size, NullObserver());
        const auto ours = archive::ZipReader(path).Members();
        ASSERT_EQ(theirs.size(), ours.size()) << c.name;
        ASSERT_EQ(theirs.size(), static_cast<std::size_t>(c.members)) << c.name;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(theirs[i].rawName, ours[i].rawName);
            EXPECT_EQ(theirs[i].crc, ours[i].crc);
            EXPECT_EQ(theirs[i].size, ours[i].size);
        }
        EXPECT_TRUE(HoldsEveryMemberOf(ours, theirs));
    }
    // One member less, or one of other content, is not held.
    auto members = archive::ZipReader(dir_ / "mirror/small.prt").Members();
    auto fewer = members;
    fewer.pop_back();
    EXPECT_TRUE(HoldsEveryMemberOf(members, fewer));
    EXPECT_FALSE(HoldsEveryMemberOf(fewer, members));
    auto changed = members;
    changed[0].crc ^= 1;
    EXPECT_FALSE(HoldsEveryMemberOf(changed, members));
}

TEST_F(RemoteArchive, ADamagedArchiveThereIsCorrupt) {
    const std::string path = Make("cut.prt", 50, 0);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 30);
    const Rclone rclone(dir_ / "mirror");
    EXPECT_THROW(
        RemoteArchiveMembers(rclone, "cut.prt", std::filesystem::file_size(path), NullObserver()),
        CorruptError);
    dir_.Write("mirror/tiny.prt", "PK");
    EXPECT_THROW(RemoteArchiveMembers(rclone, "tiny.prt", 2, NullObserver()), CorruptError);
}

}  // namespace
}  // namespace pellmar
