#pragma once
// The flat picture button of every window's tool panel. It carries the
// colours that other widgets borrow (the grid frame's ColorSource), so a
// window's look is set in one place.

#include <QColor>
#include <QToolButton>

namespace pellmar::ui {

struct ButtonColours {
    QColor focus{208, 122, 36};
    QColor pressed{153, 89, 26};
    QColor border{35, 35, 35};
    QColor highlight{247, 226, 206};
    QColor shadow{35, 35, 35};
    QColor font{233, 233, 233};
};

class TSkinButton : public QToolButton {
    Q_OBJECT
  public:
    explicit TSkinButton(QWidget* parent = nullptr);

    const ButtonColours& Colours() const { return colours_; }
    void SetColours(const ButtonColours& colours);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    ButtonColours colours_;
    bool hovered_ = false;
};

}  // namespace pellmar::ui
