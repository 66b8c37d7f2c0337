#include "ui/widgets/icon_tip.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeySequence>
#include <QPointer>

namespace pellmar::ui {

namespace {

const QString kLinkName = QStringLiteral("IconTipLink");

// Held by the button, so the link ends with it; the action may go first.
class IconTipLink : public QObject {
  public:
    IconTipLink(QAbstractButton* button, QAction* action) : QObject(button), action(action) {
        setObjectName(kLinkName);
    }
    QPointer<QAction> action;
};

// Found by its name: without a meta-object of its own, a search by type
// would take any child for it.
IconTipLink* LinkOf(const QObject* button) {
    return dynamic_cast<IconTipLink*>(
        button->findChild<QObject*>(kLinkName, Qt::FindDirectChildrenOnly));
}

}  // namespace

void SetIconTip(QAbstractButton* button, QAction* action) {
    if (!button)
        return;
    delete LinkOf(button);
    new IconTipLink(button, action);
}

QString IconTip(const QWidget* widget) {
    if (!widget)
        return {};
    const IconTipLink* link = LinkOf(widget);
    if (!link)
        return {};
    // The short hint: the tool tip, else the status-bar hint, on one line.
    QString hint = widget->toolTip().isEmpty() ? widget->statusTip() : widget->toolTip();
    hint = hint.simplified();
    if (hint.isEmpty())
        return {};
    const QString keys =
        link->action ? link->action->shortcut().toString(QKeySequence::NativeText) : QString();
    return keys.isEmpty() ? hint : QStringLiteral("%1 (%2)").arg(hint, keys);
}

}  // namespace pellmar::ui
