/*
 * Builds and drives the restore progress window: a frameless, always-on-top window with one stop
 * button and four caption/value rows. Begin disables the other windows and starts Timer1. Tick
 * grows the indicator shown in the folder row while no folder is known, and UpdateProgress fills
 * the rows from the archive and file paths. Finish undoes what Begin did. While running, close and
 * reject become a single cancelRequested signal instead of closing, so only Finish takes the
 * window down.
 */
#include "ui/restore/restore_proc.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "restore/backup_points.h"
#include "ui/widgets/skin_button.h"
#include "ui/widgets/theme.h"

namespace pellmar::ui {

namespace {

// A full indicator cycle is 17 ticks: ticks 1 to 16 each append a '0', tick 17 clears it. At 250
// ms a tick, that is 4250 ms.
constexpr int kIndicatorLength = 16;
constexpr int kIndicatorStepMs = 250;

// A value label that shows as much of a long path as fits, its middle
// elided, with the whole text as its tooltip.
class PathLabel : public QLabel {
  public:
    explicit PathLabel(QWidget* parent) : QLabel(parent) {
        // With an Ignored horizontal policy the layout can give the label less than its text
        // width, so a long path never widens the window; Refit elides to whatever width is
        // granted.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Plain text keeps a path holding markup-like characters from being read as rich text.
        setTextFormat(Qt::PlainText);
    }
    void SetPath(const QString& text) {
        // full_ keeps the whole text, because text() holds only the elided form once Refit runs.
        full_ = text;
        setToolTip(text);
        Refit();
    }
    QString Path() const { return full_; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Refit();
    }

  private:
    // The text is elided in the middle to the current width, and qMax keeps that width at least
    // one pixel before the label is laid out.
    void Refit() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, qMax(width(), 1))); }
    QString full_;
};

// The static_cast has no check, so it is valid only for labels created as PathLabel, as the
// constructor creates each of the four value labels.
PathLabel* Value(QLabel* label) {
    return static_cast<PathLabel*>(label);
}

QLabel* Named(QLabel* label, const char* name) {
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

TFRestoreProc::TFRestoreProc(QWidget* parent) : TFInhFrms(parent) {
    setObjectName(QStringLiteral("TFRestoreProc"));
    setWindowTitle(QStringLiteral("Visszatöltés"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    // The tool panel holds only the close button; SB1 has no use here.
    SB1()->hide();
    SB2 = new TSkinButton(MenuPanel());
    SB2->setObjectName(QStringLiteral("SB2"));
    SB2->setGeometry(8, 8, 56, 56);
    SB2->setIcon(QIcon(QStringLiteral(":/icons/session_stop.svg")));
    SB2->setIconSize(QSize(40, 40));
    SB2->setToolTip(QStringLiteral("Leállítás"));
    // The button's click goes through Action1 to close(), so it follows the same path as any other
    // close; while running, closeEvent turns it into a cancel.
    Action1 = AddAction(QStringLiteral("Action1"));
    connect(SB2, &QToolButton::clicked, Action1, &QAction::trigger);
    connect(Action1, &QAction::triggered, this, &QWidget::close);

    auto* grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    // Each row stores the addresses of a caption and a value member, so the loop below fills the
    // public label pointers directly.
    const struct {
        QLabel** caption;
        QLabel** value;
        const char* captionName;
        const char* valueName;
        const char* text;
    } rows[] = {
        {&LabelDat, &LabelDatValue, "LabelDat", "LabelDatValue", "Dátum:"},
        {&LabelTime, &LabelTimeValue, "LabelTime", "LabelTimeValue", "Időpont:"},
        {&LabelDir, &LabelDirValue, "LabelDir", "LabelDirValue", "Forrás könyvtár:"},
        {&LabelFile, &LabelFileValue, "LabelFile", "LabelFileValue", "Másolt állomány:"},
    };
    int row = 0;
    for (const auto& r : rows) {
        *r.caption = Named(new QLabel(QString::fromUtf8(r.text), ClientArea()), r.captionName);
        *r.value = Named(new PathLabel(ClientArea()), r.valueName);
        grid->addWidget(*r.caption, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(*r.value, row, 1);
        ++row;
    }
    // Column 1 takes all spare width for the value labels, and the empty stretch row after the
    // last one keeps the four rows at the top.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    // The work goes on while the window is up; the close button still works.
    ClientArea()->setCursor(Qt::BusyCursor);

    SetStatusText(QStringLiteral(" További információkért nézze meg az \"Esemény\" listadobozt!"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kIndicatorStepMs);
    connect(Timer1, &QTimer::timeout, this, &TFRestoreProc::Tick);

    resize(460, 230);
}

// cancelled_ and the labels are reset on every call, but windows are disabled and the active one
// remembered only when no run is going, so a repeated Begin just re-shows the window.
void TFRestoreProc::Begin() {
    cancelled_ = false;
    ClearLabels();
    if (!running_) {
        running_ = true;
        // previousActive_ is a QPointer, so a window destroyed before Finish reads as null there.
        previousActive_ = QApplication::activeWindow();
        for (TFInh_SaveForm* window : TFInh_SaveForm::All()) {
            // A window disabled already stays so after Finish; an owner of
            // this window would take it down with it.
            if (window == this || window->isAncestorOf(this) || !window->isEnabled())
                continue;
            window->setEnabled(false);
            // Only windows this call disabled are recorded, so Finish re-enables exactly those.
            disabled_.append(window);
        }
    }
    show();
    raise();
    activateWindow();
    // Starting an already active QTimer restarts it.
    Timer1->start();
}

void TFRestoreProc::Finish() {
    // Without a run there is nothing to undo, so a second Finish does nothing.
    if (!running_)
        return;
    running_ = false;
    Timer1->stop();
    hide();
    // Entries whose windows were destroyed meanwhile have turned null and are skipped.
    for (const QPointer<QWidget>& window : std::as_const(disabled_))
        if (window)
            window->setEnabled(true);
    disabled_.clear();
    if (QWidget* previous = previousActive_.data(); previous && previous->isVisible()) {
        previous->raise();
        previous->activateWindow();
    }
    previousActive_.clear();
}

void TFRestoreProc::UpdateProgress(const QString& archivePath, const QString& filePath) {
    if (archivePath.isEmpty() && filePath.isEmpty()) {
        ClearLabels();
        return;
    }
    if (!archivePath.isEmpty()) {
        const std::string archive = archivePath.toStdString();
        // A year of 0 is shown as an empty date; otherwise the parts are zero-padded to four, two
        // and two digits and joined with dots.
        const PointDateParts date = PointDate(archive);
        Value(LabelDatValue)
            ->SetPath(date.year == 0 ? QString()
                                     : QStringLiteral("%1.%2.%3")
                                           .arg(date.year, 4, 10, QLatin1Char('0'))
                                           .arg(date.month, 2, 10, QLatin1Char('0'))
                                           .arg(date.day, 2, 10, QLatin1Char('0')));
        Value(LabelTimeValue)->SetPath(QString::fromStdString(PointTimeText(archive)));
    }
    if (!filePath.isEmpty()) {
        // Only '/' splits. For "a/b/c.txt", slash is 3, so the folder is "a/b" and the file is
        // "c.txt". With no slash, slash is -1, the whole text goes to the file row, and the folder
        // row falls back to the indicator.
        const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
        folder_ = slash < 0 ? QString() : filePath.left(slash);
        Value(LabelFileValue)->SetPath(filePath.mid(slash + 1));
        ShowFolder();
    }
}

void TFRestoreProc::SetStatusText(const QString& text) {
    Panel()->SetText(text);
}

QString TFRestoreProc::StatusText() const {
    return Panel()->Text();
}

void TFRestoreProc::ClearLabels() {
    folder_.clear();
    // Clearing the indicator here makes each Begin start it from empty.
    indicator_.clear();
    for (QLabel* label : {LabelDatValue, LabelTimeValue, LabelDirValue, LabelFileValue})
        Value(label)->SetPath(QString());
}

void TFRestoreProc::ShowFolder() {
    Value(LabelDirValue)->SetPath(folder_.isEmpty() ? indicator_ : folder_);
}

void TFRestoreProc::Tick() {
    // The indicator fills up to its length, then starts again from empty.
    if (indicator_.size() < kIndicatorLength)
        indicator_.append(QLatin1Char('0'));
    else
        indicator_.clear();
    // The indicator keeps growing, but it is written to the folder row only while no folder is
    // known, so a shown folder is never overwritten.
    if (folder_.isEmpty())
        ShowFolder();
}

void TFRestoreProc::RequestCancel() {
    // Only Begin resets cancelled_, so the signal fires at most once per operation.
    if (cancelled_)
        return;
    cancelled_ = true;
    emit cancelRequested();
}

void TFRestoreProc::closeEvent(QCloseEvent* event) {
    // Closing is the cancel; the window goes when the operation has ended.
    if (running_) {
        // Ignoring the event keeps the window up until Finish.
        event->ignore();
        RequestCancel();
        return;
    }
    TFInhFrms::closeEvent(event);
}

void TFRestoreProc::reject() {
    if (running_) {
        RequestCancel();
        return;
    }
    TFInhFrms::reject();
}

void TFRestoreProc::paintEvent(QPaintEvent* event) {
    TFInhFrms::paintEvent(event);
    // Without a frame of its own the window needs an edge against the
    // equally dark windows below it.
    QPainter p(this);
    p.setPen(theme::kAccent);
    // The rectangle is shrunk by one pixel so that the 1-pixel outline stays inside the widget. At
    // 460 by 230, this draws the edges at x 0 and 459 and y 0 and 229.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace pellmar::ui
