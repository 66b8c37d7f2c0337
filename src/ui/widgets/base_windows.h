#pragma once
// The two window bases every window derives from. TFInh_SaveForm runs the
// texts step (the language's texts, then the window's after-texts hook);
// TFInhFrms adds the dark tool-panel window: the tool panel with its
// button, the status bar with its owner-drawn panel and size grip, and the
// action list.

#include <QDialog>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

class QStatusBar;
class QFrame;
class QAction;
class QVBoxLayout;

namespace pellmar::ui {

class TSkinButton;
class TCompPropLoader;
class BuiltInTexts;

class TFInh_SaveForm : public QDialog {
    Q_OBJECT
  public:
    explicit TFInh_SaveForm(QWidget* parent = nullptr);
    ~TFInh_SaveForm() override;

    // Applies the current language's texts to this window: the built-in
    // texts, over them the property file's "[Inherited]" section and the
    // window's class section, then ApplyTexts and the hook. Returns the
    // entries of the file that could not be applied.
    QStringList TextsStep();
    // ApplyTexts and the hook alone, after texts were set from elsewhere
    // (the property editor).
    void AfterTextsStep();
    // The property file every window's texts step applies; empty for the
    // built-in texts.
    static void SetPropertyFile(const std::string& path);
    static const std::string& PropertyFile();
    TCompPropLoader& InhSave_CompPropLoader() { return *loader_; }
    // Runs after every texts step, with the window.
    std::function<void(TFInh_SaveForm&)> afterTexts;

    // Every window of this base that exists, in creation order.
    static QList<TFInh_SaveForm*> All();

  protected:
    // Windows that have texts to recompute after a language change.
    virtual void ApplyTexts() {}

  private:
    std::unique_ptr<TCompPropLoader> loader_;
    std::unique_ptr<BuiltInTexts> builtIn_;
};

// The owner-drawn status panel: the status bar's colour, the text in light
// grey one pixel from the left, aligned to the top.
class StatusPanel : public QWidget {
    Q_OBJECT
  public:
    explicit StatusPanel(QWidget* parent = nullptr);
    QString Text() const { return text_; }
    void SetText(const QString& text);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

class TFInhFrms : public TFInh_SaveForm {
    Q_OBJECT
  public:
    explicit TFInhFrms(QWidget* parent = nullptr);

    QStatusBar* StBMain() const { return statusBar_; }
    StatusPanel* Panel() const { return panel_; }
    QFrame* MenuPanel() const { return menuPanel_; }
    TSkinButton* SB1() const { return sb1_; }
    QObject* ALi() const { return actions_; }
    // The area below the tool panel that each window fills.
    QWidget* ClientArea() const { return client_; }

    // An action of the window's action list, with its shortcut active in
    // the window.
    QAction* AddAction(const QString& name, const QKeySequence& shortcut = {});

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QFrame* menuPanel_;
    TSkinButton* sb1_;
    QWidget* client_;
    QStatusBar* statusBar_;
    StatusPanel* panel_;
    QObject* actions_;
    bool placed_ = false;
};

}  // namespace pellmar::ui
