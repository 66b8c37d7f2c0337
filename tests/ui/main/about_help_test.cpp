// The about box's version line and the help key.

#include <QDesktopServices>
#include <QLabel>
#include <QtTest>

#include "common/messages.h"
#include "ui/main/about_box.h"
#include "ui/main/help.h"
#include "ui/main/main_frm.h"
#include "ui/program/engine_module.h"
#include "ui/widgets/message_box.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::uitest;

// Receives the URLs the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // Each URL handed to the handler, in arrival order; the help test checks the count and the
    // last entry.
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls << url; }
};

class AboutHelpTest : public QObject {
    Q_OBJECT
  private slots:
    void versionLineCarriesTheBuildsVersion() {
        ui::TFAlt_Intro about;
        const QString line = about.Label8->text();
        // The label's text must no longer hold the "x.x" placeholder once the build's version has
        // been filled in.
        QVERIFY(!line.contains("x.x"));
        QVERIFY(line.startsWith("Pellmar backup & restore " PELLMAR_VERSION));
        // A translated line without the placeholder stays as it is.
        about.Label8->setText("Version info");
        // Rerunning the text step on a line that has no placeholder must leave it untouched.
        about.TextsStep();
        QCOMPARE(about.Label8->text(), QString("Version info"));
    }

    void helpOpensTheLanguagesFileOrSaysThereIsNone() {
        TempHome home;
        SteeredRunner runner;
        Program program(home, &runner);
        ui::TFMainFrm* main = program.app->MainFrm();
        UrlCatcher catcher;
        // Routes every file URL to the catcher's open slot instead of the desktop, so nothing is
        // really opened.
        QDesktopServices::setUrlHandler("file", &catcher, "open");

        program.app->DM().helpFile.clear();
        // Answers the coming message box in advance so the trigger does not block on it.
        ui::MessageBox::SetNextAnswer(QMessageBox::Ok);
        main->Action1->trigger();
        QCOMPARE(ui::MessageBox::LastText(), QString::fromStdString(Text(Msg::UiNoHelpConfigured)));

        // A help file is configured but not yet written: the message must name it and nothing may
        // be opened.
        program.app->DM().helpFile = home.File("languages/en/help/index.html");
        ui::MessageBox::SetNextAnswer(QMessageBox::Ok);
        main->Action1->trigger();
        QVERIFY(ui::MessageBox::LastText().contains("index.html"));
        QVERIFY(catcher.urls.isEmpty());

        home.Write("languages/en/help/index.html", "<html><body>Help</body></html>");
        // Once the file exists, the same action opens it as a local file URL, exactly once.
        main->Action1->trigger();
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls[0].toLocalFile(),
                 QString::fromStdString(home.File("languages/en/help/index.html")));

        // A name without a folder is looked up in the application folder.
        home.Write("help.html", "<html></html>");
        QVERIFY(ui::ShowHelpContents(main, "help.html", home.Path()));
        QCOMPARE(catcher.urls.last().toLocalFile(), QString::fromStdString(home.File("help.html")));
        // The handler is process-wide, so it is removed before the catcher goes out of scope.
        QDesktopServices::unsetUrlHandler("file");
    }
};

PELLMAR_UI_TEST(AboutHelpTest)
#include "about_help_test.moc"
