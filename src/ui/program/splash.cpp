/*
 * Paints the splash window by hand: a brown square and the SVG picture in the upper band, and a
 * silver lower band holding a dark square and a trough. The dark ProcPanel frame inside the trough
 * is the progress bar, whose width SplashStep sets. pauseMs is shared across the file, so
 * SetPauseMs changes ShownAtLeastMs for every splash.
 */
#include "ui/program/splash.h"

#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <cmath>

namespace pellmar::ui {

namespace {
int pauseMs = 80;
const QColor kBackground(235, 235, 235);
const QColor kSilver(192, 192, 192);
const QColor kTrough(166, 166, 166);
const QColor kDark(64, 64, 64);
const QColor kBrown(133, 73, 33);
constexpr int kSquare = 77;
// The 324 by 11 trough is centred in the lower band to the right of the square: x = 77 + (513 − 77
// − 324) / 2 = 133 and y = 77 + (77 − 11) / 2 = 110.
const QRect kTroughRect(kSquare + (513 - kSquare - 324) / 2, kSquare + (kSquare - 11) / 2, 324, 11);
}  // namespace

TFBevezeto::TFBevezeto(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      procPanel_(new QFrame(this)),
      picture_(new QSvgRenderer(QStringLiteral(":/icons/splash.svg"), this)) {
    setObjectName(QStringLiteral("TFBevezeto"));
    setFixedSize(513, 154);
    procPanel_->setObjectName(QStringLiteral("ProcPanel"));
    procPanel_->setAutoFillBackground(true);
    QPalette p = procPanel_->palette();
    p.setColor(QPalette::Window, kDark);
    procPanel_->setPalette(p);
    // The bar starts 3 pixels inside the trough at 1 pixel wide. At its full 318 pixels it leaves
    // 3 pixels on each side (3 + 318 + 3 = 324), and its 5-pixel height leaves 3 above and below.
    procPanel_->setGeometry(kTroughRect.x() + 3, kTroughRect.y() + 3, 1, 5);
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

int TFBevezeto::BarWidth(int step) {
    // For example, step 3 gives 3 / 7 × 318 ≈ 136.3, so 136 pixels. Step 7 gives the full 318.
    return static_cast<int>(std::nearbyint(static_cast<double>(step) / kSteps * kBarWidth));
}

void TFBevezeto::SplashStep(int step) {
    raise();
    procPanel_->resize(BarWidth(step), procPanel_->height());
    // Painted now: start-up goes on without handing events to anyone.
    repaint();
}

int TFBevezeto::ShownAtLeastMs() {
    // With the default 80 ms and 7 steps: 8 × 80 = 640 ms.
    return (kSteps + 1) * pauseMs;
}

void TFBevezeto::SetPauseMs(int ms) {
    pauseMs = ms;
}

void TFBevezeto::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    p.fillRect(QRect(0, 0, kSquare, kSquare), kBrown);  // also where the picture has its square
    // An SVG that does not load leaves the brown square over the background.
    if (picture_->isValid()) {
        p.setRenderHint(QPainter::Antialiasing);
        picture_->render(&p, QRectF(0, 0, width(), kSquare));
    }
    p.fillRect(QRect(0, kSquare, width(), kSquare), kSilver);  // the lower band
    p.fillRect(QRect(0, kSquare, kSquare, kSquare), kDark);
    p.fillRect(kTroughRect, kTrough);
}

}  // namespace pellmar::ui
