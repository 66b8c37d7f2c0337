/*
 * Builds the frame both translation tools share: window colours, a menu bar over a vertical
 * content layout, and the Operation menu with its refresh action.
 */
#include "ui/translation/tool_window.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "ui/widgets/theme.h"

namespace pellmar::ui {

TFToolWindow::TFToolWindow(const char* name, const QString& title, const QString& refresh,
                           const TStringHolder* systemTexts, int margin, QWidget* parent)
    : TFInh_SaveForm(parent), systemTexts_(systemTexts), content_(new QVBoxLayout(this)) {
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(title);
    theme::ApplyWindowColours(*this);
    // There is no top margin, so the content sits right under the menu bar.
    content_->setContentsMargins(margin, 0, margin, margin);
    TBarMenu = new QMenuBar(this);
    TBarMenu->setObjectName(QStringLiteral("TBarMenu"));
    content_->setMenuBar(TBarMenu);
    operation_ = AddMenu("TBSubOperation", QStringLiteral("Művelet"));
    Act_TBIRefresh = AddMenuAction(operation_, "Act_TBIRefresh", refresh);
    // The close action is created but not added to any menu; each tool adds it after its own
    // actions.
    Act_TBIClose = new QAction(QStringLiteral("Bezár"), operation_);
    Act_TBIClose->setObjectName(QStringLiteral("Act_TBIClose"));
    connect(Act_TBIClose, &QAction::triggered, this, &QWidget::close);
}

QMenu* TFToolWindow::AddMenu(const char* name, const QString& title) {
    QMenu* menu = TBarMenu->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

QAction* TFToolWindow::AddMenuAction(QMenu* menu, const char* name, const QString& text) {
    auto* action = new QAction(text, menu);
    action->setObjectName(QString::fromLatin1(name));
    menu->addAction(action);
    return action;
}

}  // namespace pellmar::ui
