#pragma once
// Buttons that show only a picture say what they do: their tool tip is
// their short hint with the shortcut of the action they trigger, shown even
// while the "Show hints" setting is off (that setting governs the longer
// hints). The texts come from the button's own hint, so a language that
// renames it or the action's shortcut is followed at once.

#include <QString>

class QAbstractButton;
class QAction;
class QWidget;

namespace pellmar::ui {

// Marks the button as an icon button whose shortcut is `action`'s (none
// when null).
void SetIconTip(QAbstractButton* button, QAction* action = nullptr);

// The tip an icon button shows: "hint (shortcut)", or the hint alone when
// the action has no shortcut; empty for any other widget or without a hint.
QString IconTip(const QWidget* widget);

}  // namespace pellmar::ui
