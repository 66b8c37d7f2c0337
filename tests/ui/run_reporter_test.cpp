// The run reporter: what a worker reports reaches the user-interface
// thread complete and in order, however fast it reports.

#include <QSignalSpy>
#include <QtTest>
#include <thread>

#include "common/progress.h"
#include "ui/run_reporter.h"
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
        // A second slot on the same signal records whether any delivery ran on a thread other than
        // the test's own, which created the reporter.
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
        // The worker is joined before any events are processed, so every report is already made
        // when QTRY_COMPARE starts running the event loop until the final status shows up.
        worker.join();
        QTRY_COMPARE(lastStatus, QString("file 100000"));
        QCOMPARE(lines.size(), 200);
        QCOMPARE(lines.first(), QString("line 0 ok"));
        QCOMPARE(lines.last(), QString("line 199 ok"));
        QVERIFY(!wrongThread);
        // The 100,000 updates arrive coalesced, not one event each.
        QVERIFY2(statusSignals < 100, qPrintable(QString::number(statusSignals)));
        // ShowProgress(100000, i) ends with i equal to the total, so both arguments of the last
        // progressChanged are 100000 whichever is which.
        QCOMPARE(progress.last().at(1).toInt(), 100000);
        QCOMPARE(progress.last().at(0).toInt(), 100000);
    }

    void stopFollowsTheEnginesFlag() {
        StopFlag stop;
        RunReporter reporter(stop);
        QVERIFY(!reporter.StopRequested());
        // The request comes after the reporter is built, so the check passes only if the reporter
        // reads the flag's state at the time it is asked.
        stop.Request();
        QVERIFY(reporter.StopRequested());
    }
};

PELLMAR_UI_TEST(RunReporterTest)
#include "run_reporter_test.moc"
