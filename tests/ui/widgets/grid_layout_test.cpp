// Every grid of the backup window, the session editor and the restore
// window as the user sees it: the area around the cells in the window's own
// colours, the last column reaching the right edge, each column as wide as
// its title; in both languages, and in a second run of this class at twice
// the scale.

#include <QHeaderView>
#include <QProcess>
#include <QtTest>
#include <optional>

#include "sessions/session_editor.h"
#include "ui/backup/backup_frm.h"
#include "ui/backup/session_editor_dialog.h"
#include "ui/restore/restore_frm.h"
#include "ui/widgets/grid_frame.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::uitest;
using ui::TFRMGridSess;

namespace {

// What is wrong with one shown grid of the window; empty when nothing.
QStringList GridFaults(QWidget* window, TFRMGridSess* grid) {
    QStringList faults;
    const QString name = window->objectName() + "/" + grid->objectName() + ": ";
    QTableView* view = grid->View();
    QHeaderView* header = view->horizontalHeader();
    const int last = header->logicalIndex(header->count() - 1);
    const int right = header->sectionViewportPosition(last) + header->sectionSize(last);
    if (right < view->viewport()->width())
        faults << name + QString("the last column ends at %1 of %2")
                             .arg(right)
                             .arg(view->viewport()->width());
    const QFontMetrics metrics(view->font());
    for (int col = 1; col < grid->ColumnCount(); ++col) {
        const QString title = grid->Cell(0, col).trimmed();
        if (!title.isEmpty() && metrics.horizontalAdvance(title) > grid->ColumnWidth(col))
            faults << name + "the title \"" + title + "\" is cut";
    }
    QWidget* viewport = view->viewport();
    const QColor background = viewport->palette().color(viewport->backgroundRole());
    if (background != window->palette().color(QPalette::Base) || background == grid->Colours().grid)
        faults << name + "the background is " + background.name();
    // Below the last row the window's colour shows, not a light block.
    const int rowsEnd = view->model()->rowCount() * grid->DefaultRowHeight();
    if (viewport->height() > rowsEnd + 4) {
        const QImage shown = viewport->grab().toImage();
        const qreal ratio = shown.devicePixelRatio();
        const QColor below =
            shown.pixelColor(int(2 * ratio), int((viewport->height() - 2) * ratio));
        if (below != background)
            faults << name + "below the rows shows " + below.name();
    }
    return faults;
}

}  // namespace

class GridLayoutTest : public QObject {
    Q_OBJECT
  private slots:
    void gridsFillTheirWindowsInTheirColours_data() {
        QTest::addColumn<bool>("english");
        QTest::newRow("built-in Hungarian") << false;
        QTest::newRow("English") << true;
    }

    void gridsFillTheirWindowsInTheirColours() {
        QFETCH(bool, english);
        TempHome home;
        home.AddDueSession("0001");
        std::optional<ScopedEnv> languages;
        if (english) {
            // The repository's language files, found from the build tree.
            languages.emplace(
                std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
                    {"PELLMAR_LANGUAGES", std::nullopt}});
            home.Write("pellmar.ini", "[Data]\r\nLang=1\r\n");
        }
        SteeredRunner runner;
        Program program(home, &runner);
        QVERIFY(program.started);
        ui::TFFilterDlgBCK* editor = program.app->SessionEditor();
        QVERIFY(editor->Open("0001"));
        editor->ShowTab(EditorTab::Schedule);
        const QList<QWidget*> windows{program.app->Backup(), editor, program.app->Restore()};
        if (english)
            QCOMPARE(program.app->Backup()->FRMGridSessSS->Cell(0, kColDescription),
                     QString("Description"));
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
            QCOMPARE(program.app->Backup()->devicePixelRatio(), 2.0);

        QStringList faults;
        int checked = 0;
        for (QWidget* window : windows) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            for (TFRMGridSess* grid : window->findChildren<TFRMGridSess*>()) {
                if (!grid->isVisible())
                    continue;
                ++checked;
                faults << GridFaults(window, grid);
            }
            // Widened, the last column follows the edge.
            window->resize(window->width() + 120, window->height());
            QTest::qWait(20);
            for (TFRMGridSess* grid : window->findChildren<TFRMGridSess*>())
                if (grid->isVisible())
                    faults << GridFaults(window, grid);
        }
        for (QWidget* window : windows)
            window->hide();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        QVERIFY2(checked >= 5, qPrintable(QString::number(checked)));
    }

    // The same class again in a program of its own at 200%.
    void atTwiceTheScale() {
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
            QSKIP("this is the scaled run");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_SCALE_FACTOR", "2");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"GridLayoutTest"});
        QVERIFY(child.waitForFinished(240000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        QVERIFY2(output.contains("PASS   : GridLayoutTest::gridsFillTheirWindowsInTheirColours"),
                 output.constData());
    }
};

PELLMAR_UI_TEST(GridLayoutTest)
#include "grid_layout_test.moc"
