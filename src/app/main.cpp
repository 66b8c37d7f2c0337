#include <QApplication>

#include "common/app_paths.h"
#include "common/errors.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellmar backup & restore"));
    try {
        pellmar::EnsureAppFolders(
            pellmar::ResolveAppPaths(std::nullopt, pellmar::ExecutablePath()));
    } catch (const pellmar::Error&) {
        // Folders that cannot be created are reported by the first operation that needs them.
    }
    pellmar::ui::MainWindow window;
    window.show();
    return QApplication::exec();
}
