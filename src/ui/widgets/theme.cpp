/*
 * Apply picks the Fusion style when it is available, installs the dark palette built from the
 * theme.h constants, and sets an application style sheet for check indicators and group boxes.
 * ApplyWindowColours touches one widget only: it copies the window background and text colour onto
 * its existing palette. Apply needs the QApplication to exist, and its palette and sheet reach
 * every widget that does not override them.
 */
#include "ui/widgets/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

namespace pellmar::ui::theme {

namespace {

// Colours set without a group apply to all groups. The three Disabled entries at the end override
// only disabled text, so they must come after the general ones.
QPalette DarkPalette() {
    QPalette p;
    const QColor base(52, 52, 52);
    const QColor button(78, 78, 78);
    p.setColor(QPalette::Window, kWindow);
    p.setColor(QPalette::WindowText, kFont);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, kWindow);
    // The tool tips use the same values as the ButtonColours highlight and border defaults: a
    // light tip with dark text rather than the dark scheme.
    p.setColor(QPalette::ToolTipBase, QColor(247, 226, 206));
    p.setColor(QPalette::ToolTipText, QColor(35, 35, 35));
    p.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    p.setColor(QPalette::Text, kFont);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, kFont);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(110, 110, 110));
    p.setColor(QPalette::Midlight, QColor(90, 90, 90));
    p.setColor(QPalette::Mid, QColor(58, 58, 58));
    p.setColor(QPalette::Dark, kBorder);
    p.setColor(QPalette::Shadow, QColor(20, 20, 20));
    p.setColor(QPalette::Highlight, kAccent);
    p.setColor(QPalette::HighlightedText, QColor(20, 20, 20));
    p.setColor(QPalette::Link, kAccent);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(140, 140, 140));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(140, 140, 140));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(140, 140, 140));
    return p;
}

}  // namespace

void Apply(QApplication& app) {
    // When the factory has no Fusion, the platform style stays and only the palette and style
    // sheet change.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    // The style sheet set next replaces any earlier application sheet. Its 13-pixel indicators
    // match TFRMGridSess::kFlagSize.
    app.setPalette(DarkPalette());
    // Fusion draws an unchecked box barely darker than the dark window;
    // the flag pictures of the lists read on it and match the grids.
    app.setStyleSheet(QStringLiteral(
        "QCheckBox::indicator, QListView::indicator { width: 13px; height: 13px; }"
        "QCheckBox::indicator:unchecked, QListView::indicator:unchecked"
        " { image: url(:/icons/flag_off.svg); }"
        "QCheckBox::indicator:checked, QListView::indicator:checked"
        " { image: url(:/icons/flag_on.svg); }"
        "QCheckBox::indicator:disabled, QListView::indicator:disabled { opacity: 0.5; }"
        // The title above the frame, in a line of its own: Fusion's title
        // box cuts the accents off capitals such as "Ü" at 100%.
        "QGroupBox { border: 1px solid rgb(84,84,84); border-radius: 3px; margin-top: 1.6em;"
        " padding-top: 0.3em; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 6px; padding: 3px 3px 0 3px; }"));
}

void ApplyWindowColours(QWidget& window) {
    QPalette p = window.palette();
    p.setColor(QPalette::Window, kWindow);
    p.setColor(QPalette::WindowText, kFont);
    window.setPalette(p);
    // Without automatic fill, the Window colour would not be painted behind the widget. Only
    // Window and WindowText change; other roles keep the widget's palette.
    window.setAutoFillBackground(true);
}

}  // namespace pellmar::ui::theme
