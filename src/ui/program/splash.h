#pragma once
// The splash window shown while start-up creates the windows: a picture
// and a progress bar that each start-up step moves on.

#include <QWidget>

class QFrame;
class QSvgRenderer;

namespace pellmar::ui {

class TFBevezeto : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSteps = 7;
    static constexpr int kBarWidth = 318;

    explicit TFBevezeto(QWidget* parent = nullptr);

    QFrame* ProcPanel() const { return procPanel_; }
    // The bar's width after step k of kSteps (rounded half to even).
    static int BarWidth(int step);
    // Brings the splash to the front, moves the bar and paints it. No
    // events are processed: nothing can reach a window half built.
    void SplashStep(int step);
    // How long the splash stays at least, counted from when it showed: a
    // pause for each step and one at the end. Start-up does not wait for
    // it; the event loop closes the splash when it has passed.
    static int ShownAtLeastMs();
    // Tests shorten the pauses (0: the splash closes with start-up).
    static void SetPauseMs(int ms);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFrame* procPanel_;
    QSvgRenderer* picture_;
};

}  // namespace pellmar::ui
