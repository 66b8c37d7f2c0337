/*
 * Builds the backup window as a vertical splitter with the session grid on top and, below it, a
 * message label, a progress bar and a log list. The grid's current row is pushed into the sessions
 * logic held by dm_. The grid is refilled from that logic's grid model whenever the titles change
 * or the list is reloaded. The run reporter's log, phase, status and progress signals drive the
 * bottom half and the window's status panel.
 */
#include "ui/backup_frm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSplitter>
#include <QVBoxLayout>

#include "common/errors.h"
#include "i18n/system_texts.h"
#include "ui/engine_module.h"
#include "ui/grid_frame.h"
#include "ui/run_reporter.h"
#include "ui/skin_button.h"

namespace pellmar::ui {

TFBackup::TFBackup(TDM& dm, RunReporter& reporter, QWidget* parent) : TFInhFrms(parent), dm_(dm) {
    setObjectName(QStringLiteral("TFBackup"));
    setWindowTitle(QStringLiteral("Backup"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/pellmar.svg")));
    SB1()->setIcon(QIcon(QStringLiteral(":/icons/backup.svg")));

    auto* layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(4, 4, 4, 0);
    Splitter1 = new QSplitter(Qt::Vertical, ClientArea());
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    layout->addWidget(Splitter1);

    PTop = new QWidget(Splitter1);
    PTop->setObjectName(QStringLiteral("PTop"));
    auto* top = new QVBoxLayout(PTop);
    top->setContentsMargins(0, 0, 0, 0);
    FRMGridSessSS = new TFRMGridSess(PTop);
    FRMGridSessSS->setObjectName(QStringLiteral("FRMGridSessSS"));
    FRMGridSessSS->SetColorSource(SB1());
    top->addWidget(FRMGridSessSS);

    PBottom = new QWidget(Splitter1);
    PBottom->setObjectName(QStringLiteral("PBottom"));
    auto* bottom = new QVBoxLayout(PBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(2);
    auto* messageRow = new QHBoxLayout;
    PanelMsgProc = new QLabel(PBottom);
    PanelMsgProc->setObjectName(QStringLiteral("PanelMsgProc"));
    PanelMsgProc->setMinimumWidth(120);
    ProgressBar1 = new QProgressBar(PBottom);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // Starts at a 0 to 100 range; ShowProgress replaces the maximum once a run reports one.
    ProgressBar1->setFixedWidth(180);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    messageRow->addWidget(PanelMsgProc, 1);
    messageRow->addWidget(ProgressBar1);
    bottom->addLayout(messageRow);
    LBLogs = new QListWidget(PBottom);
    LBLogs->setObjectName(QStringLiteral("LBLogs"));
    // Uniform item sizes spare the list from measuring every line as long logs grow.
    LBLogs->setUniformItemSizes(true);
    bottom->addWidget(LBLogs, 1);
    // Extra height is shared 3:2 between the session grid and the log half.
    Splitter1->setStretchFactor(0, 3);
    Splitter1->setStretchFactor(1, 2);

    // The selected session is the sessions logic's current row.
    connect(FRMGridSessSS, &TFRMGridSess::currentRowChanged, this,
            [this](int row) { dm_.Sessions().SetCurrentRow(row); });
    connect(&reporter, &RunReporter::logLine, this, &TFBackup::AddLogLine);
    connect(&reporter, &RunReporter::phaseChanged, this, &TFBackup::ShowPhase);
    connect(&reporter, &RunReporter::statusChanged, this, &TFBackup::ShowStatus);
    connect(&reporter, &RunReporter::progressChanged, this, &TFBackup::ShowProgress);

    // The titles are applied before the reload, so the first listing already shows them.
    ApplyGridTitles();
    ReloadSessionList();
    resize(820, 560);
}

void TFBackup::ShowSessionList() {
    // The current row is set after the new grid, so it selects among the new rows, and the columns
    // are fitted last to the new texts.
    const GridModel grid = dm_.Sessions().Grid();
    FRMGridSessSS->SetGrid(grid);
    FRMGridSessSS->SetCurrentRow(grid.CurrentRow());
    FRMGridSessSS->FitColumns();
}

void TFBackup::ApplyGridTitles() {
    dm_.Sessions().ApplyGridTitles(dm_.SHSystem().GetSection(system_sections::kSessionGridTitles));
    ShowSessionList();
}

void TFBackup::ApplyTexts() {
    ApplyGridTitles();
}

void TFBackup::ReloadSessionList() {
    try {
        dm_.Sessions().ReloadSessionList();
    } catch (const Error& e) {
        // A failing reload becomes its own log line (append is false), and the grid is still shown
        // with whatever the sessions logic holds.
        AddLogLine(QString::fromStdString(e.what()), false);
    }
    ShowSessionList();
}

void TFBackup::AddLogLine(const QString& text, bool append) {
    // Append joins the text onto the last line, so "Copying..." followed by " done" reads
    // "Copying... done". With an empty list it starts a new line instead.
    if (append && LBLogs->count() > 0) {
        QListWidgetItem* last = LBLogs->item(LBLogs->count() - 1);
        last->setText(last->text() + text);
    } else {
        LBLogs->addItem(text);
    }
    LBLogs->scrollToBottom();
}

void TFBackup::ShowPhase(const QString& text) {
    PanelMsgProc->setText(text);
}

void TFBackup::ShowStatus(const QString& text) {
    // Status goes to the base window's panel, not to PanelMsgProc, which holds the phase.
    Panel()->SetText(text);
}

void TFBackup::ShowProgress(int maximum, int position) {
    // A negative argument leaves that part unchanged. The maximum is kept at 1 or more, because a
    // 0 to 0 range would make the bar a busy indicator.
    if (maximum >= 0)
        ProgressBar1->setMaximum(qMax(1, maximum));
    if (position >= 0)
        ProgressBar1->setValue(qMin(position, ProgressBar1->maximum()));
}

}  // namespace pellmar::ui
