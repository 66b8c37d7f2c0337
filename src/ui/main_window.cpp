/*
 * Sets the main window's object name, title and starting 640 by 420 size.
 */
#include "ui/main_window.h"

namespace pellmar::ui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("TFMainFrm");
    setWindowTitle(QStringLiteral("Pellmar backup & restore"));
    resize(640, 420);
}

}  // namespace pellmar::ui
