// The runs of the desktop program and the daemon follow the Compression of
// the settings file as it reads when each run starts.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "common/clock.h"
#include "common/datetime.h"
#include "common/errors.h"
#include "engine/archive/zip_reader.h"
#include "shell/engine_runner.h"
#include "shell/run_history.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

using testing::TempDir;

// Appends words picked by a generator with a constant seed until the text reaches at least size
// bytes, so every call gives the same repetitive text that packs well; it can run up to one word
// past size.
std::string Words(std::size_t size) {
    static const char* kWords[] = {"mentés ", "archive ", "folder ", "of ", "könyvtár\n"};
    std::mt19937 rng(5);
    std::string s;
    while (s.size() < size)
        s += kWords[rng() % 5];
    return s;
}

TEST(EngineRunnerCompression, EachRunReadsTheSettingAndABadOneFailsTheRunWithItsMessage) {
    TempDir dir;
    dir.Write("src/text.txt", Words(300'000));
    // The fixed clock lets each run be placed at a chosen date.
    auto clock = std::make_shared<FixedClock>(EncodeDate(2024, 3, 5) + EncodeTime(10, 0));
    BackupEngine engine(clock);
    EngineRunner runner(engine, RunOptions{}, dir / "logs");
    // From here on, each RunBackup reads pellmar.ini as it stands when that run starts, so
    // rewriting the file between runs changes the next run's compression.
    runner.FollowSettings(dir / "pellmar.ini");
    SessionRecord session;
    session.number = "0001";
    session.ESourceDir = dir / "src";
    session.EDestDir = dir / "dest";
    ProgressObserver quiet;

    // One first run a year, so the text is packed every time.
    auto packedAt = [&](int year, const std::string& setting) -> std::uint64_t {
        dir.Write("pellmar.ini", "[Data]\r\nCompression=" + setting + "\r\n");
        clock->Set(EncodeDate(year, 3, 5) + EncodeTime(10, 0));
        EXPECT_EQ(runner.RunBackup(session, quiet), RunOutcome::Succeeded) << setting;
        archive::ZipReader reader(runner.LastSummary().archivePath);
        const archive::ZipMember* m = reader.Find("text.txt");
        // A missing member gives 0, which makes the comparisons below fail.
        return m ? m->packedSize : 0;
    };
    const std::uint64_t fast = packedAt(2024, "fast");
    const std::uint64_t small = packedAt(2025, "small");
    const std::uint64_t fastAgain = packedAt(2026, "fast");
    // small must pack tighter than fast, and going back to fast must give exactly the first size,
    // which shows that no earlier setting lingers.
    EXPECT_GT(fast, small);
    EXPECT_EQ(fast, fastAgain);

    dir.Write("pellmar.ini", "[Data]\r\nCompression=smallest\r\n");
    clock->Set(EncodeDate(2027, 3, 5) + EncodeTime(10, 0));
    // An unknown value must throw InputError naming the value and the accepted ones; if nothing
    // throws, ADD_FAILURE records it and the checks below still run.
    try {
        runner.RunBackup(session, quiet);
        ADD_FAILURE() << "a run started with an unknown compression";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("'smallest'"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("fast, normal or small"), std::string::npos)
            << e.what();
    }
    // Nothing was packed, and the history says why the run failed.
    EXPECT_FALSE(std::filesystem::exists(dir / "dest/2027"));
    const RunHistory history = ReadRunHistory(dir / "logs");
    // The three earlier successes plus this failed run, which must be the last entry.
    ASSERT_EQ(history.entries.size(), 4u);
    EXPECT_EQ(history.entries.back().outcome, RunHistoryOutcome::Failed);
    EXPECT_NE(history.entries.back().detail.find("'smallest'"), std::string::npos);
}

}  // namespace
}  // namespace pellmar
