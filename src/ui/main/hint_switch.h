#pragma once
// The "Show hints" setting for every window at once: while hints are off,
// pop-up hints (tool tips) are swallowed application-wide; the status-bar
// hints stay, as the main window's buttons rely on them. Icon buttons show
// their short tip with its shortcut either way (ui/widgets/icon_tip.h).

#include <QObject>

namespace pellmar::ui {

class HintSwitch : public QObject {
    Q_OBJECT
  public:
    static HintSwitch& Instance();
    void SetHintsShown(bool shown);
    bool HintsShown() const { return shown_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    HintSwitch();
    bool shown_ = false;
    bool installed_ = false;
};

}  // namespace pellmar::ui
