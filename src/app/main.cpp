// pellmar: the desktop program.
#include <QApplication>
#include <QSessionManager>
#include <cstdio>

#include "common/app_paths.h"
#include "common/errors.h"
#include "ui/main/main_frm.h"
#include "ui/program/single_instance.h"
#include "ui/program/startup.h"
#include "ui/program/termination_signals.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/theme.h"

using namespace pellmar::ui;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellmar backup & restore"));
    QApplication::setApplicationVersion(QStringLiteral(PELLMAR_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("io.github.pellmar.Pellmar"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pellmar.svg")));
    // Hidden windows are the normal state of a tray program: only the close
    // query ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    theme::Apply(app);

    pellmar::AppPaths paths;
    try {
        paths = pellmar::ResolveProgramPaths(std::nullopt);
    } catch (const pellmar::Error& e) {
        MessageBox::ShowError(nullptr, QString::fromStdString(e.what()));
        return 1;
    }
    SingleInstance instance(QString::fromStdString(paths.home));
    if (!instance.Claim()) {
        std::fprintf(stderr,
                     "pellmar is already running for %s: its window was brought to the front\n",
                     paths.home.c_str());
        return 0;
    }
    TerminationSignals terminations;
    // A signal during start-up ends the program as soon as it has started.
    bool terminationPending = false;
    QObject::connect(&terminations, &TerminationSignals::terminationRequested, &app,
                     [&terminationPending](int) { terminationPending = true; });

    Application program;
    try {
        if (!program.Start())
            return 1;
    } catch (const std::exception& e) {
        MessageBox::ShowError(nullptr, QString::fromUtf8(e.what()));
        return 1;
    }
    TFMainFrm* main = program.MainFrm();
    QObject::disconnect(&terminations, nullptr, &app, nullptr);
    // exit, not quit: quit would first offer every window a close, which
    // the main window's close query answers by hiding to the tray.
    QObject::connect(
        main, &TFMainFrm::programEnding, &app, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::showRequested, main,
                     [main] { main->ShowWindow1->trigger(); });
    QObject::connect(&terminations, &TerminationSignals::terminationRequested, main,
                     [main](int) { main->EndSession(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, main,
                     [main](QSessionManager&) { main->EndSession(); });
    if (terminationPending)
        main->EndSession();
    return QApplication::exec();
}
