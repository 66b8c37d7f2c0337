/*
 * These tests check that MirrorHealthOf reduces one session's run history to how far its mirror
 * lags. behindSince is the time of the oldest successful backup not followed by a successful
 * mirror, or of a failed mirror step when nothing new waited. lastError holds the detail of the
 * latest failed mirror, and needsAttention is set after a failed mirror step or for backups days
 * old, but not for one two hours old. Failed backups and entries of other sessions are ignored,
 * and without a mirror nothing is ever behind.
 */
#include "shell/mirror_health.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "sessions/session_store.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

// By default the entry belongs to session 0001 with an empty detail, so only lines for other
// sessions and failure details need the extra arguments.
RunHistoryEntry Line(const char* time, RunHistoryStep step, RunHistoryOutcome outcome,
                     const char* number = "0001", const char* detail = "") {
    RunHistoryEntry e;
    e.time = time;
    e.number = number;
    e.step = step;
    e.outcome = outcome;
    e.detail = detail;
    return e;
}

constexpr auto kBackup = RunHistoryStep::Backup;
constexpr auto kMirror = RunHistoryStep::Mirror;
constexpr auto kOk = RunHistoryOutcome::Success;
constexpr auto kFailed = RunHistoryOutcome::Failed;

TEST(MirrorHealth, BehindSinceTheOldestBackupNotMirrored) {
    // now is 2026.03.10 12:00, so the 10:00 backup on the same day is only two hours behind and
    // needs no attention.
    const DateTime now = EncodeDate(2026, 3, 10) + EncodeTime(12, 0);
    struct Case {
        const char* what;
        std::vector<RunHistoryEntry> entries;
        std::string behindSince;
        std::string lastError;
        bool attention;
    } cases[] = {
        {"never run", {}, "", "", false},
        {"each backup mirrored",
         {Line("2026.03.09 10:00:00", kBackup, kOk), Line("2026.03.09 10:00:05", kMirror, kOk)},
         "",
         "",
         false},
        {"a backup not mirrored yet, within the day",
         {Line("2026.03.09 10:00:00", kBackup, kOk), Line("2026.03.09 10:00:05", kMirror, kOk),
          Line("2026.03.10 10:00:00", kBackup, kOk)},
         "2026.03.10 10:00:00",
         "",
         false},
        {"the mirror failing for two days, backups going on",
         {Line("2026.03.07 10:00:00", kBackup, kOk), Line("2026.03.07 10:00:05", kMirror, kOk),
          Line("2026.03.08 10:00:00", kBackup, kOk),
          Line("2026.03.08 10:00:05", kMirror, kFailed, "0001", "unreachable"),
          Line("2026.03.09 10:00:00", kBackup, kOk),
          Line("2026.03.09 10:00:05", kMirror, kFailed, "0001", "still unreachable")},
         "2026.03.08 10:00:00",
         "still unreachable",
         true},
        {"a failed mirror step with nothing new to send",
         {Line("2026.03.07 10:00:00", kBackup, kOk), Line("2026.03.07 10:00:05", kMirror, kOk),
          Line("2026.03.08 09:00:00", kMirror, kFailed, "0001", "differs")},
         "2026.03.08 09:00:00",
         "differs",
         true},
        {"back in step after failures",
         {Line("2026.03.01 10:00:00", kBackup, kOk),
          Line("2026.03.01 10:00:05", kMirror, kFailed, "0001", "x"),
          Line("2026.03.09 10:00:00", kBackup, kOk), Line("2026.03.09 10:00:05", kMirror, kOk)},
         "",
         "",
         false},
        {"failed backups are nothing to mirror; other sessions do not count",
         {Line("2026.03.07 10:00:00", kBackup, kOk), Line("2026.03.07 10:00:05", kMirror, kOk),
          Line("2026.03.08 10:00:00", kBackup, kFailed),
          Line("2026.03.08 10:00:00", kBackup, kOk, "0002"),
          Line("2026.03.08 10:00:05", kMirror, kFailed, "0002", "other")},
         "",
         "",
         false},
        {"never mirrored, backups for days",
         {Line("2026.03.05 10:00:00", kBackup, kOk), Line("2026.03.06 10:00:00", kBackup, kOk)},
         "2026.03.05 10:00:00",
         "",
         true},
    };
    for (const auto& c : cases) {
        // Every case runs for session 0001 with a mirror configured, so the 0002 lines in one case
        // must be skipped.
        const MirrorHealth h = MirrorHealthOf("0001", true, c.entries, now);
        EXPECT_TRUE(h.configured) << c.what;
        EXPECT_EQ(h.behindSince, c.behindSince) << c.what;
        // InStep is true exactly when behindSince is empty.
        EXPECT_EQ(h.InStep(), c.behindSince.empty()) << c.what;
        EXPECT_EQ(h.lastError, c.lastError) << c.what;
        EXPECT_EQ(h.needsAttention, c.attention) << c.what;
        // Without a mirror nothing is ever behind.
        const MirrorHealth none = MirrorHealthOf("0001", false, c.entries, now);
        EXPECT_FALSE(none.configured);
        EXPECT_FALSE(none.needsAttention);
        EXPECT_TRUE(none.behindSince.empty());
    }
}

}  // namespace
}  // namespace pellmar
