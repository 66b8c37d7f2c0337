#include "mirror/mirror_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/errors.h"
#include "mirror/local_backups.h"
#include "mirror/mirror_verify.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::ReadFile;
using testing::TempDir;

TEST(MirrorState, RoundTripsAndSkipsWhatDoesNotRead) {
    TempDir home;
    const std::string path = MirrorState::PathFor(home.path(), "0001", "offsite:backups");
    // Per session and per mirror.
    EXPECT_NE(path, MirrorState::PathFor(home.path(), "0002", "offsite:backups"));
    EXPECT_NE(path, MirrorState::PathFor(home.path(), "0001", "other:backups"));
    MirrorState state = MirrorState::Load(path);
    EXPECT_TRUE(state.records.empty());
    MirrorRecord a;
    a.local = {"2024/0001/Data/20240101_1000.prt", "", 5368709120, 1700000000123456789, 42};
    a.hashType = "md5";
    a.hash = "0123abcd";
    a.verified = "2024.01.02 03:04:05";
    MirrorRecord b;
    b.local = {"2024/0001/Data/20240102_1000.prt", "", 10, 1, 2};
    b.changeNoted = true;
    state.records[a.local.rel] = a;
    state.records[b.local.rel] = b;
    state.Save();

    // A damaged line and a torn last line are skipped; the rest reads.
    std::string text = ReadFile(path);
    text += "junk line\n2024/0001/Data/x.prt\t1\t2";
    std::ofstream(path, std::ios::binary) << text;
    const MirrorState back = MirrorState::Load(path);
    ASSERT_EQ(back.records.size(), 2u);
    EXPECT_EQ(back.records.at(a.local.rel), a);
    EXPECT_EQ(back.records.at(b.local.rel), b);

    // Another version's file is started afresh, never misread.
    std::ofstream(path, std::ios::binary) << "pellmar-mirror-state 9\n" << text;
    EXPECT_TRUE(MirrorState::Load(path).records.empty());
}

TEST(MirrorState, OneMirrorWorkAtATime) {
    TempDir home;
    const std::string path = MirrorState::PathFor(home.path(), "0001", "m:");
    {
        MirrorLock first(path, "0001", "m:");
        EXPECT_THROW(MirrorLock(path, "0001", "m:"), RefusedError);
        // Another session's mirror is not held up.
        MirrorLock other(MirrorState::PathFor(home.path(), "0002", "m:"), "0002", "m:");
    }
    EXPECT_NO_THROW(MirrorLock(path, "0001", "m:"));
}

TEST(MirrorSample, ReachesEveryArchiveOverSuccessiveCalls) {
    const std::vector<std::string> archives{"a", "b", "c", "d", "e", "f", "g"};
    std::map<std::string, std::string> checked;
    std::map<std::string, int> times;
    // 30% of 7 is 3 per call (rounded up); three calls reach all seven,
    // the least recently checked first.
    for (int call = 0; call < 3; ++call) {
        const auto sample = SampleOf(archives, checked, 30);
        EXPECT_EQ(sample.size(), 3u);
        for (const auto& a : sample) {
            checked[a] = "2026.01.0" + std::to_string(call + 1) + " 10:00:00";
            ++times[a];
        }
    }
    EXPECT_EQ(times.size(), archives.size());
    // Within one second too: unchecked ones come before those just checked.
    const std::vector<std::string> eight{"a", "b", "c", "d", "e", "f", "g", "h"};
    std::map<std::string, std::string> same;
    const auto first = SampleOf(eight, same, 50);
    for (const auto& a : first)
        same[a] = "2026.01.01 10:00:00";
    for (const auto& a : SampleOf(eight, same, 50))
        EXPECT_EQ(std::count(first.begin(), first.end(), a), 0) << a;
    // At least one; never more than there are.
    EXPECT_EQ(SampleOf(archives, {}, 1).size(), 1u);
    EXPECT_EQ(SampleOf(archives, {}, 100).size(), 7u);
    EXPECT_TRUE(SampleOf({}, {}, 50).empty());
}

TEST(MirrorNames, TemporaryNamesNeverReadAsPoints) {
    const std::string tmp = TemporaryName("20240101_1000.prt", "ABCD1234");
    EXPECT_TRUE(IsTemporaryName(tmp));
    EXPECT_NE(tmp.substr(tmp.size() - 4), ".prt");
    EXPECT_EQ(tmp[0], '.');
    EXPECT_FALSE(IsTemporaryName("20240101_1000.prt"));
    EXPECT_FALSE(IsTemporaryName("dirnames.dda"));
}

}  // namespace
}  // namespace pellmar
