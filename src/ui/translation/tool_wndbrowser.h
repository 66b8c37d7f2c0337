#pragma once
// The window browser of the translation tools: lists the program's windows
// (active, visible, caption, active control) and makes the window of the
// chosen row the target of the property editor.

#include <QPointer>
#include <QString>
#include <vector>

#include "ui/translation/tool_window.h"

class QTableWidget;

namespace pellmar::ui {

class TFToolWndbrowser : public TFToolWindow {
    Q_OBJECT
  public:
    explicit TFToolWndbrowser(const pellmar::TStringHolder* systemTexts = nullptr,
                              QWidget* parent = nullptr);

    enum class Order { Unsorted, Visible, WindowName, ControlName };

    struct WindowRecord {
        QPointer<QWidget> window;
        bool active = false;
        bool visible = false;
        QString caption;
        QString className;
        QString activeControl;  // "nil" when none
    };

    QAction* Act_TBIUnSorted;
    QAction* Act_TBIVisible;
    QAction* Act_TBIWndName;
    QAction* Act_TBICtrlName;
    QTableWidget* StrGridWnd;

    // Refills the list from the program's windows, in the chosen order.
    void Refresh();
    void SetOrder(Order order);
    const std::vector<WindowRecord>& Records() const { return records_; }
    // Selects a data row (0 = the first window); its window becomes the target.
    void SelectRow(int row);
    // The window of the last selected row while it exists.
    QWidget* Target() const { return target_; }

    // The grid titles of the language (else the built-in ones).
    static QStringList Titles(const pellmar::TStringHolder* systemTexts);

  signals:
    void targetChanged(QWidget* target);

  protected:
    void ApplyTexts() override;

  private:
    void ShowRecords();

    std::vector<WindowRecord> records_;
    QPointer<QWidget> target_;
    Order order_ = Order::Unsorted;
    bool filling_ = false;
};

}  // namespace pellmar::ui
