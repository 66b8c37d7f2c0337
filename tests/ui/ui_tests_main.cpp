// Runs the registered window tests on the offscreen platform:
//   ui_tests                      every class, in registration order
//   ui_tests Class [qtest args]   one class (CTest runs each so)
//   ui_tests A,B,C [qtest args]   these classes, in this order
// Each class starts from the process as a fresh start finds it, whatever
// the classes before it did, so the whole binary gives the verdict CTest
// gives class by class.

#include <QApplication>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/messages.h"
#include "ui/main/hint_switch.h"
#include "ui/restore/restore_filter_dlg.h"
#include "ui/widgets/base_windows.h"
#include "ui/widgets/message_box.h"
#include "ui_test_registry.h"

namespace pellmar::uitest {
std::vector<Registered>& Registry() {
    static std::vector<Registered> all;
    return all;
}

namespace {

// What a class may change for the whole process: the language's texts and
// property file, the hints, the dialogs' preset answers, notices left open.
void FreshProcessState() {
    ResetTexts();
    ui::TFInh_SaveForm::SetPropertyFile({});
    ui::HintSwitch::Instance().SetHintsShown(false);
    ui::MessageBox::SetNextAnswer(QMessageBox::NoButton);
    ui::TFFilterDlgRES1::SetNextAnswer(nullptr);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A temporary folder of this run's own, made the process's (and its
// children's) temporary folder: what is left in it at the end was left
// by these tests, whatever other test processes run beside them.
std::string MakeRunTempFolder() {
    // Qt's runtime folder, when the session gives none, stays where Qt
    // puts it (below the system's temporary folder).
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR",
                QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toUtf8());
    static std::string folder =
        (std::filesystem::temp_directory_path() / "ui_tests-run-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return {};
    qputenv("TMPDIR", QByteArray::fromStdString(folder));
    // Also gone when QTest ends the process early (-functions, -help).
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return folder;
}

// What the tests left in the run's temporary folder (each a failure), then
// the folder removed by the bytes of its names.
int LeftBehind(const std::string& folder) {
    if (folder.empty())
        return 0;
    int left = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::fprintf(stderr, "FAIL!  : left behind in the temporary folder: %s\n",
                     entry.path().filename().c_str());
        ++left;
    }
    std::filesystem::remove_all(folder, ec);
    return left;
}

}  // namespace
}  // namespace pellmar::uitest

int main(int argc, char** argv) {
    using namespace pellmar::uitest;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString named =
        argc > 1 && argv[1][0] != '-' ? QString::fromLocal8Bit(argv[1]) : QString();
    // QTest reads the remaining arguments (-v2, function names).
    QStringList rest;
    rest << QString::fromLocal8Bit(argv[0]);
    for (int i = named.isEmpty() ? 1 : 2; i < argc; ++i)
        rest << QString::fromLocal8Bit(argv[i]);

    std::vector<const Registered*> chosen;
    if (named.isEmpty()) {
        for (const auto& entry : Registry())
            chosen.push_back(&entry);
    } else {
        for (const QString& name : named.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const Registered* found = nullptr;
            for (const auto& entry : Registry())
                if (name == QString::fromStdString(entry.name))
                    found = &entry;
            if (!found) {
                std::fprintf(stderr, "no test class named %s\n", qPrintable(name));
                return 2;
            }
            chosen.push_back(found);
        }
    }
    const std::string temp = MakeRunTempFolder();
    int failed = 0;
    for (const Registered* entry : chosen) {
        FreshProcessState();
        auto test = entry->make();
        failed += QTest::qExec(test.get(), rest);
    }
    // The tests leave nothing behind in the temporary folder.
    failed += LeftBehind(temp);
    return failed == 0 ? 0 : 1;
}
