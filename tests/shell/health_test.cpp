// The notification area's judgement at a fixed clock: a failed scheduled
// backup is announced once with its phase and clears after a success, an
// overdue session is announced once a day (again the next day), a
// session's further warnings do the same, and the tool tip names each
// active session's last backup.

#include "shell/health.h"

#include <gtest/gtest.h>

#include "common/datetime.h"
#include "common/messages.h"
#include "sessions/session_file.h"
#include "sessions/session_store.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

// Dereferences the parse result without a check, so only times that parse may be passed.
DateTime At(const std::string& text) {
    return *ParseScheduleTime(text);
}

// Every day at 21:30.
SessionRecord Daily(const std::string& number, const std::string& next) {
    SessionRecord r;
    r.number = number;
    r.EDescript = "Docs " + number;
    // The single row the comment above describes. ENextExecute is the next run time that the
    // overdue check compares with the clock.
    r.FRMGridSessTimeSt = {GridRow{"21:30", "0", "1", "127", "0"}};
    r.ENextExecute = next;
    return r;
}

// Copies what the monitor reads from a session record. An empty lastExecute with no history entry
// shows as never run. The record is kept so that a test can reset it to stand for a file that does
// not load.
SessionFacts Facts(const SessionRecord& r, const std::string& lastExecute = {}) {
    SessionFacts s;
    s.number = r.number;
    s.description = r.EDescript;
    s.active = r.ChBactive;
    s.lastExecute = lastExecute;
    s.record = r;
    return s;
}

// A scheduled check that ran the session. When phase is empty, the notification names error as
// what failed. sameFailure marks a repeat of the failure already announced at the previous check.
ScheduleCheckResult Scheduled(const std::string& number, RunOutcome outcome,
                              const std::string& phase = {}, const std::string& error = {},
                              bool sameFailure = false) {
    ScheduleCheckResult check;
    check.status = ScheduleCheckResult::Status::Ran;
    check.run.status = RunResult::Status::Ran;
    check.run.number = number;
    check.run.session.EDescript = "Docs " + number;
    check.run.outcome = outcome;
    check.run.failedPhase = phase;
    check.run.error = error;
    check.sameFailure = sameFailure;
    return check;
}

// The monitor shares this clock, so clock->Set moves the monitor's time as well.
class HealthTest : public ::testing::Test {
  protected:
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(At("2012.01.31 12:00"));
    HealthMonitor health{clock};
};

// A given phase is named instead of the error. Without a phase, the error itself is named, for a
// refused run too.
TEST_F(HealthTest, AFailedScheduledRunIsAnnouncedWithWhatFailed) {
    struct Case {
        const char* name;
        ScheduleCheckResult check;
        std::string what;  // what the notification names as the failure
    } cases[] = {
        {"a failed phase", Scheduled("0001", RunOutcome::Failed, "Csomagolás", "ignored"),
         "Csomagolás"},
        {"a failed preparation", Scheduled("0001", RunOutcome::Failed, "", "no disk"), "no disk"},
        {"refused", Scheduled("0001", RunOutcome::Refused, "", "another run"), "another run"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh monitor per case, so notices and states from earlier cases do not carry over.
        HealthMonitor h(clock);
        h.ScheduledRunEnded(c.check);
        EXPECT_EQ(h.State(), TrayState::Attention);
        const auto notices = h.TakeNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].title, Text(Msg::UiRunFailedTitle));
        EXPECT_EQ(notices[0].text, Message(Msg::UiRunFailed, {"0001", "Docs 0001", c.what}));
        EXPECT_TRUE(h.TakeNotices().empty()) << "taken once";
    }
    // A file that does not load fails the run before it starts.
    ScheduleCheckResult broken;
    // A session file that fails to load still marks its session and is announced.
    broken.status = ScheduleCheckResult::Status::Ran;
    broken.run.status = RunResult::Status::LoadFailed;
    broken.run.number = "0002";
    broken.run.error = "sess0002.sss: bad";
    health.ScheduledRunEnded(broken);
    EXPECT_EQ(health.NeedingAttention(), std::set<std::string>{"0002"});
    EXPECT_EQ(health.TakeNotices().size(), 1u);
}

TEST_F(HealthTest, AFailureClearsAfterASuccessOnlyOfItsOwnSession) {
    health.ScheduledRunEnded(Scheduled("0001", RunOutcome::Failed, "Csomagolás"));
    // Two sessions fail, and each is announced once.
    health.ScheduledRunEnded(Scheduled("0002", RunOutcome::Failed, "Csomagolás"));
    // The same failure again at the next check is not told again.
    health.ScheduledRunEnded(Scheduled("0001", RunOutcome::Failed, "Csomagolás", "", true));
    EXPECT_EQ(health.TakeNotices().size(), 2u);
    // A stop leaves what the icon says.
    health.ScheduledRunEnded(Scheduled("0001", RunOutcome::Stopped));
    // A stopped run neither clears nor adds a session.
    EXPECT_EQ(health.NeedingAttention(), (std::set<std::string>{"0001", "0002"}));
    // A success clears only 0001; 0002 still keeps the icon at Attention.
    health.ScheduledRunEnded(Scheduled("0001", RunOutcome::Succeeded));
    EXPECT_EQ(health.NeedingAttention(), std::set<std::string>{"0002"});
    EXPECT_EQ(health.State(), TrayState::Attention);
    // A run by hand that succeeds clears its session as well; one that fails
    // is told by the backup window's own log.
    RunResult byHand;
    byHand.status = RunResult::Status::Ran;
    byHand.number = "0003";
    byHand.outcome = RunOutcome::Failed;
    // A failed run by hand adds nothing: the state below is Healthy once 0002 is cleared, and no
    // notice is queued.
    health.ManualRunEnded(byHand);
    byHand.number = "0002";
    byHand.outcome = RunOutcome::Succeeded;
    health.ManualRunEnded(byHand);
    EXPECT_EQ(health.State(), TrayState::Healthy);
    EXPECT_TRUE(health.TakeNotices().empty());
}

TEST_F(HealthTest, ARunGoingOnShowsUnlessSomethingWaitsToBeSeen) {
    // With nothing waiting to be seen, the icon shows the run.
    health.RunStarting();
    EXPECT_EQ(health.State(), TrayState::Running);
    health.ScheduledRunEnded(Scheduled("0001", RunOutcome::Failed, "Csomagolás"));
    EXPECT_EQ(health.State(), TrayState::Attention);
    health.RunStarting();
    EXPECT_EQ(health.State(), TrayState::Attention);  // the failure outranks the run
    // Seen clears the Attention, and the run that is still going shows again.
    health.Seen();
    EXPECT_EQ(health.State(), TrayState::Running);
    // Ending the run with a success leaves the icon Healthy.
    health.ScheduledRunEnded(Scheduled("0001", RunOutcome::Succeeded));
    EXPECT_EQ(health.State(), TrayState::Healthy);
}

TEST_F(HealthTest, NotificationsTurnedOffLeaveTheIconSayingIt) {
    // With notifications off, nothing is queued, but the failed and overdue sessions are still
    // marked.
    health.SetNotify(false);
    health.ScheduledRunEnded(Scheduled("0001", RunOutcome::Failed, "Csomagolás"));
    HealthFacts facts;
    facts.sessions.push_back(Facts(Daily("0002", "2012.01.28 21:30")));
    health.Update(facts);
    EXPECT_TRUE(health.TakeNotices().empty());
    EXPECT_EQ(health.NeedingAttention(), (std::set<std::string>{"0001", "0002"}));
}

TEST_F(HealthTest, AnOverdueSessionIsAnnouncedOnceADayAndAgainTheNextDay) {
    HealthFacts facts;
    facts.sessions.push_back(Facts(Daily("0001", "2012.01.28 21:30")));  // never ran, days late
    facts.sessions.push_back(Facts(Daily("0002", "2012.02.10 21:30")));  // not due yet
    // The clock is at 2012.01.31 12:00, so 0001's next run, on the 28th, is past while 0002's lies
    // ahead. 0001 has no last execution, so the notice ends with UiNeverRun.
    health.Update(facts);
    EXPECT_EQ(health.State(), TrayState::Attention);
    auto notices = health.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text,
              Message(Msg::UiOverdue, {"0001", "Docs 0001", Text(Msg::UiNeverRun)}));

    // The same day: looked at, and not raised again by later checks.
    health.Update(facts);
    // Seen lowers the icon. A check later the same day, even at 23:59, neither raises it nor
    // announces again.
    health.Seen();
    clock->Set(At("2012.01.31 23:59"));
    health.Update(facts);
    EXPECT_EQ(health.State(), TrayState::Healthy);
    EXPECT_TRUE(health.TakeNotices().empty());

    // The next day it is announced again, and raises the icon again.
    clock->Set(At("2012.02.01 00:01"));
    // Just past midnight is a new day, so the same overdue session is announced and raises the
    // icon again. A second check that day adds nothing.
    health.Update(facts);
    EXPECT_EQ(health.State(), TrayState::Attention);
    EXPECT_EQ(health.TakeNotices().size(), 1u);
    health.Update(facts);
    EXPECT_TRUE(health.TakeNotices().empty());

    // A success ends it: the history's last success is recent.
    RunHistoryEntry success;
    success.number = "0001";
    success.time = "2012.02.01 00:00:30";
    // The same success fills both of the session's last-run entries.
    facts.runs["0001"] = {success, success};
    health.ScheduledRunEnded(Scheduled("0001", RunOutcome::Succeeded));
    clock->Set(At("2012.02.02 00:01"));
    // The next day the past ENextExecute no longer counts, because the last success is recent.
    health.Update(facts);
    EXPECT_EQ(health.State(), TrayState::Healthy);
    EXPECT_TRUE(health.TakeNotices().empty());
}

TEST_F(HealthTest, ASessionsWarningsRaiseTheIconAndAreAnnouncedOnceADayEach) {
    HealthFacts facts;
    SessionFacts s = Facts(Daily("0001", "2012.01.31 21:30"));
    s.warnings = {{"a", "first warning"}, {"b", "second warning"}};
    facts.sessions.push_back(s);
    // Each warning becomes its own notice carrying its text as given, in order.
    health.Update(facts);
    const auto notices = health.TakeNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].text, "first warning");
    EXPECT_EQ(notices[1].text, "second warning");
    EXPECT_EQ(health.State(), TrayState::Attention);
    health.Seen();
    // Seen and a check on the same day leave the icon Healthy; the next day both warnings are
    // announced again.
    health.Update(facts);
    EXPECT_EQ(health.State(), TrayState::Healthy);
    clock->Set(At("2012.02.01 08:00"));
    health.Update(facts);
    EXPECT_EQ(health.TakeNotices().size(), 2u);
    // An inactive session warns of nothing.
    facts.sessions[0].active = false;
    clock->Set(At("2012.02.02 08:00"));
    health.Seen();
    // Once the session is inactive its warnings count for nothing, even on a new day.
    health.Update(facts);
    EXPECT_EQ(health.State(), TrayState::Healthy);
}

TEST_F(HealthTest, TheToolTipNamesEachActiveSessionsLastBackup) {
    HealthFacts facts;
    SessionRecord inactive = Daily("0004", "2012.01.31 21:30");
    inactive.ChBactive = false;
    // The tool tip gets one line per active session, in list order, so 0004 has none. 0001's time
    // comes from its history success with the seconds dropped and the entry's detail after "; ".
    // 0002's time comes from lastExecute. 0003 has neither and shows UiNeverRun.
    facts.sessions = {Facts(Daily("0001", "2012.01.31 21:30")),
                      Facts(Daily("0002", "2012.01.31 21:30"), "2012.01.30 21:30"),
                      Facts(Daily("0003", "2012.01.31 21:30")), Facts(inactive)};
    // With its record reset, 0003 keeps its line, built from its number and description.
    facts.sessions[2].record.reset();  // a file that does not load still has its line
    RunHistoryEntry success;
    success.number = "0001";
    success.time = "2012.01.30 21:30:02";
    success.detail = Message(Msg::RunLeftThingsOut, {"3"});
    facts.runs["0001"] = {success, success};
    health.Update(facts);
    EXPECT_EQ(health.ToolTipLines(),
              (std::vector<std::string>{
                  Message(Msg::UiLastSuccess, {"0001", "Docs 0001", "2012.01.30 21:30"}) + "; " +
                      success.detail,
                  Message(Msg::UiLastSuccess, {"0002", "Docs 0002", "2012.01.30 21:30"}),
                  Message(Msg::UiLastSuccess, {"0003", "Docs 0003", Text(Msg::UiNeverRun)})}));
    EXPECT_EQ(health.State(), TrayState::Healthy);
}

// A mirror behind shows in the tool tip at once; more than a day behind it
// raises the icon and is announced, with the last failure, once a day.
TEST_F(HealthTest, AMirrorBehindShowsInTheToolTipAndNeedsAttentionAfterADay) {
    // time, number, outcome, detail, files, bytes, seconds, archive, step
    constexpr auto kOk = RunHistoryOutcome::Success;
    // The entries below are aggregate-initialised in the field order the comment above lists.
    constexpr auto kBackup = RunHistoryStep::Backup, kMirror = RunHistoryStep::Mirror;
    const RunHistoryEntry backup1{"2012.01.29 21:30:02", "0001", kOk, "", 0, 0, 0, "", kBackup};
    const RunHistoryEntry mirrored{"2012.01.29 21:31:00", "0001", kOk, "", 0, 0, 0, "", kMirror};
    const RunHistoryEntry backup2{"2012.01.30 21:30:02", "0001", kOk, "", 0, 0, 0, "", kBackup};
    const RunHistoryEntry mirroredToo{"2012.01.30 21:31:00", "0001", kOk, "", 0, 0, 0, "", kMirror};
    // A failed mirror at the time mirroredToo would have succeeded, so backup2 is left unmirrored.
    const RunHistoryEntry failed{"2012.01.30 21:31:00",
                                 "0001",
                                 RunHistoryOutcome::Failed,
                                 "offsite: unreachable",
                                 0,
                                 0,
                                 0,
                                 "",
                                 kMirror};
    // Every case shares this last success line, taken from backup2, with the mirror text appended.
    const std::string base =
        Message(Msg::UiLastSuccess, {"0001", "Docs 0001", "2012.01.30 21:30"}) + "; ";
    // When each backup has its mirror, the mirror is in step. A failed mirror puts it behind since
    // backup2, 21:30 on the 30th: at 12:00 the next day that is under a day and stays Healthy, and
    // at 21:31 it is over a day and the notice carries the failure's detail after ": ". With no
    // mirror at all it is behind since backup1, over a day by 12:00 on the 31st, and the notice
    // has no detail to add.
    struct Case {
        const char* now;
        std::vector<RunHistoryEntry> history;
        std::string mirrorText;
        TrayState state;
        std::string notice;
    } cases[] = {
        {"2012.01.31 12:00",
         {backup1, mirrored, backup2, mirroredToo},
         Text(Msg::UiMirrorInStep),
         TrayState::Healthy,
         ""},
        // Behind, but not a day yet.
        {"2012.01.31 12:00",
         {backup1, mirrored, backup2, failed},
         Message(Msg::UiMirrorBehind, {"2012.01.30 21:30"}),
         TrayState::Healthy,
         ""},
        {"2012.01.31 21:31",
         {backup1, mirrored, backup2, failed},
         Message(Msg::UiMirrorBehind, {"2012.01.30 21:30"}),
         TrayState::Attention,
         Message(Msg::UiMirrorBehindWarning, {"0001", "Docs 0001", "2012.01.30 21:30"}) +
             ": offsite: unreachable"},
        // Never mirrored at all: behind since the first backup.
        {"2012.01.31 12:00",
         {backup1, backup2},
         Message(Msg::UiMirrorBehind, {"2012.01.29 21:30"}),
         TrayState::Attention,
         Message(Msg::UiMirrorBehindWarning, {"0001", "Docs 0001", "2012.01.29 21:30"})},
    };
    for (const Case& c : cases) {
        HealthMonitor monitor(clock);
        clock->Set(At(c.now));
        HealthFacts facts;
        // A next run in 2099 keeps the session from ever being overdue, so only the mirror
        // judgement can raise the icon.
        SessionFacts s = Facts(Daily("0001", "2099.01.01 21:30"));
        s.hasMirror = true;
        s.history = c.history;
        facts.sessions.push_back(s);
        // The runs map is built from the same history the session carries.
        facts.runs = LastRuns(c.history);
        monitor.Update(facts);
        EXPECT_EQ(monitor.ToolTipLines(), std::vector<std::string>{base + c.mirrorText}) << c.now;
        EXPECT_EQ(monitor.State(), c.state) << c.now;
        const auto notices = monitor.TakeNotices();
        if (c.notice.empty()) {
            EXPECT_TRUE(notices.empty()) << c.now;
            continue;
        }
        ASSERT_EQ(notices.size(), 1u) << c.now;
        EXPECT_EQ(notices[0].text, c.notice);
        // Once a day: seen, the same day says nothing more.
        monitor.Seen();
        // Once seen, the same day neither announces again nor raises the icon.
        monitor.Update(facts);
        EXPECT_TRUE(monitor.TakeNotices().empty());
        EXPECT_EQ(monitor.State(), TrayState::Healthy);
    }
}

// A runner that is never busy and succeeds at once, so the model can be built without a real run.
class NoRunner final : public BackupRunner {
  public:
    bool IsBusy() const override { return false; }
    RunOutcome RunBackup(SessionRecord&, ProgressObserver&) override {
        return RunOutcome::Succeeded;
    }
};

TEST(HealthFacts, ReadFromTheListTheHistoryAndTheSessionFiles) {
    testing::TempDir dir;
    SessionStore store(dir / "sessions");
    std::filesystem::create_directories(dir / "sessions");
    store.SaveSession(Daily("0001", "2012.01.31 21:30"));
    SessionRecord inactive = Daily("0002", "2012.01.31 21:30");
    inactive.ChBactive = false;
    store.SaveSession(inactive);
    // A session file whose SEFilterSize does not read, so it fails to load.
    dir.Write("sessions/sess0003.sss", "[General]\r\nSEFilterSize = many\r\n");
    RunHistoryEntry success;
    success.number = "0001";
    success.time = "2012.01.30 21:30:02";
    AppendRunHistory(dir / "logs", success);

    NoRunner runner;
    StopFlag stop;
    BackupWindowModel model(store, std::make_shared<FixedClock>(At("2012.01.31 12:00")), runner,
                            stop);
    // The reload throws for the broken file, yet the model still lists all three sessions for
    // ReadHealthFacts.
    EXPECT_THROW(model.ReloadSessionList(), InputError);  // names the broken file
    const HealthFacts facts = ReadHealthFacts(model, dir / "logs");
    ASSERT_EQ(facts.sessions.size(), 3u);
    EXPECT_EQ(facts.sessions[0].number, "0001");
    EXPECT_TRUE(facts.sessions[0].active);
    ASSERT_TRUE(facts.sessions[0].record);
    EXPECT_EQ(facts.sessions[0].record->ENextExecute, "2012.01.31 21:30");
    EXPECT_FALSE(facts.sessions[1].active);
    EXPECT_FALSE(facts.sessions[1].record) << "an inactive session's file is not read";
    // The file that does not load gets a line without a record.
    EXPECT_FALSE(facts.sessions[2].record);
    ASSERT_EQ(facts.runs.count("0001"), 1u);
    EXPECT_EQ(facts.runs.at("0001").lastSuccess->time, success.time);
}

TEST(HealthFacts, AnActiveSessionsMirrorComesWithItsHistory) {
    testing::TempDir dir;
    SessionStore store(dir / "sessions");
    std::filesystem::create_directories(dir / "sessions");
    SessionExtras mirrored;
    mirrored.mirror = "offsite:pellmar";
    for (const char* number : {"0001", "0002", "0003"}) {
        SessionRecord r = Daily(number, "2012.01.31 21:30");
        // 0001 and 0002 are active and 0003 is inactive; 0001 and 0003 get a mirror below.
        r.ChBactive = std::string(number) != "0003";
        store.SaveSession(r);
    }
    store.SaveExtras("0001", mirrored);
    store.SaveExtras("0003", mirrored);
    // 0001 has two backup entries and 0002 has one; a keep line for 0001 is added after them.
    for (const char* number : {"0001", "0002", "0001"}) {
        RunHistoryEntry e;
        e.number = number;
        e.time = "2012.01.30 21:30:02";
        AppendRunHistory(dir / "logs", e);
    }
    RunHistoryEntry kept;
    kept.number = "0001";
    kept.time = "2012.01.30 21:30:03";
    kept.step = RunHistoryStep::Keep;
    AppendRunHistory(dir / "logs", kept);

    NoRunner runner;
    StopFlag stop;
    BackupWindowModel model(store, std::make_shared<FixedClock>(At("2012.01.31 12:00")), runner,
                            stop);
    model.ReloadSessionList();
    const HealthFacts facts = ReadHealthFacts(model, dir / "logs");
    ASSERT_EQ(facts.sessions.size(), 3u);
    EXPECT_TRUE(facts.sessions[0].hasMirror);
    // Only 0001's own entries come with it, and its keep line is left out.
    EXPECT_EQ(facts.sessions[0].history.size(), 2u) << "its backups, not others' nor keep steps";
    EXPECT_FALSE(facts.sessions[1].hasMirror);
    // 0002 has a history entry but no mirror, and it gets no history.
    EXPECT_TRUE(facts.sessions[1].history.empty());
    EXPECT_FALSE(facts.sessions[2].hasMirror) << "an inactive session's settings are not read";
}

}  // namespace
}  // namespace pellmar
