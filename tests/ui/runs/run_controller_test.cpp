// The run controller and the background reads: work off the user-interface
// thread, its result after its reports, a stop's callbacks once each, and
// no failure that ends unseen.

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <stdexcept>

#include "common/errors.h"
#include "common/progress.h"
#include "ui/runs/background.h"
#include "ui/runs/run_controller.h"
#include "ui/runs/run_reporter.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::ui;

namespace {
// A controller over its own reporter and stop flag, with the log it shows.
struct Controlled {
    // The connection has no context object, so each delivered text is appended to lines as its own
    // entry, whatever its append flag.
    Controlled() {
        QObject::connect(&reporter, &RunReporter::logLine,
                         [this](const QString& text, bool) { lines << text; });
    }
    StopFlag stop;
    RunReporter reporter{stop};
    int released = 0;
    // Members are built in declaration order, so the controller gets a built reporter and flag.
    // Its third argument counts each release and clears the flag, which the stop test checks as
    // one release and a cleared flag.
    RunController runs{reporter, stop, [this] {
                           ++released;
                           stop.Clear();
                       }};
    QStringList lines;
};

// Holds a job until the test lets it go, or until it is asked to stop.
JobResult HeldUntilStopped(ProgressObserver& observer, std::atomic<bool>& inside) {
    // Set before polling, so a test can wait until the job really runs before it tries a second
    // start or a stop. The SilentStop thrown once a stop is seen comes back as a stopped result.
    inside = true;
    while (!observer.StopRequested())
        QThread::msleep(2);
    throw SilentStop();
}
}  // namespace

class RunControllerTest : public QObject {
    Q_OBJECT
  private slots:
    void theResultComesOnThisThreadAfterTheJobsReports() {
        Controlled c;
        const QThread* ui = QThread::currentThread();
        const QThread* ranOn = nullptr;
        QStringList linesAtTheEnd;
        std::optional<JobResult> result;
        QVERIFY(c.runs.Start(
            [&ranOn](ProgressObserver& observer) {
                ranOn = QThread::currentThread();
                for (int i = 0; i < 100; ++i)
                    observer.LogLine("line " + std::to_string(i), false);
                return JobResult{JobOutcome::Failed, "Csomagolás", ""};
            },
            [&](const JobResult& r) {
                QCOMPARE(QThread::currentThread(), ui);
                linesAtTheEnd = c.lines;
                result = r;
            }));
        // Still busy right after Start, because the job runs on another thread and cannot have
        // finished yet.
        QVERIFY(c.runs.Busy());
        QTRY_VERIFY(result);
        QVERIFY(ranOn && ranOn != ui);
        QCOMPARE(linesAtTheEnd.size(), 100);
        QCOMPARE(linesAtTheEnd.last(), QString("line 99"));
        QCOMPARE(result->outcome, JobOutcome::Failed);
        QCOMPARE(result->failedPhase, std::string("Csomagolás"));
        QVERIFY(!c.runs.Busy());
    }

    void oneJobAtATimeAndTheNextMayStartFromTheResult() {
        Controlled c;
        std::atomic<bool> inside{false};
        int ended = 0;
        QVERIFY(c.runs.Start([&](ProgressObserver& o) { return HeldUntilStopped(o, inside); },
                             [&](const JobResult&) {
                                 // Starting the next job from inside the result callback has to
                                 // succeed, so the controller is no longer busy by the time it
                                 // calls back. Ended counts both results.
                                 ++ended;
                                 // The controller is free again: the next job starts here.
                                 QVERIFY(c.runs.Start([](ProgressObserver&) { return JobResult{}; },
                                                      [&](const JobResult&) { ++ended; }));
                             }));
        QTRY_VERIFY(inside);
        // While the held job runs, a second Start is refused and returns false.
        QVERIFY(!c.runs.Start([](ProgressObserver&) { return JobResult{}; }, nullptr));
        c.runs.Stop();
        // Two results show that the stop ended the held job and that the job chained from its
        // result also ran to its end.
        QTRY_COMPARE(ended, 2);
        QVERIFY(!c.runs.Busy());
    }

    void aStopsCallbacksRunOnceEachAfterTheResult() {
        Controlled c;
        std::atomic<bool> inside{false};
        QStringList order;
        QVERIFY(c.runs.Start([&](ProgressObserver& o) { return HeldUntilStopped(o, inside); },
                             [&](const JobResult& r) {
                                 QVERIFY(r.Stopped());
                                 order << "result";
                             }));
        QTRY_VERIFY(inside);
        // Both stops are asked while the one job is held. Their callbacks then run once each after
        // the result, in the order they were given, and the release callback runs only once.
        c.runs.Stop([&] { order << "first"; });
        c.runs.Stop([&] { order << "second"; });
        QVERIFY(c.runs.StopAsked());
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order, QStringList({"result", "first", "second"}));
        QCOMPARE(c.released, 1);
        QVERIFY(!c.stop.IsSet());
        // After 20 ms of event processing, a repeated callback would have added to order.
        QTest::qWait(20);
        QCOMPARE(order.size(), 3);  // never again
        // Without a job a stop asks nothing and its callback runs at once.
        c.runs.Stop([&] { order << "idle"; });
        QCOMPARE(order.last(), QString("idle"));
        QCOMPARE(c.released, 1);
        QVERIFY(!c.stop.IsSet());
    }

    // A job that throws gets a Failed result whose error is the exception's message, and that
    // message is also logged once as a line.
    void whatAJobThrowsIsItsResultAndALineOfItsLog() {
        Controlled c;
        std::optional<JobResult> result;
        QVERIFY(c.runs.Start(
            [](ProgressObserver&) -> JobResult { throw std::runtime_error("the disk is gone"); },
            [&](const JobResult& r) { result = r; }));
        QTRY_VERIFY(result);
        QCOMPARE(result->outcome, JobOutcome::Failed);
        QCOMPARE(result->error, std::string("the disk is gone"));
        QCOMPARE(c.lines, QStringList({"the disk is gone"}));
    }

    void aControllerThatGoesStopsItsJobAndWaitsForIt() {
        std::atomic<bool> inside{false}, ended{false};
        {
            Controlled c;
            QVERIFY(c.runs.Start(
                [&](ProgressObserver& o) {
                    // The guard's destructor runs when the job unwinds from SilentStop, so it
                    // marks when the job has really ended.
                    struct Ended {
                        std::atomic<bool>& flag;
                        ~Ended() { flag = true; }
                    } mark{ended};
                    return HeldUntilStopped(o, inside);
                },
                nullptr));
            QTRY_VERIFY(inside);
        }
        // Checked at once, without QTRY, so ended must already be set when the controller's scope
        // closes. Destroying the controller therefore both stopped the job and waited for it.
        QVERIFY(ended);
    }

    void backgroundReadsComeBackAsValuesOrAsTheirFailure() {
        Background background;
        const QThread* ui = QThread::currentThread();
        std::optional<int> value;
        std::optional<std::string> failure;
        const QThread* ranOn = nullptr;
        // Run<int> takes the read, a callback for its value and one for its failure. The value
        // callback runs on the test thread, and a thrown InputError reaches only the failure
        // callback, with its message.
        background.Run<int>(
            [&ranOn] {
                ranOn = QThread::currentThread();
                return 42;
            },
            [&](int& v) {
                QCOMPARE(QThread::currentThread(), ui);
                value = v;
            },
            [&](const std::string& e) { failure = e; });
        background.Run<int>([]() -> int { throw InputError("not a backup folder"); },
                            [&](int&) { QFAIL("a failed read gave a value"); },
                            [&](const std::string& e) { failure = e; });
        QTRY_VERIFY(value && failure);
        QCOMPARE(*value, 42);
        QVERIFY(ranOn && ranOn != ui);
        QCOMPARE(*failure, std::string("not a backup folder"));
        // Running() drops back to zero once both reads have called back.
        QTRY_COMPARE(background.Running(), 0);
    }
};

PELLMAR_UI_TEST(RunControllerTest)
#include "run_controller_test.moc"
