#pragma once
// The program's look: the dark window colours, the Fusion style and a
// palette that keeps every standard control readable on them.

#include <QColor>

class QApplication;
class QWidget;

namespace pellmar::ui::theme {

inline const QColor kWindow{64, 64, 64};
inline const QColor kFont{233, 233, 233};
inline const QColor kDarkSquare{45, 45, 45};
inline const QColor kBorder{35, 35, 35};
inline const QColor kAccent{208, 122, 36};
inline const QColor kAccentDeep{183, 69, 9};
inline const QColor kGridBackground{192, 192, 192};  // silver

// Fusion style and the dark palette for the whole application.
void Apply(QApplication& app);

// The window colours on one window (background, font) for windows that
// are shown before or without the application palette.
void ApplyWindowColours(QWidget& window);

}  // namespace pellmar::ui::theme
