// Start-up: the order of the windows and splash steps, the folders it
// makes, and what a broken file or a failing window does to it.

#include <QFrame>
#include <QtTest>

#include "common/errors.h"
#include "ui/backup/backup_frm.h"
#include "ui/main/main_frm.h"
#include "ui/program/splash.h"
#include "ui/widgets/grid_frame.h"
#include "ui/widgets/message_box.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::uitest;

namespace {

// Records every window that is shown while it is installed on the
// application, so a window mapped and hidden again is caught too.
class ShownWindows : public QObject {
  public:
    // Installed on the application object, so it sees events for every object. Recording covers
    // only the filter's lifetime, because the destructor removes it.
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    QStringList names;

  protected:
    // A window counts on either Show or Expose, and only top-level widgets are kept. Each object
    // name is recorded once, in the order first seen.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Expose)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow())
                if (!names.contains(widget->objectName()))
                    names << widget->objectName();
        // Returning false lets every event reach its target unchanged, so the observed start-up is
        // not altered.
        return false;
    }
};

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT
  private slots:
    // Eight windows are created before the first splash step. Each of the seven splash steps
    // follows one further window, and the settings, pause and event loop steps come last.
    void createsTheWindowsInOrderWithTheSplashSteps() {
        TempHome home;
        SteeredRunner runner;
        Program program(home, &runner);
        QVERIFY(program.started);
        const QStringList expected = {"create TFInhFilterDlg",
                                      "create TDM",
                                      "create TFSettings",
                                      "create TFMainFrm",
                                      "create TFBevezeto",
                                      "create TFToolPropEditor",
                                      "create TFToolWndbrowser",
                                      "create TFAlt_DrvSel",
                                      "splash 1",
                                      "create TFFilterDlgBCK",
                                      "splash 2",
                                      "create TFFilterDlgRES1",
                                      "splash 3",
                                      "create TFRestoreProc",
                                      "splash 4",
                                      "create TFBackup",
                                      "splash 5",
                                      "create TFRestore",
                                      "splash 6",
                                      "create TFAlt_Intro",
                                      "splash 7",
                                      "settings",
                                      "pause",
                                      "event loop"};
        // An exact comparison, so a step added, dropped or moved fails the test.
        QCOMPARE(program.app->Steps(), expected);
        // Start-up made the folders; the backup window waits unshown.
        QVERIFY(QFileInfo(QString::fromStdString(home.File("sessions"))).isDir());
        QVERIFY(QFileInfo(QString::fromStdString(home.File("logs"))).isDir());
        // The backup window is built during start-up but stays hidden.
        QVERIFY(!program.app->Backup()->isVisible());
        // Without a notification area the main window is shown.
        QVERIFY(program.app->MainFrm()->isVisible());
    }

    // The due session gives the backup list a row to check. ShownWindows is made before Program so
    // that every window start-up shows is caught.
    void onlyTheMainWindowAndTheSplashAreShownDuringStartUp() {
        TempHome home;
        home.AddDueSession("0001");
        SteeredRunner runner;
        ShownWindows shown;
        Program program(home, &runner);
        QVERIFY(program.started);
        // Lets the show and expose events that start-up queued be delivered before the names are
        // compared.
        QTest::qWait(50);  // what start-up left to the event loop
        // Without a notification area the main window is shown; the splash
        // shows either way.
        QCOMPARE(shown.names, (QStringList{"TFMainFrm", "TFBevezeto"}));
        // Made ready all the same: the list is filled and it opens at once.
        QCOMPARE(program.app->Backup()->FRMGridSessSS->Grid().Cell(1, 2), std::string("0001"));
        // Showing and then hiding it again proves the prepared window can be exposed and leaves it
        // hidden for later tests.
        program.app->Backup()->show();
        QVERIFY(QTest::qWaitForWindowExposed(program.app->Backup()));
        program.app->Backup()->hide();
    }

    // The expected widths equal k times 318/7, rounded to the nearest whole number. For example,
    // k=3 gives 136.29, which becomes 136, and k=7 gives the full 318.
    void splashBarWidths() {
        const int expected[] = {45, 91, 136, 182, 227, 273, 318};
        for (int k = 1; k <= 7; ++k)
            QCOMPARE(ui::TFBevezeto::BarWidth(k), expected[k - 1]);
        // A zero pause keeps SplashStep from waiting during the test.
        ui::TFBevezeto::SetPauseMs(0);
        ui::TFBevezeto splash;
        // Step 3 sets the panel to BarWidth(3), which is 136, at a fixed height of 5.
        splash.SplashStep(3);
        QCOMPARE(splash.ProcPanel()->width(), 136);
        QCOMPARE(splash.ProcPanel()->height(), 5);
    }

    // A non-boolean ShowSysTray, a non-numeric Lang, a language whose resource file is missing and
    // a damaged System.ksh must each still let start-up reach the event loop.
    void brokenSettingsAndLanguageFilesDoNotStopStartUp() {
        TempHome home;
        home.Write("pellmar.ini", "[Data]\r\nShowSysTray=perhaps\r\nLang=zz\r\n");
        home.Write("languages/Lang.ini", "[English]\r\nLangShort=en\r\nResFile=missing.res\r\n");
        home.Write("languages/en/System.ksh", std::string("\xff\xfe[BCK_STRGRSESSIONS\r\n", 22));
        SteeredRunner runner;
        Program program(home, &runner);
        QVERIFY(program.started);
        QVERIFY(program.app->Steps().endsWith("event loop"));
        QVERIFY(program.app->MainFrm()->isVisible());
    }

    // Builds the Application directly so that beforeStep can throw at "create TFRestore". Start
    // must then return false, show the error text, and run none of the later steps.
    void aWindowThatFailsEndsStartUpWithItsMessage() {
        TempHome home;
        SteeredRunner runner;
        ui::TFBevezeto::SetPauseMs(0);
        ui::StartupOptions options;
        options.home = home.Path();
        options.runner = &runner;
        options.beforeStep = [](const QString& step) {
            if (step == "create TFRestore")
                throw Error("the restore window could not be built");
        };
        ui::Application app(options);
        // Presets the message box answer so the error box does not block the test waiting for a
        // click.
        ui::MessageBox::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(!app.Start());
        QCOMPARE(ui::MessageBox::LastText(), QString("the restore window could not be built"));
        QVERIFY(!app.Steps().contains("create TFAlt_Intro"));
        QVERIFY(!app.Steps().contains("event loop"));
        // The end steps ran; the backup window was never shown.
        QVERIFY(app.Backup() && !app.Backup()->isVisible());
        // Checks every top-level widget, so a splash left visible after the failure is caught.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(w->objectName() != "TFBevezeto" || !w->isVisible(),
                     "the splash is still shown");
    }

    // Two due sessions must give two data rows. Row 1 holds "0001" and row 2 holds "0002" in
    // column 2.
    void listsTheSessionsOfTheFolder() {
        TempHome home;
        home.AddDueSession("0001");
        home.AddDueSession("0002");
        SteeredRunner runner;
        Program program(home, &runner);
        QVERIFY(program.started);
        QCOMPARE(program.app->Backup()->FRMGridSessSS->Grid().DataRowCount(), 2);
        QCOMPARE(program.app->Backup()->FRMGridSessSS->Grid().Cell(2, 2), std::string("0002"));
    }
};

PELLMAR_UI_TEST(StartupTest)
#include "startup_test.moc"
