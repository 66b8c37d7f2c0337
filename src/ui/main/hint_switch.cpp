#include "ui/main/hint_switch.h"

#include <QApplication>
#include <QEvent>
#include <QToolTip>

namespace pellmar::ui {

HintSwitch::HintSwitch() = default;

HintSwitch& HintSwitch::Instance() {
    static HintSwitch instance;
    return instance;
}

void HintSwitch::SetHintsShown(bool shown) {
    if (!installed_ && qApp) {
        qApp->installEventFilter(this);
        installed_ = true;
    }
    shown_ = shown;
    if (!shown)
        QToolTip::hideText();
}

bool HintSwitch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && !shown_)
        return true;
    return QObject::eventFilter(watched, event);
}

}  // namespace pellmar::ui
