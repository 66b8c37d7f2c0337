#pragma once
// What the two translation tools share: the window's colours, the menu bar
// TBarMenu whose first menu (TBSubOperation) holds the refresh and close
// actions, and the system texts their grid titles come from.

#include <QString>

#include "ui/widgets/base_windows.h"

class QAction;
class QMenu;
class QMenuBar;
class QVBoxLayout;

namespace pellmar {
class TStringHolder;
}

namespace pellmar::ui {

class TFToolWindow : public TFInh_SaveForm {
    Q_OBJECT
  public:
    QMenuBar* TBarMenu;
    QAction* Act_TBIRefresh;
    QAction* Act_TBIClose;  // closes the window

  protected:
    // `name` is the window's object name (its class name), `refresh` the
    // caption of its refresh action; `margin` surrounds the window's content.
    TFToolWindow(const char* name, const QString& title, const QString& refresh,
                 const pellmar::TStringHolder* systemTexts, int margin, QWidget* parent);

    // The content below the menu bar.
    QVBoxLayout* Content() const { return content_; }
    QMenu* OperationMenu() const { return operation_; }
    QMenu* AddMenu(const char* name, const QString& title);
    // An action of a menu, named as the language files know it.
    static QAction* AddMenuAction(QMenu* menu, const char* name, const QString& text);

    const pellmar::TStringHolder* systemTexts_;

  private:
    QVBoxLayout* content_;
    QMenu* operation_;
};

}  // namespace pellmar::ui
