#pragma once
// The about box: the program's name, its version from the build and a
// one-line description.

#include "ui/widgets/base_windows.h"

class QLabel;
class QPushButton;

namespace pellmar::ui {

class TFAlt_Intro : public TFInh_SaveForm {
    Q_OBJECT
  public:
    explicit TFAlt_Intro(QWidget* parent = nullptr);

    QLabel* Label8;  // the version line
    QPushButton* BtnOK;

    // The product name and version the build carries.
    static QString ProductName();
    static QString FileVersion();

  protected:
    void ApplyTexts() override;
};

}  // namespace pellmar::ui
