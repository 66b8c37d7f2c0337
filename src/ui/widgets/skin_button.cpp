/*
 * A tool button that paints itself: a rounded frame whose fill and border follow the pressed or
 * checked, hover, focus and enabled states, then the icon in a padded square and an optional
 * caption below it. SetColours stores the colours every paint reads and repaints. hovered_ is kept
 * by enterEvent and leaveEvent because paintEvent decides the fill from it.
 */
#include "ui/widgets/skin_button.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionToolButton>

namespace pellmar::ui {

TSkinButton::TSkinButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void TSkinButton::SetColours(const ButtonColours& colours) {
    colours_ = colours;
    update();
}

void TSkinButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QToolButton::enterEvent(event);
}

void TSkinButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QToolButton::leaveEvent(event);
}

void TSkinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel antialiased pen on pixel centres, so the border is
    // crisp and stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A faint shade keeps the caption readable on any panel colour; the
    // focus colour fills the button under the mouse, keyboard focus only
    // lights its border.
    QColor fill(0, 0, 0, 45);
    // The order sets precedence: pressed or checked beats hover, and disabled overrides both with
    // no fill, leaving only the border.
    if (isDown() || isChecked())
        fill = colours_.pressed;
    else if (hovered_)
        fill = colours_.focus;
    if (!isEnabled())
        fill = Qt::transparent;
    p.setPen(QPen(hovered_ || hasFocus() ? colours_.highlight : colours_.border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, 4, 4);

    const int pad = 6;
    QRect area = rect().adjusted(pad, pad, -pad, -pad);
    const bool withText = toolButtonStyle() != Qt::ToolButtonIconOnly && !text().isEmpty();
    // One font line is taken off the icon area so the picture sits above the caption. For example,
    // a 40-pixel-high button gives an area 28 high, and a 16-pixel line leaves 12.
    if (withText)
        area.setBottom(area.bottom() - fontMetrics().height());
    if (!icon().isNull()) {
        // The icon is a square with the area's shorter side, centred and shifted one pixel right
        // and down.
        const int side = qMin(area.width(), area.height());
        const QRect iconRect(area.center().x() - side / 2 + 1, area.center().y() - side / 2 + 1,
                             side, side);
        icon().paint(&p, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    if (withText) {
        p.setPen(isEnabled() ? colours_.font : colours_.border);
        p.drawText(rect().adjusted(2, 0, -2, -pad / 2), Qt::AlignHCenter | Qt::AlignBottom, text());
    }
}

}  // namespace pellmar::ui
