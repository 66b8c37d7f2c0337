/*
 * Tests the mount checks. FindDiskNotMounted takes a path and MountFacts (the mounted points and
 * the points a table like /etc/fstab configures) and names the folder whose disk is absent, or
 * nothing when the path may be used. ReadMountPoints parses such a table file, and ResolvedPath
 * follows the links of a path's existing part.
 */
#include "common/mounts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/errors.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::TempDir;

TEST(FindDiskNotMounted, TellsADestinationOnAnAbsentDiskFromOneOnAMountedDisk) {
    struct Case {
        const char* path;
        std::vector<std::string> mounted;
        std::vector<std::string> configured;
        // An empty string here means FindDiskNotMounted must return nothing.
        const char* expected;  // "" when the path may be used
        bool configuredExpected;
    };
    // Every case has "/", "/run" and "/proc" mounted; `with` puts them in front of the case's
    // extra mount points.
    const std::vector<std::string> root{"/", "/run", "/proc"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), root.begin(), root.end());
        return more;
    };
    // The cases show the rules. Under /media or /run/media, a path is refused with that folder
    // unless a mounted point is a whole-name prefix of it, so USB2 does not match USB, and /media
    // itself and /mediathek pass. Elsewhere, the deepest configured point above the path that is
    // not mounted is named, with configured set: /srv/b/x gives "/srv/b" while only /srv is
    // mounted. Trailing slashes do not matter.
    const Case cases[] = {
        // A removable disk's own mount point, made and removed with the mount.
        {"/media/ann/USB", root, {}, "/media", false},
        {"/media/ann/USB/backup", root, {}, "/media", false},
        {"/media/ann/USB", with({"/media/ann/USB"}), {}, "", false},
        {"/media/ann/USB/backup/", with({"/media/ann/USB"}), {}, "", false},
        {"/media/USB", with({"/media/USB"}), {}, "", false},
        // Whole names only: another disk mounted beside it does not count.
        {"/media/ann/USB2", with({"/media/ann/USB"}), {}, "/media", false},
        {"/run/media/ann/Disk/b", root, {}, "/run/media", false},
        {"/run/media/ann/Disk/b", with({"/run/media/ann/Disk"}), {}, "", false},
        {"/media", root, {}, "", false},
        {"/mediathek/b", root, {}, "", false},
        // A disk that /etc/fstab mounts, with an empty folder left behind.
        {"/mnt/backup", root, {"/", "/mnt/backup"}, "/mnt/backup", true},
        {"/mnt/backup/pellmar", root, {"/", "/mnt/backup"}, "/mnt/backup", true},
        {"/mnt/backup/pellmar", with({"/mnt/backup"}), {"/", "/mnt/backup"}, "", false},
        {"/mnt/backup2/p", root, {"/", "/mnt/backup"}, "", false},
        {"/srv/b/x", with({"/srv"}), {"/", "/srv", "/srv/b"}, "/srv/b", true},
        {"/srv/b/x", with({"/srv/b"}), {"/", "/srv", "/srv/b"}, "", false},
        {"/home/ann/backup", root, {"/", "/home"}, "/home", true},
        // The system disk and folders nothing is mounted on.
        {"/var/backups/p", root, {"/"}, "", false},
        {"/", root, {"/"}, "", false},
    };
    for (const Case& c : cases) {
        // known is set, since facts left unknown refuse nothing, as the last check shows.
        MountFacts facts;
        facts.known = true;
        facts.mounted = c.mounted;
        facts.configured = c.configured;
        const auto found = FindDiskNotMounted(c.path, facts);
        if (std::string(c.expected).empty()) {
            EXPECT_FALSE(found) << c.path << " refused for " << found->where;
            continue;
        }
        ASSERT_TRUE(found) << c.path;
        EXPECT_EQ(found->where, c.expected) << c.path;
        EXPECT_EQ(found->configured, c.configuredExpected) << c.path;
    }
    // Without the mount table nothing can be told, and nothing is refused.
    MountFacts unknown;
    EXPECT_FALSE(FindDiskNotMounted("/media/ann/USB", unknown));
}

TEST(ReadMountPoints, DecodesNamesAndSkipsWhatIsNoFolder) {
    TempDir dir;
    const std::string table = dir.path() + "/fstab";
    // The table holds a comment, a blank line, a swap line whose point is "none", an escaped space
    // ("\040") and a trailing slash.
    std::ofstream(table) << "# /etc/fstab: static file system information.\n"
                            "\n"
                            "UUID=1234 / ext4 errors=remount-ro 0 1\n"
                            "UUID=5678 none swap sw 0 0\n"
                            "/dev/sdb1 /media/ann/My\\040Disk vfat rw 0 0\n"
                            "LABEL=backup /mnt/backup/ ext4 noauto,nofail 0 2\n";
    // Points come back in table order, the swap line dropped, the escape decoded and the slash
    // cut.
    EXPECT_EQ(ReadMountPoints(table),
              (std::vector<std::string>{"/", "/media/ann/My Disk", "/mnt/backup"}));
    // A table that cannot be read throws Error instead of giving an empty list.
    EXPECT_THROW(ReadMountPoints(dir.path() + "/missing"), Error);

    // This system's own table names at least the root.
    const MountFacts facts = ReadMountFacts();
    // Only checked where this system's own table could be read.
    if (facts.known) {
        EXPECT_NE(std::find(facts.mounted.begin(), facts.mounted.end(), "/"), facts.mounted.end());
    }
}

TEST(ResolvedPath, FollowsLinksOfTheExistingPartAndKeepsTheRest) {
    TempDir dir;
    // The temporary folder is canonicalised first, so that links in its own path do not change the
    // expected strings.
    const std::string real = std::filesystem::canonical(dir.path()).string();
    std::filesystem::create_directory(real + "/disk");
    std::filesystem::create_directory_symlink(real + "/disk", real + "/link");
    EXPECT_EQ(ResolvedPath(real + "/link"), real + "/disk");
    // The existing part "link" resolves to "disk", the missing tail is kept as given, and the
    // trailing slash goes.
    EXPECT_EQ(ResolvedPath(real + "/link/missing/deeper/"), real + "/disk/missing/deeper");
    // When nothing below the real folder exists, the path comes back unchanged.
    EXPECT_EQ(ResolvedPath(real + "/gone/x"), real + "/gone/x");
    EXPECT_EQ(ResolvedPath("/"), "/");
}

}  // namespace
}  // namespace pellmar
