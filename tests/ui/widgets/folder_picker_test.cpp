// The folder picker: where it opens, choosing in the tree or by typing,
// Cancel, the preset answer, hidden entries, and names with accents and
// spaces.

#include <QCheckBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <functional>
#include <optional>

#include "common/messages.h"
#include "ui/widgets/folder_picker.h"
#include "ui/widgets/message_box.h"
#include "ui_test_registry.h"

using pellmar::ui::MessageBox;
using pellmar::ui::TFAlt_DrvSel;

namespace {

// Holds letters outside Latin-1 (ő, ű) and spaces, which is why Type sends keys one at a time
// instead of using keyClicks.
const QString kAccented = QStringLiteral("Mentés ő ű");

// root/alpha/inner, root/Mentés ő ű/sub with a file, root/.rejtett,
// root/file.txt, and root/home as the user's home while the tree lives.
class Tree {
  public:
    Tree() : oldHome_(qgetenv("HOME")) {
        // cleanPath puts root in the same form as the expected paths that the picker's results are
        // compared with.
        root = QDir::cleanPath(dir_.path());
        // mkpath makes every intermediate folder as well, so "alpha/inner" also makes alpha and
        // "home/docs" also makes home.
        for (const QString& folder : {QStringLiteral("alpha/inner"), kAccented + "/sub",
                                      QStringLiteral(".rejtett"), QStringLiteral("home/docs")})
            QDir().mkpath(Path(folder));
        for (const QString& file : {QStringLiteral("file.txt"), kAccented + "/notes.txt"}) {
            QFile f(Path(file));
            if (f.open(QIODevice::WriteOnly))
                f.write("x");
        }
        // HOME points at root/home so that the cases opening "at home" have a known folder.
        qputenv("HOME", Path("home").toUtf8());
    }
    ~Tree() { qputenv("HOME", oldHome_); }
    QString Path(const QString& name) const { return root + "/" + name; }

    QString root;

  private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
};

// Opens the picker at `start` and lets `act` work it. A check that fails
// inside `act` leaves the dialog open; it is closed then, so no test hangs.
std::optional<QString> RunPicker(TFAlt_DrvSel& picker, const QString& start,
                                 std::function<void()> act) {
    // A zero-delay single shot runs only once Choose's own event loop is running, so act works on
    // the shown dialog; act is captured by value and outlives this call's frame inside the timer.
    QTimer::singleShot(0, &picker, [&picker, act] {
        act();
        // A failing QVERIFY or QCOMPARE returns early from act, so the dialog may still be shown;
        // rejecting it ends Choose instead of leaving the test waiting.
        if (picker.isVisible())
            picker.reject();
    });
    return picker.Choose(start);
}

// The row named `name` below `parent`, once the model has listed it.
QModelIndex Child(const QAbstractItemModel* model, const QModelIndex& parent, const QString& name) {
    // Only rows the model has already listed are seen, so callers wait with QTRY_VERIFY; the
    // display text of column 0 is compared, and an invalid index means no match yet.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
    }
    return {};
}

QString TreeCurrent(const TFAlt_DrvSel& picker) {
    // The tree's model must be a QFileSystemModel itself; under a proxy, qobject_cast would give
    // null.
    const auto* model = qobject_cast<const QFileSystemModel*>(picker.ShellTreeView->model());
    return model->filePath(picker.ShellTreeView->currentIndex());
}

QModelIndex ListChild(const TFAlt_DrvSel& picker, const QString& name) {
    return Child(picker.ShellListView->model(), picker.ShellListView->rootIndex(), name);
}

QModelIndex TreeChild(const TFAlt_DrvSel& picker, const QString& name) {
    // Looks below the tree's current index, so the result depends on which folder is selected at
    // the moment.
    return Child(picker.ShellTreeView->model(), picker.ShellTreeView->currentIndex(), name);
}

// The longest stretch of a message's text between its values.
QString FixedPart(pellmar::Msg id) {
    // Values vary, so only a fixed stretch can be matched: a text "A %s bc" splits into "A " and "
    // bc", and " bc" is kept; on a tie the first part wins, since the comparison is strict.
    QString longest;
    for (const QString& part :
         QString::fromStdString(pellmar::Text(id)).split(QStringLiteral("%s")))
        if (part.size() > longest.size())
            longest = part;
    return longest;
}

// Types `text` key by key (keyClicks takes Latin-1 only).
void Type(QLineEdit* edit, const QString& text) {
    // Clearing first makes the typed text replace what was there; for an empty text only the clear
    // happens.
    edit->clear();
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

class FolderPickerTest : public QObject {
    Q_OBJECT
  private slots:
    // The cases cover these rules: a trailing slash is dropped; a missing path climbs to its
    // nearest existing folder (alpha); a file, or a path below a file, gives its folder; a hidden
    // folder opens when asked for; an empty or relative start opens at HOME. Returned value, edit
    // and tree must all agree.
    void opensAtTheStartFolderOrItsNearestExistingParent() {
        Tree tree;
        const struct {
            QString start, expected;
        } cases[] = {
            {tree.root, tree.root},
            {tree.Path("alpha/inner/"), tree.Path("alpha/inner")},
            {tree.Path("alpha/gone/deeper"), tree.Path("alpha")},
            {tree.Path("file.txt"), tree.root},
            {tree.Path("file.txt/below"), tree.root},
            {tree.Path(".rejtett"), tree.Path(".rejtett")},  // hidden, yet shown when asked for
            {tree.Path(kAccented + "/sub"), tree.Path(kAccented + "/sub")},
            {QString(), tree.Path("home")},
            {QStringLiteral("alpha"), tree.Path("home")},  // relative: no folder in particular
            {QStringLiteral("/"), QStringLiteral("/")},
        };
        // One picker serves every case, so each case also shows that nothing from the previous
        // Choose lingers.
        TFAlt_DrvSel picker;
        for (const auto& c : cases) {
            QString edit, current;
            const auto chosen = RunPicker(picker, c.start, [&] {
                edit = picker.EFolder->text();
                current = TreeCurrent(picker);
                QTest::mouseClick(picker.BtnOK, Qt::LeftButton);
            });
            QVERIFY2(chosen.has_value(), qPrintable(c.start));
            QCOMPARE(*chosen, c.expected);
            QCOMPARE(edit, c.expected);
            QCOMPARE(current, c.expected);
        }
    }

    void aHomeThatDoesNotExistOpensAtTheRoot() {
        Tree tree;
        // Set after Tree has saved HOME, so Tree's destructor still puts the original back.
        qputenv("HOME", tree.Path("gone").toUtf8());
        TFAlt_DrvSel picker;
        const auto chosen =
            RunPicker(picker, QString(), [&] { QTest::mouseClick(picker.BtnOK, Qt::LeftButton); });
        QCOMPARE(chosen, std::optional<QString>(QStringLiteral("/")));
    }

    void choosingAFolderInTheTree_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("inside");
        // Each row names the folder to click and an entry that must appear in the list once that
        // folder is selected.
        QTest::newRow("plain name") << QStringLiteral("alpha") << QStringLiteral("inner");
        QTest::newRow("accents and spaces") << kAccented << QStringLiteral("notes.txt");
    }

    void choosingAFolderInTheTree() {
        QFETCH(QString, name);
        QFETCH(QString, inside);
        Tree tree;
        TFAlt_DrvSel picker;
        QString edit;
        bool listed = false;
        const auto chosen = RunPicker(picker, tree.root, [&] {
            QTreeView* view = picker.ShellTreeView;
            // The index is taken again after the wait, because the listing fills in
            // asynchronously.
            QTRY_VERIFY(TreeChild(picker, name).isValid());
            const QModelIndex folder = TreeChild(picker, name);
            // A row outside the viewport has an empty rect, so it is scrolled into view before its
            // centre is clicked.
            view->scrollTo(folder);
            const QRect rect = view->visualRect(folder);
            QVERIFY(!rect.isEmpty());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
            // The edit is read straight after the click; it follows the selection at once, while
            // the list is still filling.
            edit = picker.EFolder->text();
            QTRY_VERIFY(ListChild(picker, inside).isValid());
            listed = true;
            QTest::mouseClick(picker.BtnOK, Qt::LeftButton);
        });
        // listed is set only at the end of the lambda, so an early return from a failing QTRY
        // leaves it false.
        QVERIFY(listed);
        QCOMPARE(edit, tree.Path(name));
        QCOMPARE(chosen, std::optional<QString>(tree.Path(name)));
    }

    void typedPathsAreTakenAsAShellWould() {
        Tree tree;
        const struct {
            QString typed, expected;
        } cases[] = {
            {tree.Path(kAccented), tree.Path(kAccented)},
            {tree.Path("alpha//inner/../"), tree.Path("alpha")},
            {QStringLiteral("alpha/inner"), tree.Path("alpha/inner")},  // from the shown folder
            {kAccented + "/sub/", tree.Path(kAccented + "/sub")},
            {QStringLiteral(".."), QDir::cleanPath(tree.root + "/..")},
            {QStringLiteral("~"), tree.Path("home")},
            {QStringLiteral("~/docs"), tree.Path("home/docs")},
        };
        TFAlt_DrvSel picker;
        for (const auto& c : cases) {
            // Enter in the edit confirms, as the OK button is the default.
            const auto chosen = RunPicker(picker, tree.root, [&] {
                Type(picker.EFolder, c.typed);
                QTest::keyClick(picker.EFolder, Qt::Key_Return);
            });
            QVERIFY2(chosen.has_value(), qPrintable(c.typed));
            QCOMPARE(*chosen, c.expected);
        }
    }

    void aTypedPathThatIsNoFolderKeepsThePickerOpen() {
        Tree tree;
        const struct {
            QString typed, message;
        } cases[] = {
            {QStringLiteral("gone"), tree.Path("gone")},
            {tree.Path("file.txt"), tree.Path("file.txt")},
            {QString(), QStringLiteral("Nem választott könyvtárat")},
        };
        TFAlt_DrvSel picker;
        for (const auto& c : cases) {
            // Starting at -1 makes a lambda that returns before counting fail the comparison
            // below.
            int errors = -1;
            bool stayedOpen = false;
            const auto chosen = RunPicker(picker, tree.root, [&] {
                // Only the change in the count matters, since the count is not reset between
                // cases; the preset Ok answers the error box without blocking.
                const int before = MessageBox::ShownCount();
                MessageBox::SetNextAnswer(QMessageBox::Ok);
                Type(picker.EFolder, c.typed);
                QTest::mouseClick(picker.BtnOK, Qt::LeftButton);
                errors = MessageBox::ShownCount() - before;
                stayedOpen = picker.isVisible();
                // The user puts it right and confirms.
                Type(picker.EFolder, QStringLiteral("alpha"));
                QTest::mouseClick(picker.BtnOK, Qt::LeftButton);
            });
            QCOMPARE(errors, 1);
            // For a missing or non-folder path the message names the full path, even for "gone",
            // which is resolved against root; for an empty edit it is a fixed text.
            QVERIFY2(MessageBox::LastText().contains(c.message),
                     qPrintable(MessageBox::LastText()));
            QVERIFY(stayedOpen);
            QCOMPARE(chosen, std::optional<QString>(tree.Path("alpha")));
        }
    }

    void cancelEscapeAndClosingReturnNothing() {
        Tree tree;
        TFAlt_DrvSel picker;
        const std::function<void()> ends[] = {
            [&] { QTest::mouseClick(picker.BtnCancel, Qt::LeftButton); },
            [&] { QTest::keyClick(picker.ShellTreeView, Qt::Key_Escape); },
            [&] { picker.close(); },
        };
        for (const auto& end : ends) {
            bool ended = false;
            const auto chosen = RunPicker(picker, tree.root, [&] {
                // The selection and the edit are both changed before ending, so the Choose after
                // the loop can show that neither carries over.
                picker.ShowFolder(tree.Path("alpha"));
                Type(picker.EFolder, QStringLiteral("inner"));
                end();
                // Read right after the end action, which must hide the dialog at once.
                ended = !picker.isVisible();
            });
            QVERIFY(ended);
            QCOMPARE(chosen, std::nullopt);
        }
        // What was typed or selected before Cancel does not carry over.
        QString edit;
        const auto chosen = RunPicker(picker, tree.Path(kAccented), [&] {
            edit = picker.EFolder->text();
            QTest::mouseClick(picker.BtnOK, Qt::LeftButton);
        });
        QCOMPARE(edit, tree.Path(kAccented));
        QCOMPARE(chosen, std::optional<QString>(tree.Path(kAccented)));
    }

    void aPresetAnswerIsTakenOnceWithoutShowing() {
        Tree tree;
        TFAlt_DrvSel picker;
        const std::optional<QString> presets[] = {tree.Path("alpha"), std::nullopt};
        for (const auto& preset : presets) {
            bool shown = false;
            // A guard in case the preset is ignored: it records whether the dialog is shown and
            // rejects it. When nothing is shown, it fires only at processEvents below.
            QTimer::singleShot(0, &picker, [&] {
                shown = picker.isVisible();
                picker.reject();
            });
            // The preset is set before each Choose; a nullopt preset returns nullopt, as Cancel
            // would, without showing anything.
            TFAlt_DrvSel::SetNextChoice(preset);
            QCOMPARE(picker.Choose(tree.root), preset);
            QCoreApplication::processEvents();  // the guard runs here when nothing was shown
            QVERIFY(!shown);
        }
        // Used up: the next call shows the picker.
        bool shown = false;
        // act confirms nothing, so RunPicker's reject ends the dialog and the result is nullopt.
        const auto chosen = RunPicker(picker, tree.root, [&] { shown = picker.isVisible(); });
        QVERIFY(shown);
        QCOMPARE(chosen, std::nullopt);
    }

    void theTreeHoldsFoldersAndTheListEveryEntryOfTheSelectedFolder() {
        Tree tree;
        TFAlt_DrvSel picker;
        RunPicker(picker, tree.root, [&] {
            // Listing happens on the model's thread: right after a folder
            // is selected its entries are not there yet.
            picker.ShowFolder(tree.Path(kAccented));
            QCOMPARE(picker.ShellListView->model()->rowCount(picker.ShellListView->rootIndex()), 0);
            QTRY_VERIFY(ListChild(picker, "notes.txt").isValid());
            QVERIFY(ListChild(picker, "sub").isValid());

            picker.ShowFolder(tree.root);
            QTRY_VERIFY(TreeChild(picker, "alpha").isValid() &&
                        TreeChild(picker, kAccented).isValid());
            QTRY_VERIFY(ListChild(picker, "file.txt").isValid() &&
                        ListChild(picker, "alpha").isValid());
            // The tree lists folders only, so file.txt is absent from it; .rejtett stays out of
            // both views until the hidden box is ticked.
            QVERIFY(!TreeChild(picker, "file.txt").isValid());
            QVERIFY(!TreeChild(picker, ".rejtett").isValid());
            QVERIFY(!ListChild(picker, ".rejtett").isValid());

            // Toggling hidden entries relists both views, but the tree's current folder and the
            // edit stay at root.
            picker.ChBHidden->click();
            QTRY_VERIFY(TreeChild(picker, ".rejtett").isValid());
            QTRY_VERIFY(ListChild(picker, ".rejtett").isValid());
            QCOMPARE(TreeCurrent(picker), tree.root);

            picker.ChBHidden->click();
            QTRY_VERIFY(!TreeChild(picker, ".rejtett").isValid());
            QTRY_VERIFY(!ListChild(picker, ".rejtett").isValid());
            QVERIFY(ListChild(picker, "file.txt").isValid());
            QCOMPARE(TreeCurrent(picker), tree.root);
            QCOMPARE(picker.EFolder->text(), tree.root);
        });
    }

    void doubleClickingAFolderInTheListOpensIt() {
        Tree tree;
        TFAlt_DrvSel picker;
        const auto chosen = RunPicker(picker, tree.root, [&] {
            QListView* list = picker.ShellListView;
            QTRY_VERIFY(ListChild(picker, kAccented).isValid());
            const QModelIndex entry = ListChild(picker, kAccented);
            list->scrollTo(entry);
            // Waits for layout: before it, visualRect is empty and the click would miss.
            QTRY_VERIFY(!list->visualRect(entry).isEmpty());  // laid out
            const QPoint at = list->visualRect(entry).center();
            // A widget double click: press and release, then the double-click event.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            // The tree's current folder follows the opened folder at once; only the list's entries
            // need waiting for.
            QCOMPARE(TreeCurrent(picker), tree.Path(kAccented));
            QTRY_VERIFY(ListChild(picker, "notes.txt").isValid());
            QTest::mouseClick(picker.BtnOK, Qt::LeftButton);
        });
        QCOMPARE(chosen, std::optional<QString>(tree.Path(kAccented)));
    }

    void aNewFolderIsMadeInTheFolderOnShowAndBadNamesAreRefused() {
        Tree tree;
        TFAlt_DrvSel picker;
        const struct {
            QString name;
            pellmar::Msg reason;
        } refused[] = {
            {QString(), pellmar::Msg::NewFolderNameBlank},
            {QStringLiteral("a/b"), pellmar::Msg::NewFolderNameInvalid},
            {QStringLiteral(".."), pellmar::Msg::NewFolderNameInvalid},
            {QStringLiteral("inner"), pellmar::Msg::NewFolderExists},
        };
        // The new folder is expected in alpha, the folder the picker opens on.
        const QString made = tree.Path("alpha/Új mappa");
        QStringList errors;
        bool stayedOpen = false;
        QString shown;
        const auto chosen = RunPicker(picker, tree.Path("alpha"), [&] {
            // Each refused name must show exactly one box whose text holds its reason's fixed
            // part. Mismatches are collected rather than asserted, so every case is reported and
            // the lambda still reaches the final OK. "inner" is refused because alpha/inner
            // already exists.
            for (const auto& r : refused) {
                const int before = MessageBox::ShownCount();
                MessageBox::SetNextAnswer(QMessageBox::Ok);
                Type(picker.ENewFolder, r.name);
                QTest::mouseClick(picker.BtnNewFolder, Qt::LeftButton);
                if (MessageBox::ShownCount() != before + 1 ||
                    !MessageBox::LastText().contains(FixedPart(r.reason)))
                    errors << r.name + ": " + MessageBox::LastText();
            }
            // Enter in the name makes the folder; the picker stays open on it.
            Type(picker.ENewFolder, QStringLiteral("Új mappa"));
            QTest::keyClick(picker.ENewFolder, Qt::Key_Return);
            stayedOpen = picker.isVisible();
            shown = picker.EFolder->text();
            QTest::mouseClick(picker.BtnOK, Qt::LeftButton);
        });
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        // The refused "a/b" must not have made even its first part.
        QVERIFY(!QFileInfo::exists(tree.Path("alpha/a")));
        QVERIFY(stayedOpen);
        QCOMPARE(shown, made);
        QVERIFY(QFileInfo(made).isDir());
        QCOMPARE(chosen, std::optional<QString>(made));
        // A successful make clears the name field.
        QVERIFY(picker.ENewFolder->text().isEmpty());
    }
};

// Registers the class under its name, for ui_tests to run alone or with the rest.
PELLMAR_UI_TEST(FolderPickerTest)
#include "folder_picker_test.moc"
