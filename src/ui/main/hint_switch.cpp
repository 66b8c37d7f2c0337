/*
 * A single process-wide event filter that swallows tool-tip events while hints are off. Widgets
 * for which IconTip returns a text always get that tip. The first SetHintsShown call made while a
 * QApplication exists installs the filter on the application. If qApp is still null, the filter is
 * installed on a later call. Before that, no tool tip is filtered.
 */
#include "ui/main/hint_switch.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>

#include "ui/widgets/icon_tip.h"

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
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    // A picture without words needs its tip whatever the setting says.
    auto* widget = qobject_cast<QWidget*>(watched);
    const QString iconTip = IconTip(widget);
    if (!iconTip.isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), iconTip, widget);
        // Returning true consumes the event, so Qt's own tool-tip handling cannot replace the icon
        // tip.
        return true;
    }
    if (!shown_)
        return true;
    return QObject::eventFilter(watched, event);
}

}  // namespace pellmar::ui
