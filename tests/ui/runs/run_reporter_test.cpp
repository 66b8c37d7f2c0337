// The run reporter: what a worker reports reaches the user-interface
// thread complete and in order, however fast it reports.

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "common/progress.h"
#include "ui/runs/run_reporter.h"
#include "ui_test_registry.h"

using pellmar::StopFlag;
using pellmar::ui::RunReporter;

class RunReporterTest : public QObject {
    Q_OBJECT
  private slots:
    void linesInOrderLatestStatusAndNoFlood() {
        StopFlag stop;
        RunReporter reporter(stop);
        QStringList lines;
        int statusSignals = 0;
        QString lastStatus;
        connect(&reporter, &RunReporter::logLine, this, [&](const QString& text, bool append) {
            if (append && !lines.isEmpty())
                lines.last() += text;
            else
                lines << text;
        });
        connect(&reporter, &RunReporter::statusChanged, this, [&](const QString& text) {
            ++statusSignals;
            lastStatus = text;
        });
        QSignalSpy progress(&reporter, &RunReporter::progressChanged);
        const QThread* uiThread = QThread::currentThread();
        bool wrongThread = false;
        connect(&reporter, &RunReporter::logLine, this,
                [&] { wrongThread |= QThread::currentThread() != uiThread; });

        std::thread worker([&] {
            for (int i = 0; i < 200; ++i) {
                reporter.LogLine("line " + std::to_string(i), false);
                reporter.LogLine(" ok", true);
            }
            for (int i = 1; i <= 100000; ++i) {
                reporter.ShowStatus("file " + std::to_string(i));
                reporter.ShowProgress(100000, i);
            }
        });
        worker.join();
        QTRY_COMPARE(lastStatus, QString("file 100000"));
        QCOMPARE(lines.size(), 200);
        QCOMPARE(lines.first(), QString("line 0 ok"));
        QCOMPARE(lines.last(), QString("line 199 ok"));
        QVERIFY(!wrongThread);
        // The 100,000 updates arrive coalesced, not one event each.
        QVERIFY2(statusSignals < 100, qPrintable(QString::number(statusSignals)));
        QCOMPARE(progress.last().at(1).toInt(), 100000);
        QCOMPARE(progress.last().at(0).toInt(), 100000);
    }

    // A worker reporting while the event loop runs (as a real run does) is
    // delivered at a pace, not once for every report.
    void deliveriesArePacedWhileTheWorkerReports() {
        StopFlag stop;
        RunReporter reporter(stop);
        int statusSignals = 0;
        QString lastStatus;
        connect(&reporter, &RunReporter::statusChanged, this, [&](const QString& text) {
            ++statusSignals;
            lastStatus = text;
        });
        std::atomic<bool> done = false;
        QElapsedTimer clock;
        clock.start();
        std::thread worker([&] {
            for (int i = 1; i <= 1500; ++i) {
                reporter.ShowStatus("file " + std::to_string(i));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worker.join();
        const qint64 elapsed = clock.elapsed();
        QTRY_COMPARE(lastStatus, QString("file 1500"));
        // Seen along the way, yet no more often than every 40 ms or so.
        QVERIFY2(statusSignals >= 2, qPrintable(QString::number(statusSignals)));
        QVERIFY2(statusSignals <= elapsed / 40 + 3,
                 qPrintable(QString("%1 deliveries in %2 ms").arg(statusSignals).arg(elapsed)));
    }

    // When the reporting thread ends, what waits for the pace is delivered at
    // once, so the end's own lines come after the run's last ones.
    void flushDeliversWhatWaitsForThePace() {
        StopFlag stop;
        RunReporter reporter(stop);
        QStringList lines;
        connect(&reporter, &RunReporter::logLine, this,
                [&](const QString& text, bool) { lines << text; });
        reporter.LogLine("first", false);
        reporter.Flush();
        QCOMPARE(lines.size(), 1);
        reporter.LogLine("last of the run", false);
        QCoreApplication::processEvents();  // the pace holds it back
        QCOMPARE(lines.size(), 1);
        reporter.Flush();
        QCOMPARE(lines, QStringList({"first", "last of the run"}));
        QTest::qWait(60);  // the paced delivery that follows adds nothing
        QCOMPARE(lines.size(), 2);
    }

    void stopFollowsTheEnginesFlag() {
        StopFlag stop;
        RunReporter reporter(stop);
        QVERIFY(!reporter.StopRequested());
        stop.Request();
        QVERIFY(reporter.StopRequested());
    }
};

PELLMAR_UI_TEST(RunReporterTest)
#include "run_reporter_test.moc"
