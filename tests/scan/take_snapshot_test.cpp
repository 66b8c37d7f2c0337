#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "scan/catalogue_tables.h"
#include "scan/take_snapshot.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::ReadFile;
using testing::TempDir;

// The tables of a snapshot equal, byte for byte, the tables an independent
// script computes from the same tree with the layout, key and name rules.
TEST(TakeSnapshot, TablesMatchIndependentlyComputedBytes) {
    TempDir dir;
    const std::string src = dir / "src";
    dir.Write("src/a.txt", "hello");
    dir.Write("src/K\xC3\xB6lts\xC3\xA9g.txt", "utf-8 name");
    dir.Write("src/caf\xE9.txt", "a Latin-1 byte in the name");
    dir.Write("src/x@0y.txt", "an at sign before a zero");
    dir.Write("src/A/a2.txt", std::string(70000, 'x'));
    dir.Write("src/A/B/b.txt", "");
    std::filesystem::create_directories(src + "/A/C");
    dir.Write("src/D/d.txt", "d");
    dir.Write("src/root/r.txt", "a folder called root keeps its files");
    std::filesystem::create_directories(dir / "got");
    std::filesystem::create_directories(dir / "want");

    TakeSnapshot(dir / "got", src);
    std::string cmd = "python3 '" PELLMAR_SOURCE_DIR "/tests/scan/expected_catalogue.py' '" + src +
                      "' '" + (dir / "want") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char* table : {"dirnames.dda", "filenames.dda"}) {
        std::string got = ReadFile(dir / "got/" + table), want = ReadFile(dir / "want/" + table);
        ASSERT_EQ(got.size(), want.size()) << table;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << table << " differs at byte " << i;
    }

    CatalogueData c = ReadCatalogue(dir / "got");
    ASSERT_EQ(c.dirs.size(), 6u);                  // root, A, A/B, A/C, D, root
    EXPECT_EQ(DirNumberOfKey(c.dirs, "0101"), 4);  // A/C: the second sub-folder of A
    EXPECT_EQ(DirKeyOfNumber(c.dirs, 5), "02");    // D
    EXPECT_EQ(DirNumberOfKey(c.dirs, "77"), -1);
    EXPECT_EQ(DirKeyOfNumber(c.dirs, 99), "");
}

}  // namespace
}  // namespace pellmar
