#pragma once
// The property editor of the translation tools: for the window browser's
// target window, one property of each control per tab (caption, hint,
// shortcut, help context, tag, image index, origin); new texts typed into
// the grids apply to the live window and are saved into the window's
// section of the language's property file.

#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>

#include "i18n/property_file.h"
#include "ui/translation/prop_loader.h"
#include "ui/translation/tool_window.h"

class QKeySequenceEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace pellmar::ui {

class TFToolPropEditor : public TFToolWindow {
    Q_OBJECT
  public:
    // The property kind of each tab, in tab order.
    static constexpr std::array<pellmar::TPropType, 7> kTabTypes{
        pellmar::TPropType::prtCaption,    pellmar::TPropType::prtHint,
        pellmar::TPropType::prtHotKey,     pellmar::TPropType::prtHelpContext,
        pellmar::TPropType::prtTag,        pellmar::TPropType::prtImageIndex,
        pellmar::TPropType::prtFieldOrigin};

    explicit TFToolPropEditor(const pellmar::TStringHolder* systemTexts = nullptr,
                              QWidget* parent = nullptr);

    QAction* Act_TBIApplyChan;
    QAction* Act_TBIApplySave;
    QTabWidget* PCPropEdit;
    QTableWidget* StrGridPropCaption;
    QTableWidget* StrGridPropHint;
    QTableWidget* StrGridPropHotKey;
    QTableWidget* StrGridPropHlpCon;
    QTableWidget* StrGridPropTag;
    QTableWidget* StrGridPropImgIndex;
    QTableWidget* StrGridPropFldOrigin;
    QPlainTextEdit* MmHintVal;
    QPushButton* BtnSetHintVal;
    QKeySequenceEdit* HotKey_SetVal;
    QPushButton* BtnSetHKVal;

    TCompPropLoader CompPropLoader;

    // The window whose texts are edited; by default the window browser's.
    std::function<QWidget*()> target;
    QWidget* Target() const;

    // Reads the target's properties into the grids. Typed new texts stay
    // while the target is the same window.
    void Refresh();
    // The typed new texts onto the live target window.
    void ApplyChanges();
    // ApplyChanges, then the target's section of the property file written
    // anew from the window. An error is shown and the file keeps what it had.
    void ApplySave();

    // The grid of a property kind.
    QTableWidget* GridOf(pellmar::TPropType type) const;

    static QStringList Titles(const pellmar::TStringHolder* systemTexts);

  protected:
    void ApplyTexts() override;
    bool event(QEvent* event) override;

  private:
    QStringList Exclusions() const;
    void FillGrid(QTableWidget* grid, pellmar::TPropType type, QWidget* window);
    void CopyToEditors(QTableWidget* grid, int row, int col);

    std::array<QTableWidget*, 7> grids_{};
    QPointer<QWidget> shownTarget_;
    bool filling_ = false;
};

}  // namespace pellmar::ui
