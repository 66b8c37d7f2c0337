/*
 * Keeps one registry of every TFInh_SaveForm, in creation order, and one property file path that
 * all of them share. It also runs the texts step, which resets a window to its captured built-in
 * texts before applying the file's sections. TFInhFrms builds a fixed frame on this base: a
 * 72-pixel tool panel holding one button, a client area that takes the spare height, and a status
 * bar whose owner-drawn panel shows status tips. It centres the window on its first show and turns
 * a bare Escape into close().
 */
#include "ui/widgets/base_windows.h"

#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QVBoxLayout>

#include "ui/translation/prop_loader.h"
#include "ui/widgets/skin_button.h"
#include "ui/widgets/theme.h"

namespace pellmar::ui {

namespace {
// A function-local static, so the list exists before the first window's constructor appends to it,
// whatever the order of static initialisation.
QList<TFInh_SaveForm*>& Windows() {
    static QList<TFInh_SaveForm*> all;
    return all;
}

// Shared by every window; an empty path makes TextsStep skip the file and leave only the built-in
// texts.
std::string& PropertyFilePath() {
    static std::string path;
    return path;
}
}  // namespace

TFInh_SaveForm::TFInh_SaveForm(QWidget* parent)
    : QDialog(parent),
      loader_(std::make_unique<TCompPropLoader>()),
      builtIn_(std::make_unique<BuiltInTexts>()) {
    // Every window's loader: all seven kinds, only controls with an entry.
    loader_->OnlyReadIniFile = true;
    // Registered here and removed in the destructor, so All() lists only windows that still exist.
    Windows().append(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
}

TFInh_SaveForm::~TFInh_SaveForm() {
    Windows().removeAll(this);
}

QList<TFInh_SaveForm*> TFInh_SaveForm::All() {
    return Windows();
}

void TFInh_SaveForm::SetPropertyFile(const std::string& path) {
    PropertyFilePath() = path;
}

const std::string& TFInh_SaveForm::PropertyFile() {
    return PropertyFilePath();
}

QStringList TFInh_SaveForm::TextsStep() {
    // A language applies over the built-in texts, never over the previous
    // language: what it leaves out is not left in another language.
    if (builtIn_->Captured())
        builtIn_->Restore();
    else
        builtIn_->Capture(this);
    QStringList problems;
    if (!PropertyFile().empty()) {
        TStringHolder file;
        // A load failure is only recorded among the problems; the sections below are still applied
        // with the holder as it stands after the failed load.
        try {
            file.LoadFile(PropertyFile());
        } catch (const std::exception& e) {
            problems << QString::fromStdString(e.what());
        }
        loader_->ComponentIniFile = PropertyFile();
        // The shared section is applied first and the window's own class section second, so the
        // class section's entries are applied after the shared ones.
        for (const QString& section :
             {QString::fromUtf8(kInheritedSection.data(), kInheritedSection.size()),
              ClassNameOf(this)}) {
            loader_->IniFileSection = section.toStdString();
            loader_->LoadProperties(file, this);
            // Each pass's problems are appended; with no property file the returned list is empty.
            problems << loader_->Problems();
        }
    }
    // Runs whether or not a file was applied, so ApplyTexts also recomputes derived texts after a
    // switch back to the built-in texts.
    AfterTextsStep();
    return problems;
}

void TFInh_SaveForm::AfterTextsStep() {
    ApplyTexts();
    if (afterTexts)
        afterTexts(*this);
}

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusPanel"));
    setMinimumWidth(50);
}

void StatusPanel::SetText(const QString& text) {
    // Skips the repaint when the text has not changed.
    if (text == text_)
        return;
    text_ = text;
    update();
}

QSize StatusPanel::sizeHint() const {
    // Two pixels taller than one line of the panel's font; the width of 50 matches the minimum set
    // in the constructor.
    return {50, fontMetrics().height() + 2};
}

void StatusPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(theme::kFont);
    // Elided to the width minus 2 to allow for the one-pixel left inset; a 200-pixel panel fits
    // its text into 198 pixels, with an ellipsis at the right.
    p.drawText(rect().adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               fontMetrics().elidedText(text_, Qt::ElideRight, width() - 2));
}

TFInhFrms::TFInhFrms(QWidget* parent) : TFInh_SaveForm(parent) {
    theme::ApplyWindowColours(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    menuPanel_ = new QFrame(this);
    menuPanel_->setObjectName(QStringLiteral("MenuPanel"));
    // 72 pixels high, so the 56-pixel button at (8, 8) has an 8-pixel margin above and below it.
    menuPanel_->setFixedHeight(72);
    sb1_ = new TSkinButton(menuPanel_);
    sb1_->setObjectName(QStringLiteral("SB1"));
    sb1_->setGeometry(8, 8, 56, 56);
    layout->addWidget(menuPanel_);

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    // Stretch 1 gives all spare height to the client area; the tool panel and the status bar keep
    // their own heights.
    layout->addWidget(client_, 1);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("StBMain"));
    statusBar_->setSizeGripEnabled(true);
    panel_ = new StatusPanel(statusBar_);
    statusBar_->addWidget(panel_, 1);
    layout->addWidget(statusBar_);

    // A plain QObject that owns the actions and is destroyed with the window; AddAction also adds
    // each action to the window itself, so that its shortcut is active there.
    actions_ = new QObject(this);
    actions_->setObjectName(QStringLiteral("ALi"));
}

QAction* TFInhFrms::AddAction(const QString& name, const QKeySequence& shortcut) {
    auto* action = new QAction(actions_);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        // WindowShortcut keeps the shortcut active only while this window is the active one, so
        // two windows can use the same keys.
        action->setShortcutContext(Qt::WindowShortcut);
    }
    addAction(action);
    return action;
}

bool TFInhFrms::event(QEvent* event) {
    // The hint of the control under the mouse goes to the status panel.
    if (event->type() == QEvent::StatusTip) {
        // Returning true ends the handling here, so the base class never sees the status tip.
        panel_->SetText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return TFInh_SaveForm::event(event);
}

void TFInhFrms::showEvent(QShowEvent* event) {
    // Centred on the screen the first time it is shown; afterwards where
    // the user put it.
    if (!placed_) {
        placed_ = true;
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    TFInh_SaveForm::showEvent(event);
}

void TFInhFrms::keyPressEvent(QKeyEvent* event) {
    // Escape closes through the close handling, never by hiding past it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    TFInh_SaveForm::keyPressEvent(event);
}

}  // namespace pellmar::ui
