/*
 * Shows the main window in a Qt test, waits until the window system exposes it, then checks its
 * object name and its title against fixed strings.
 */
#include <QApplication>
#include <QtTest>

#include "ui/main_window.h"

class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void showsWithTheApplicationTitle() {
        pellmar::ui::MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.objectName(), QStringLiteral("TFMainFrm"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Pellmar backup & restore"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
