// The windows' texts from the language files: the loader's mapping of each
// property kind onto Qt, every window walked control by control in English
// and in Hungarian, the language switch reaching hidden windows at once,
// the translation tools' round trip, and the built-in texts kept when the
// property file is missing or faulty.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>
#include <map>
#include <set>

#include "common/string_holder.h"
#include "common/text.h"
#include "i18n/hint_wrap.h"
#include "i18n/language_paths.h"
#include "i18n/property_file.h"
#include "i18n/system_texts.h"
#include "ui/backup/backup_frm.h"
#include "ui/backup/session_editor_dialog.h"
#include "ui/main/main_frm.h"
#include "ui/main/settings_dialog.h"
#include "ui/program/engine_module.h"
#include "ui/translation/language_texts.h"
#include "ui/translation/prop_loader.h"
#include "ui/translation/tool_prop_editor.h"
#include "ui/translation/tool_wndbrowser.h"
#include "ui/widgets/grid_frame.h"
#include "ui/widgets/message_box.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::uitest;
using pellmar::ui::TCompPropLoader;

// A window with one control of each kind the loader knows, and two frames
// of one class.
class TFProbe : public ui::TFInh_SaveForm {
    Q_OBJECT
  public:
    // Every control starts with the text "built-in", so a test can tell an applied text from the
    // constructor's. The action gets Ctrl+R so that clearing or replacing its shortcut can be
    // seen. Two frames of one class let a test check that a class-named entry reaches each
    // instance.
    TFProbe() {
        setObjectName(QStringLiteral("TFProbe"));
        setWindowTitle(QStringLiteral("probe"));
        auto* layout = new QVBoxLayout(this);
        BtnOK = Add<QPushButton>(layout, "BtnOK");
        BtnOK->setText(QStringLiteral("built-in"));
        Label1 = Add<QLabel>(layout, "Label1");
        Label1->setText(QStringLiteral("built-in"));
        GroupBox1 = Add<QGroupBox>(layout, "GroupBox1");
        Tabs = Add<QTabWidget>(layout, "Tabs");
        Page1 = new QWidget;
        Page1->setObjectName(QStringLiteral("Page1"));
        Tabs->addTab(Page1, QStringLiteral("built-in"));
        Menu = new QMenu(this);
        Menu->setObjectName(QStringLiteral("Menu"));
        ActRun = Menu->addAction(QStringLiteral("built-in"));
        ActRun->setObjectName(QStringLiteral("ActRun"));
        ActRun->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
        Frame1 = Add<ui::TFRMGridSess>(layout, "Frame1");
        Frame2 = Add<ui::TFRMGridSess>(layout, "Frame2");
    }
    // Creates the control with the window as parent, so the window owns and deletes it. It also
    // sets the object name that property-file entries are keyed by, and places the control in the
    // layout.
    template <typename W>
    W* Add(QVBoxLayout* layout, const char* name) {
        auto* w = new W(this);
        w->setObjectName(QString::fromLatin1(name));
        layout->addWidget(w);
        return w;
    }
    // Public, so the tests read and change the controls directly instead of searching by name.
    QPushButton* BtnOK;
    QLabel* Label1;
    QGroupBox* GroupBox1;
    QTabWidget* Tabs;
    QWidget* Page1;
    QMenu* Menu;
    QAction* ActRun;
    ui::TFRMGridSess* Frame1;
    ui::TFRMGridSess* Frame2;
};

namespace {

// The separator between the fields of a value line, used to assemble the test files' entries by
// hand.
const QString kSep = QString::fromUtf8("\xC2\xA6");

// A value line of seven fields from the given ones ("?" for the others).
std::string Value(std::initializer_list<std::pair<TPropType, const char*>> fields) {
    // One optional slot per property kind, indexed by the enum's value. Kinds not given stay
    // empty. For example, Value({{prtCaption, "&Go"}}) fills only the caption slot, and the rest
    // are written as "?".
    std::array<std::optional<std::string>, kPropTypeCount> all;
    for (const auto& [type, text] : fields)
        all[static_cast<std::size_t>(type)] = text;
    return BuildPropertyValue(all);
}

// Copies the repository's language folder, subfolders included, into the temporary home. Tests can
// then edit, replace or save files there without touching the sources.
void CopyLanguages(const TempHome& home) {
    const QString from = QStringLiteral(PELLMAR_SOURCE_DIR "/languages");
    const QString to = QString::fromStdString(home.File("languages"));
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // file.mid(from.size()) keeps the path below the source folder. For example,
        // "<source>/languages/en/Components.ini" contributes "/en/Components.ini", which is
        // appended to the home's "languages".
        const QString target = to + file.mid(from.size());
        // QFile::copy creates no folders, so each file's folder is made first.
        QDir().mkpath(QFileInfo(target).path());
        // QVERIFY inside this helper returns from the helper only, but the failure is still
        // recorded against the running test.
        QVERIFY(QFile::copy(file, target));
    }
}

// Position of a folder's language in the list read from the sources, or -1 when no entry has that
// short name. The copied list is the same file, so the index also holds for the temporary home.
int LanguageIndex(const std::string& folder) {
    const auto languages = ReadLanguageList(PELLMAR_SOURCE_DIR "/languages");
    for (std::size_t i = 0; i < languages.size(); ++i)
        if (languages[i].LangShort == folder)
            return static_cast<int>(i);
    return -1;
}

void ChooseLanguage(const TempHome& home, const std::string& folder) {
    // Selects the language by its index in the list, in the [Data] section the program reads at
    // start.
    home.Write("pellmar.ini", "[Data]\r\nLang=" + std::to_string(LanguageIndex(folder)) + "\r\n");
}

// The caption a language's property file gives a control of a window.
QString CaptionIn(const std::string& propertyFile, const std::string& window,
                  const std::string& control) {
    // Loads the whole file and looks the control up in the window's section. It yields an empty
    // string when there is no entry or the entry has no caption.
    TStringHolder file;
    file.LoadFile(propertyFile);
    const auto entry = WindowProperties(file, window).Lookup(control);
    return entry && entry->caption ? QString::fromStdString(*entry->caption) : QString();
}

// The program's window of a class.
template <typename W>
W* FindWindow() {
    // Returns the first registered form of the class, or nullptr when no form matches.
    for (ui::TFInh_SaveForm* window : ui::TFInh_SaveForm::All())
        if (auto* found = qobject_cast<W*>(window))
            return found;
    return nullptr;
}

// Every text a user reads in the program's windows, by window, control and kind.
using Texts = std::map<QString, QString>;

// Builds keys of the form "Class/control/kind". Examples are "TFSettings/title",
// "TFSettings/BtnOK/caption" and "TFSettings/CB1/0" for a drop-down's first item. Two runs can
// then be compared key by key.
Texts WindowTexts() {
    Texts texts;
    const TCompPropLoader loader;
    // The loader's answer for a kind a control does not carry. Such answers are left out rather
    // than stored as "?".
    const QString none = QStringLiteral("?");
    // Lists and drop-downs whose items are the user's data, the language
    // names or the locale's month names.
    const QStringList dataLists{"CBLng", "CBSessions", "CBYear", "CBMonth"};
    // Walks every registered form, hidden ones included, so texts of windows never opened in the
    // test are checked too.
    for (ui::TFInh_SaveForm* window : ui::TFInh_SaveForm::All()) {
        // Start-up's hidden instance of the editor's base is never shown.
        if (ui::ClassNameOf(window) == "TFInhFilterDlg")
            continue;
        const QString prefix = ui::ClassNameOf(window) + QLatin1Char('/');
        texts[prefix + "title"] = window->windowTitle();
        // Held in a std::function so the lambda can call itself for frames nested inside the
        // window.
        std::function<void(QObject*)> walk = [&](QObject* owner) {
            for (QObject* c : ui::OwnedComponents(owner)) {
                // The key repeats the window prefix for controls inside frames. Two frames of one
                // class still get separate keys because their object names differ.
                const QString key = prefix + c->objectName() + QLatin1Char('/');
                if (const QString caption = loader.GetPropertyText(c, TPropType::prtCaption);
                    caption != none)
                    texts[key + "caption"] = caption;
                if (const QString hint = loader.GetPropertyText(c, TPropType::prtHint);
                    hint != none)
                    texts[key + "hint"] = hint;
                // Only fixed item lists are compared. The listed names hold data or
                // locale-dependent items that no property file translates.
                if (auto* combo = qobject_cast<QComboBox*>(c);
                    combo && !dataLists.contains(c->objectName()))
                    for (int i = 0; i < combo->count(); ++i)
                        texts[key + QString::number(i)] = combo->itemText(i);
                // Only checkable items count, since those are the fixed option texts.
                if (auto* list = qobject_cast<QListWidget*>(c))
                    for (int i = 0; i < list->count(); ++i)
                        if (list->item(i)->flags() & Qt::ItemIsUserCheckable)
                            texts[key + QString::number(i)] = list->item(i)->text();
                // Hidden tabs are skipped because the user never reads them.
                if (auto* tabs = qobject_cast<QTabBar*>(c))
                    for (int i = 0; i < tabs->count(); ++i)
                        if (tabs->isTabVisible(i))
                            texts[key + QString::number(i)] = tabs->tabText(i);
                // Row 0 of the session grid holds the column titles.
                if (auto* grid = qobject_cast<ui::TFRMGridSess*>(c))
                    for (int col = 0; col < grid->ColumnCount(); ++col)
                        texts[key + QString::number(col)] = grid->Cell(0, col);
                // A column may have no header item, so a null item is skipped instead of read.
                if (auto* table = qobject_cast<QTableWidget*>(c))
                    for (int col = 0; col < table->columnCount(); ++col)
                        if (const auto* item = table->horizontalHeaderItem(col))
                            texts[key + QString::number(col)] = item->text();
                // Frames own their own controls, so the walk descends into them. Other controls'
                // children are not visited.
                if (ui::IsFrame(c))
                    walk(c);
            }
        };
        walk(window);
    }
    return texts;
}

// Texts that read the same in both languages.
bool AllowedInBoth(QString text) {
    // Removes the product name, the placeholder, the language names and then the '&' accelerators.
    // After that, every remaining word must be a listed one or begin with a digit. For example,
    // "&OK" becomes "OK" and is allowed, "10 Mb" is allowed, and "Version 2" is not.
    static const QStringList names{"Pellmar backup & restore", "x.x", "Magyar", "English"};
    for (const QString& name : names)
        text.remove(name);
    text.remove(QLatin1Char('&'));
    static const QSet<QString> words{"OK", "Kb", "Mb", "Gb", "Linux"};
    static const QRegularExpression word(QStringLiteral("\\w+"));
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString w = it.next().captured();
        if (!words.contains(w) && !w.front().isDigit())
            return false;
    }
    return true;
}

QStringList WordsOf(const QString& text) {
    // The apostrophe is part of a word, so "don't" stays one word. The '&' is removed first, so
    // "&Save" reads "save".
    static const QRegularExpression word(QStringLiteral("[\\w']+"));
    QStringList words;
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    for (auto it = word.globalMatch(plain); it.hasNext();)
        words << it.next().captured().toLower();
    return words;
}

bool LooksHungarian(const QString& text) {
    // A single accented letter is enough to call a text Hungarian.
    static const QString accented = QString::fromUtf8("áéíóöőúüűÁÉÍÓÖŐÚÜŰ");
    for (QChar c : text)
        if (accented.contains(c))
            return true;
    // Unaccented words, for texts written without accents. Matching is on whole lowercased words,
    // so "nem" does not match inside "nemesis".
    static const QSet<QString> words{
        "ablak",   "ablakok",    "folyamat", "folyamatok", "nyelv", "tartalmazza", "nem",
        "mindent", "nap",        "napja",    "kibont",     "lista", "tipp",        "tip",
        "vissza",  "keres",      "igen",     "hiba",       "hoz",   "alatt",       "egy",
        "az",      "ismeretlen", "neve",     "szint",      "gomb"};
    for (const QString& w : WordsOf(text))
        if (words.contains(w))
            return true;
    return false;
}

bool LooksEnglish(const QString& text) {
    // Common words from the program's English texts. One match anywhere in a text is enough, so a
    // Hungarian text holding one of these words is reported.
    static const QSet<QString> words{
        "the",     "and",      "show",     "window",    "windows",    "backup",      "backups",
        "restore", "settings", "about",    "exit",      "hide",       "hints",       "hint",
        "save",    "delete",   "cancel",   "file",      "files",      "folder",      "folders",
        "refresh", "close",    "search",   "year",      "month",      "day",         "days",
        "time",    "date",     "source",   "session",   "sessions",   "filter",      "size",
        "include", "exclude",  "caption",  "shortcut",  "help",       "image",       "apply",
        "changes", "list",     "unsorted", "visible",   "name",       "new",         "edit",
        "clone",   "run",      "stop",     "start",     "desktop",    "tray",        "system",
        "notify",  "when",     "fails",    "ask",       "question",   "of",          "to",
        "for",     "all",      "select",   "points",    "events",     "results",     "language",
        "choose",  "expand",   "collapse", "structure", "view",       "last",        "next",
        "every",   "hours",    "weeks",    "repeat",    "exceptions", "description", "destination",
        "value",   "set",      "current",  "active",    "property",   "editor",      "browser",
        "don't",   "on",       "in",       "with"};
    for (const QString& w : WordsOf(text))
        if (words.contains(w))
            return true;
    return false;
}

}  // namespace

class LocalisationTest : public QObject {
    Q_OBJECT
  private slots:
    // Checks that each property kind lands on the matching Qt property, and that a window section
    // wins over [Inherited]. It also checks that class-named entries reach both frames and that a
    // faulty entry is dropped whole.
    void loaderMapsEachPropertyKindOntoQt() {
        TempHome home;
        // A hint long enough to be wrapped. The part after "|" in the value is expected in the
        // status tip, not the tooltip.
        const std::string wrapped = "Tizenot betu. Aztan meg harminc betunyi szoveg jon ide";
        // Label1 gets an inherited caption and then a window entry whose tag "seven" is not a
        // number. The expected result keeps the inherited label, so the faulty entry is skipped
        // entirely. GroupBox1's value holds a second " = ", and only "Group" is expected as the
        // title.
        home.Write(
            "C.ini",
            "[Inherited]\r\n"
            "BtnOK = inherited" +
                kSep.toStdString() + "inherited hint" + kSep.toStdString() +
                "\r\n"
                "Label1 = inherited label" +
                kSep.toStdString() +
                "\r\n"
                "[TFProbe]\r\n"
                "TFProbe = Probe window" +
                kSep.toStdString() +
                "\r\n"
                "BtnOK = " +
                Value({{TPropType::prtCaption, "&Go"},
                       {TPropType::prtHint, (wrapped + "|long part").c_str()},
                       {TPropType::prtTag, "7"},
                       {TPropType::prtHelpContext, "12"}}) +
                "\r\n"
                "GroupBox1 = Group = cut" +
                kSep.toStdString() +
                "\r\n"
                "Page1 = Tab text" +
                kSep.toStdString() +
                "\r\n"
                "Menu = Menu title" +
                kSep.toStdString() +
                "\r\n"
                "ActRun = Run it" +
                kSep.toStdString() + "?" + kSep.toStdString() + "?" + kSep.toStdString() +
                "\r\n"
                "TFRMGridSess = ?" +
                kSep.toStdString() + "frame hint" + kSep.toStdString() +
                "\r\n"
                "SGridSess = ?" +
                kSep.toStdString() + "grid hint" + kSep.toStdString() +
                "\r\n"
                "Label1 = " +
                Value({{TPropType::prtCaption, "not applied"}, {TPropType::prtTag, "seven"}}) +
                "\r\n");
        // The window exists before the file is set, so TextsStep is what applies the texts. Its
        // result lists the entries it could not apply.
        TFProbe probe;
        ui::TFInh_SaveForm::SetPropertyFile(home.File("C.ini"));
        const QStringList problems = probe.TextsStep();
        // Clears the file again so windows created by later tests do not read this temporary one.
        ui::TFInh_SaveForm::SetPropertyFile({});

        QCOMPARE(probe.windowTitle(), QString("Probe window"));
        // The window's own section overrides the inherited entry.
        QCOMPARE(probe.BtnOK->text(), QString("&Go"));
        // The tooltip is the wrapped hint with CRLF turned into LF, and it must really contain a
        // line break.
        QCOMPARE(probe.BtnOK->toolTip(),
                 QString::fromStdString(WrapHintText(wrapped)).replace("\r\n", "\n"));
        QVERIFY(probe.BtnOK->toolTip().contains('\n'));
        QCOMPARE(probe.BtnOK->statusTip(), QString("long part"));
        // Tag and HelpContext become dynamic properties, converted from the entry's text to
        // numbers.
        QCOMPARE(probe.BtnOK->property("Tag").toInt(), 7);
        QCOMPARE(probe.BtnOK->property("HelpContext").toInt(), 12);
        QCOMPARE(probe.GroupBox1->title(), QString("Group"));
        QCOMPARE(probe.Tabs->tabText(0), QString("Tab text"));
        QCOMPARE(probe.Menu->title(), QString("Menu title"));
        QCOMPARE(probe.ActRun->text(), QString("Run it"));
        QVERIFY2(probe.ActRun->shortcut().isEmpty(), "a '?' shortcut clears it");
        for (ui::TFRMGridSess* frame : {probe.Frame1, probe.Frame2}) {
            // Keyed by the frame class and by the grid's own name, not by "Frame1" or "Frame2",
            // yet both frames get them.
            QCOMPARE(frame->toolTip(), QString("frame hint"));
            QCOMPARE(frame->View()->toolTip(), QString("grid hint"));
        }
        // The faulty entry is skipped as a whole and named; the others apply.
        QCOMPARE(probe.Label1->text(), QString("inherited label"));
        // Exactly one problem, naming both the control and the value that would not read.
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems[0].contains("Label1") && problems[0].contains("seven"));
    }

    void everyWindowSpeaksOneLanguage_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("English") << "en";
        QTest::newRow("Hungarian") << "hu";
    }

    // First records the texts with no language files at all, then starts again with the chosen
    // language. Every text the first run showed must still be present, and no text may look like
    // the other language.
    void everyWindowSpeaksOneLanguage() {
        QFETCH(QString, folder);
        Texts builtIn;
        {
            TempHome home;
            SteeredRunner runner;
            Program program(home, &runner);
            QVERIFY(program.started);
            builtIn = WindowTexts();
        }
        TempHome home;
        CopyLanguages(home);
        ChooseLanguage(home, folder.toStdString());
        SteeredRunner runner;
        // Counted before start. A run whose language files are found must add no notice.
        const int notices = ui::LanguageNoticeCount();
        Program program(home, &runner);
        QVERIFY(program.started);
        QCOMPARE(ui::LanguageNoticeCount(), notices);
        const Texts texts = WindowTexts();

        QStringList faults;
        // A key shown with text in the first run but missing or blank now means the language file
        // blanked or lost that text.
        for (const auto& [key, text] : builtIn) {
            const auto now = texts.find(key);
            if (!text.trimmed().isEmpty() &&
                (now == texts.end() || now->second.trimmed().isEmpty()))
                faults << key + ": empty";
        }
        for (const auto& [key, text] : texts) {
            // Blank texts and texts allowed in both languages cannot reveal a wrong language, so
            // they are skipped.
            if (text.trimmed().isEmpty() || AllowedInBoth(text))
                continue;
            const bool wrong = folder == "en" ? LooksHungarian(text) : LooksEnglish(text);
            if (wrong)
                faults << key + ": " + text;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        // The walk saw the windows' texts, not an empty program.
        QVERIFY(static_cast<qsizetype>(builtIn.size()) > ui::TFInh_SaveForm::All().size());
    }

    // Run from the build tree with no language files anywhere: every window
    // speaks the built-in English, whatever the locale, and one notice says
    // where the files were looked for. With the repository's files found
    // from the build tree (no link, no copy), the locale's language.
    void everyWindowSpeaksOneLanguageWhereverTheFilesAre_data() {
        // filesFound chooses between a languages folder that does not exist and the default
        // search. The third column says which language the texts must be in.
        QTest::addColumn<bool>("filesFound");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("english");
        QTest::newRow("no files, Hungarian locale") << false << "hu_HU.UTF-8" << true;
        QTest::newRow("build tree, English locale") << true << "en_US.UTF-8" << true;
        QTest::newRow("build tree, Hungarian locale") << true << "hu_HU.UTF-8" << false;
    }

    void everyWindowSpeaksOneLanguageWhereverTheFilesAre() {
        QFETCH(bool, filesFound);
        QFETCH(QString, locale);
        QFETCH(bool, english);
        TempHome home;
        const std::string nowhere = home.File("nowhere");
        // Empty optionals unset a variable. LC_ALL and LC_MESSAGES are removed because either
        // would take precedence over LANG in choosing the locale.
        ScopedEnv env{
            {"PELLMAR_LANGUAGES", filesFound ? std::nullopt : std::optional<std::string>(nowhere)},
            {"LANG", locale.toStdString()},
            {"LC_ALL", std::nullopt},
            {"LC_MESSAGES", std::nullopt}};
        SteeredRunner runner;
        const int notices = ui::LanguageNoticeCount();
        Program program(home, &runner);
        QVERIFY(program.started);
        // With the files found, the path must be the source folder itself, and no notice may
        // appear.
        if (filesFound) {
            QCOMPARE(QString::fromStdString(program.app->DM().Paths().languages),
                     QStringLiteral(PELLMAR_SOURCE_DIR "/languages"));
            QCOMPARE(ui::LanguageNoticeCount(), notices);
        } else {
            // Without files, exactly one notice appears, and it names the folder that was
            // searched.
            QCOMPARE(ui::LanguageNoticeCount(), notices + 1);
            QVERIFY2(ui::LastLanguageNotice().contains(QString::fromStdString(nowhere)),
                     qPrintable(ui::LastLanguageNotice()));
        }
        // The home must not have gained a languages folder, copied or linked.
        QVERIFY(!QFileInfo::exists(QString::fromStdString(home.File("languages"))));
        // The column titles come from the system texts, the captions from the
        // property file: both in the one language.
        QCOMPARE(program.app->Backup()->FRMGridSessSS->Cell(0, kColDescription),
                 english ? QString("Description") : QString("Leírás"));
        // SB02 is a status bar item. Its expected text is "Restore" in English and "Visszatöltés"
        // otherwise.
        QCOMPARE(program.app->MainFrm()->SB02->text(),
                 english ? QString("Restore") : QString("Visszatöltés"));
        QStringList faults;
        for (const auto& [key, text] : WindowTexts())
            if (!text.trimmed().isEmpty() && !AllowedInBoth(text) &&
                (english ? LooksHungarian(text) : LooksEnglish(text)))
                faults << key + ": " + text;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // Starts in Hungarian, then switches to English through the settings dialog, as a user would.
    // Both checked windows stay hidden throughout.
    void switchingLanguageChangesEveryWindowAtOnce() {
        TempHome home;
        CopyLanguages(home);
        ChooseLanguage(home, "hu");
        SteeredRunner runner;
        Program program(home, &runner);
        ui::TFSettings* s = program.app->Settings();
        ui::TFBackup* backup = program.app->Backup();
        ui::TFFilterDlgBCK* editor = program.app->SessionEditor();
        QVERIFY(!backup->isVisible() && !editor->isVisible());
        const std::string en = home.File("languages/en/Components.ini");
        const std::string hu = home.File("languages/hu/Components.ini");
        // Before the switch the editor shows the Hungarian caption. This proves the later
        // comparison starts from a different text.
        QCOMPARE(editor->Label6->text(), CaptionIn(hu, "TFFilterDlgBCK", "Label6"));

        // exec() blocks, so the choice and the OK click are queued to run once its event loop
        // starts. The dialog then closes itself and exec returns.
        QTimer::singleShot(0, s, [s] {
            s->CBLng->setCurrentIndex(LanguageIndex("en"));
            QTest::mouseClick(s->BtnOK, Qt::LeftButton);
        });
        s->exec();

        // Hidden windows, captions and hints alike.
        QCOMPARE(backup->windowTitle(), CaptionIn(en, "TFBackup", "TFBackup"));
        QCOMPARE(editor->Label6->text(), CaptionIn(en, "TFFilterDlgBCK", "Label6"));
        // The two files differ for this label, so an unchanged label cannot pass the check.
        QVERIFY(editor->Label6->text() != CaptionIn(hu, "TFFilterDlgBCK", "Label6"));
        QCOMPARE(program.app->MainFrm()->SB01->statusTip(), CaptionIn(en, "TFMainFrm", "SB01"));
        // The hint goes to the status tip only. The tooltip stays empty for this status bar item.
        QVERIFY2(program.app->MainFrm()->SB01->toolTip().isEmpty(), "status bar only");
        // The texts that come from the system texts follow at once.
        TStringHolder system;
        system.LoadFile(home.File("languages/en/System.ksh"));
        const auto titles = system.GetSection(system_sections::kSessionGridTitles);
        QVERIFY(!titles.empty());
        // Column 3 of the grid's title row matches field 3 of the first title line, split at "|".
        QCOMPARE(backup->FRMGridSessSS->Cell(0, 3).toStdString(), SplitField(titles[0], "|", 3));
        const auto days = system.GetSection(system_sections::kDayNames);
        // The weekly list's first item matches the first day name of the English system texts.
        QCOMPARE(editor->ChLBRepeatWeekly->item(0)->text().toStdString(), days.at(0));
        // The editor's field names in its messages speak the new language too.
        QCOMPARE(QString::fromStdString(editor->Model().Captions().Label6), editor->Label6->text());
    }

    // Builds a language "xx" by copying the English folder and changing three texts. It then
    // checks that the changed texts show and that the untouched ones fall back to the copied
    // English.
    void aThirdLanguageMadeFromTheEnglishFolderShowsItsTexts() {
        TempHome home;
        CopyLanguages(home);
        // A translator's copy of the English folder with three texts changed.
        const QString en = QString::fromStdString(home.File("languages/en"));
        const QString xx = QString::fromStdString(home.File("languages/xx"));
        QDirIterator it(en, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QDir().mkpath(QFileInfo(xx + file.mid(en.size())).path());
            QVERIFY(QFile::copy(file, xx + file.mid(en.size())));
        }
        // Replaces only the first occurrence. The test fails, naming the missing text, when the
        // English file no longer contains it.
        auto change = [&home](const std::string& file, const std::string& from,
                              const std::string& to) {
            std::string text = home.Read(file);
            const auto at = text.find(from);
            QVERIFY2(at != std::string::npos, from.c_str());
            home.Write(file, text.replace(at, from.size(), to));
        };
        change("languages/xx/Components.ini", "Label1 = Language:", "Label1 = Lingvo:");
        // Changes both the caption and the hint of SB01, which the test later finds as text and
        // status tip.
        change("languages/xx/Components.ini", "SB01 = Backup" + kSep.toStdString() + "Backup",
               "SB01 = Sekurkopio" + kSep.toStdString() + "Fari sekurkopion");
        change("languages/xx/System.ksh", "|Description|", "|Priskribo|");
        // The new entry is appended after the existing ones, so it is the last in the list.
        home.Write("languages/Lang.ini",
                   home.Read("languages/Lang.ini") +
                       "\r\n[Esperanto]\r\nLangShort=xx\r\nResFile=Messages.lng\r\n");
        // The last index selects the appended language. For example, with three entries after
        // appending, Lang=2.
        home.Write("pellmar.ini",
                   "[Data]\r\nLang=" +
                       std::to_string(ReadLanguageList(home.File("languages")).size() - 1) +
                       "\r\n");

        SteeredRunner runner;
        Program program(home, &runner);
        QCOMPARE(program.app->Settings()->Label1->text(), QString("Lingvo:"));
        QCOMPARE(program.app->MainFrm()->SB01->text(), QString("Sekurkopio"));
        QCOMPARE(program.app->MainFrm()->SB01->statusTip(), QString("Fari sekurkopion"));
        QCOMPARE(program.app->Backup()->FRMGridSessSS->Cell(0, 3), QString("Priskribo"));
        // The rest is the English it was copied from.
        QCOMPARE(program.app->Settings()->BtnCancel->text(),
                 CaptionIn(home.File("languages/en/Components.ini"), "TFSettings", "BtnCancel"));
    }

    void toolsEditApplyAndSaveAWindowsTexts() {
        TempHome home;
        CopyLanguages(home);
        ChooseLanguage(home, "en");
        const std::string file = home.File("languages/en/Components.ini");
        {
            // An inherited entry the save must leave alone.
            TStringHolder holder;
            holder.LoadFile(file);
            holder.Strings.insert(holder.Strings.begin(),
                                  {"[Inherited]", "Unused = x" + kSep.toStdString()});
            holder.SaveFile(file);
        }
        SteeredRunner runner;
        Program program(home, &runner);
        ui::TFSettings* settings = program.app->Settings();
        auto* browser = FindWindow<ui::TFToolWndbrowser>();
        auto* editor = FindWindow<ui::TFToolPropEditor>();
        QVERIFY(browser && editor);

        // No target: nothing happens, nothing is written.
        const std::string before = home.Read("languages/en/Components.ini");
        // Runs before any window is targeted, so the file must stay byte for byte the same.
        editor->ApplySave();
        QCOMPARE(home.Read("languages/en/Components.ini"), before);

        // Refreshes the browser, then finds the settings window's row among its records and
        // targets it.
        browser->Refresh();
        int row = -1;
        for (std::size_t i = 0; i < browser->Records().size(); ++i)
            if (browser->Records()[i].window == settings)
                row = static_cast<int>(i);
        QVERIFY(row >= 0);
        browser->SelectRow(row);
        QCOMPARE(editor->Target(), settings);
        editor->Refresh();

        // Column 1 holds the control's name, column 2 the new text and column 3 the current text.
        QTableWidget* captions = editor->StrGridPropCaption;
        auto rowOf = [](QTableWidget* grid, const QString& name) {
            for (int r = 0; r < grid->rowCount(); ++r)
                if (grid->item(r, 1)->text() == name)
                    return r;
            return -1;
        };
        const int hintRow = rowOf(captions, "ChBHint");
        QVERIFY(hintRow >= 0);
        // ChBHint has a caption, so it has a row in the caption grid. It has no hint, so it is
        // absent from the hint grid.
        QCOMPARE(captions->item(hintRow, 3)->text(), settings->ChBHint->text());
        // A control without a hint is not in the hint grid; one with a hint is.
        QCOMPARE(rowOf(editor->StrGridPropHint, "ChBHint"), -1);
        QVERIFY(rowOf(editor->StrGridPropHint, "ChBServStartW") >= 0);

        // Only the new-text column takes typing.
        captions->item(hintRow, 3)->setText("typed over");
        QCOMPARE(captions->item(hintRow, 3)->text(), settings->ChBHint->text());
        captions->item(hintRow, 2)->setText("Show tooltips");
        // What was typed survives the editor becoming active again.
        editor->Refresh();
        QCOMPARE(captions->item(rowOf(captions, "ChBHint"), 2)->text(), QString("Show tooltips"));
        // The hint memo sets the new hint of the current row.
        const int tipRow = rowOf(editor->StrGridPropHint, "ChBServStartW");
        // Page 1 shows the hint grid. The memo's text goes to the row and column made current
        // here.
        editor->PCPropEdit->setCurrentIndex(1);
        editor->StrGridPropHint->setCurrentCell(tipRow, 2);
        editor->MmHintVal->setPlainText("Starts with the desktop.");
        editor->BtnSetHintVal->click();

        // Applies to the window without writing. The file still equals the copy read before any
        // change.
        editor->Act_TBIApplyChan->trigger();
        QCOMPARE(settings->ChBHint->text(), QString("Show tooltips"));
        QCOMPARE(settings->ChBServStartW->statusTip(), QString("Starts with the desktop."));
        QCOMPARE(home.Read("languages/en/Components.ini"), before);  // applied, not saved

        // Applies and writes. The window's section is replaced, and [Inherited] and every other
        // window's section stay as they were.
        editor->Act_TBIApplySave->trigger();
        TStringHolder saved;
        saved.LoadFile(file);
        const auto section = saved.GetSection("TFSettings");
        QCOMPARE(CaptionIn(file, "TFSettings", "ChBHint"), QString("Show tooltips"));
        QCOMPARE(saved.GetSection("Inherited"),
                 std::vector<std::string>{"Unused = x" + kSep.toStdString()});
        // Every other window's section is as it was.
        TStringHolder old;
        old.LoadText(before);
        QCOMPARE(saved.GetSection("TFBackup"), old.GetSection("TFBackup"));

        // Saving again gives the same section; so does a fresh start reading it.
        editor->ApplySave();
        TStringHolder again;
        again.LoadFile(file);
        QCOMPARE(again.GetSection("TFSettings"), section);
        // The text is changed by hand first, so the reapply from the file can be seen to restore
        // the saved caption and hint.
        settings->ChBHint->setText("something else");
        ui::ApplyPropertyFileToAll(file);
        QCOMPARE(settings->ChBHint->text(), QString("Show tooltips"));
        QCOMPARE(settings->ChBServStartW->statusTip(), QString("Starts with the desktop."));
    }

    // A tag that is not a number must not stop the other changes. Entries before and after it
    // still apply, and the typed text stays in place for correcting.
    void propertyEditorKeepsATextThatDoesNotRead() {
        TFProbe probe;
        probe.BtnOK->setProperty("Tag", 3);
        ui::TFToolPropEditor editor;
        // The editor targets the probe directly, with no program started.
        editor.target = [&probe] { return &probe; };
        editor.Refresh();
        auto typeInto = [](QTableWidget* grid, const QString& name, const QString& text) {
            for (int r = 0; r < grid->rowCount(); ++r)
                if (grid->item(r, 1)->text() == name) {
                    grid->item(r, 2)->setText(text);
                    return r;
                }
            return -1;
        };
        const int tagRow = typeInto(editor.StrGridPropTag, "BtnOK", "abc");
        QVERIFY(tagRow >= 0);
        QVERIFY(typeInto(editor.StrGridPropCaption, "Label1", "Applied anyway") >= 0);
        QVERIFY(typeInto(editor.StrGridPropCaption, "BtnOK", "After the fault") >= 0);
        // The answer is set beforehand so the message box does not wait for a user. Exactly one
        // box must appear, naming the bad value.
        const int shown = ui::MessageBox::ShownCount();
        ui::MessageBox::SetNextAnswer(QMessageBox::Ok);
        editor.ApplyChanges();

        QCOMPARE(ui::MessageBox::ShownCount(), shown + 1);
        QVERIFY(ui::MessageBox::LastText().contains("abc"));
        // The tag keeps its earlier value 3 instead of becoming 0 or being cleared.
        QCOMPARE(probe.BtnOK->property("Tag").toInt(), 3);
        QCOMPARE(probe.Label1->text(), QString("Applied anyway"));
        QCOMPARE(probe.BtnOK->text(), QString("After the fault"));
        // The text to correct is still there.
        QCOMPARE(editor.StrGridPropTag->item(tagRow, 2)->text(), QString("abc"));
    }

    void propertyEditorTakesAShortcutFromTheKeyEntry() {
        TFProbe probe;
        ui::TFToolPropEditor editor;
        editor.target = [&probe] { return &probe; };
        editor.Refresh();
        // Page 2 shows the shortcut grid.
        editor.PCPropEdit->setCurrentIndex(2);
        QTableWidget* keys = editor.StrGridPropHotKey;
        int row = -1;
        for (int r = 0; r < keys->rowCount(); ++r)
            if (keys->item(r, 1)->text() == "ActRun")
                row = r;
        QVERIFY(row >= 0);
        // The current shortcut goes to the key entry, the entry's key to the new text.
        keys->setCurrentCell(row, 3);
        QCOMPARE(editor.HotKey_SetVal->keySequence(), QKeySequence(QStringLiteral("Ctrl+R")));
        editor.HotKey_SetVal->setKeySequence(QKeySequence(QStringLiteral("Ctrl+T")));
        // The set button writes only when the current column is the new-text one. From column 3
        // nothing is written.
        editor.BtnSetHKVal->click();
        QCOMPARE(keys->item(row, 2)->text(), QString());  // only into the new-text column
        keys->setCurrentCell(row, 2);
        editor.HotKey_SetVal->setKeySequence(QKeySequence(QStringLiteral("Ctrl+T")));
        editor.BtnSetHKVal->click();
        QCOMPARE(keys->item(row, 2)->text(), QString("Ctrl+T"));
        editor.ApplyChanges();
        // The applied text "Ctrl+T" is parsed back into the action's shortcut.
        QCOMPARE(probe.ActRun->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    }

    void windowBrowserListsOrdersAndTargetsTheWindows() {
        TempHome home;
        SteeredRunner runner;
        Program program(home, &runner);
        ui::TFToolWndbrowser browser;
        // Held in a unique_ptr so it can be destroyed partway through the test. It is shown so
        // that at least one window is visible.
        auto probe = std::make_unique<TFProbe>();
        probe->show();
        browser.Refresh();
        const auto& records = browser.Records();
        // One record per registered form, and one grid row per record.
        QCOMPARE(records.size(), static_cast<std::size_t>(ui::TFInh_SaveForm::All().size()));
        QCOMPARE(browser.StrGridWnd->rowCount(), static_cast<int>(records.size()));
        for (std::size_t i = 0; i < records.size(); ++i) {
            QCOMPARE(records[i].caption, records[i].window->windowTitle());
            // Column 1 carries each window's visibility as "1" or "0" in its user data.
            QCOMPARE(
                browser.StrGridWnd->item(static_cast<int>(i), 1)->data(Qt::UserRole).toString(),
                QString(records[i].visible ? "1" : "0"));
        }

        // The visibility sort puts visible windows first, ordered by caption among themselves. The
        // loop checks both.
        browser.Act_TBIVisible->trigger();
        bool hiddenSeen = false;
        QString lastVisible;
        for (const auto& r : browser.Records()) {
            QVERIFY2(!(r.visible && hiddenSeen), "visible windows come first");
            hiddenSeen = hiddenSeen || !r.visible;
            if (r.visible) {
                QVERIFY(lastVisible <= r.caption);
                lastVisible = r.caption;
            }
        }
        // A visible and a hidden window must both be present, or the ordering check proves
        // nothing.
        QVERIFY(hiddenSeen && !lastVisible.isEmpty());
        // The name sort orders every record by caption. Its action and the visibility action are
        // never checked together.
        browser.Act_TBIWndName->trigger();
        for (std::size_t i = 1; i < browser.Records().size(); ++i)
            QVERIFY(browser.Records()[i - 1].caption <= browser.Records()[i].caption);
        QVERIFY(browser.Act_TBIWndName->isChecked() && !browser.Act_TBIVisible->isChecked());

        // A row whose window is gone leaves the target as it was.
        int probeRow = -1, settingsRow = -1;
        for (std::size_t i = 0; i < browser.Records().size(); ++i) {
            if (browser.Records()[i].window == probe.get())
                probeRow = static_cast<int>(i);
            if (browser.Records()[i].window == program.app->Settings())
                settingsRow = static_cast<int>(i);
        }
        browser.SelectRow(settingsRow);
        QCOMPARE(browser.Target(), program.app->Settings());
        // The probe's record still refers to a window that no longer exists. Selecting its row
        // must keep the earlier target.
        probe.reset();
        browser.SelectRow(probeRow);
        QCOMPARE(browser.Target(), program.app->Settings());
    }

    void missingOrFaultyPropertyFileKeepsTheBuiltInTexts_data() {
        QTest::addColumn<QString>("content");  // "-" for no file
        QTest::addColumn<bool>("someApply");
        QTest::newRow("missing") << "-" << false;
        // Label1's value has "x" in a field that must be a number. BtnOK's entry is correct and
        // must still apply.
        QTest::newRow("faulty number")
            << QString("[TFSettings]\r\nLabel1 = Tongue" + kSep + "?" + kSep + "?" + kSep + "?" +
                       kSep + "x" + kSep + "\r\nBtnOK = Fine" + kSep + "\r\n")
            << true;
        QTest::newRow("not a property file")
            << QString("\xef\xbb\xbfjust words\r\n[TFSettings\r\n= =\r\n") << false;
    }

    // Starts in English, then replaces the English property file with nothing, a faulty file or a
    // non-property file, and reapplies it. Texts the file cannot give must return to the built-in
    // ones.
    void missingOrFaultyPropertyFileKeepsTheBuiltInTexts() {
        QFETCH(QString, content);
        QFETCH(bool, someApply);
        TempHome home;
        CopyLanguages(home);
        ChooseLanguage(home, "en");
        SteeredRunner runner;
        Program program(home, &runner);
        ui::TFSettings* s = program.app->Settings();
        // The English caption from the file, which the built-in caption must differ from for the
        // check to mean anything.
        const QString english = s->Label1->text();
        std::map<QString, QString> builtIn;
        {
            // A settings window built here supplies the texts the test takes as built-in. It is
            // destroyed at the end of the block.
            ui::TFSettings fresh(program.app->DM());
            for (auto* w : fresh.findChildren<QAbstractButton*>())
                builtIn[w->objectName()] = w->text();
            builtIn["Label1"] = fresh.Label1->text();
        }

        const std::string file = home.File("languages/en/Components.ini");
        // The original file is always removed. The missing case stops here, and the other cases
        // write their content in its place.
        QVERIFY(QFile::remove(QString::fromStdString(file)));
        if (content != "-")
            home.Write("languages/en/Components.ini", content.toStdString());
        const int notices = ui::LanguageNoticeCount();
        // Returns the notice's text. Exactly one notice must be counted, and it must name the
        // file.
        const QString notice = ui::ApplyPropertyFileToAll(file);

        // One notice naming the file.
        QCOMPARE(ui::LanguageNoticeCount(), notices + 1);
        QVERIFY2(notice.contains(QString::fromStdString(file)), qPrintable(notice));
        // The faulty entry and what the file lacks show the built-in texts,
        // not the previous language's, and none is blank.
        QCOMPARE(s->Label1->text(), builtIn["Label1"]);
        QVERIFY(s->Label1->text() != english);
        // Buttons the fresh window did not have are skipped. Every other button shows its built-in
        // text, except BtnOK in the faulty-number case, which shows "Fine".
        for (auto* w : s->findChildren<QAbstractButton*>()) {
            if (!builtIn.count(w->objectName()))
                continue;
            const QString expected =
                someApply && w == s->BtnOK ? QString("Fine") : builtIn[w->objectName()];
            QCOMPARE(w->text(), expected);
        }
        // Only the faulty-number file has an entry to name. The notice must then mention Label1.
        if (someApply)
            QVERIFY(notice.contains("Label1"));
    }
};

PELLMAR_UI_TEST(LocalisationTest)
#include "localisation_test.moc"
