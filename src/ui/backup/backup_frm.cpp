/*
 * Builds the backup window's widgets and wires its actions to the sessions logic of the TDM
 * object, which holds the session list, the selection and the editing state; the window mirrors
 * that state through ShowSessionList after each change. Tool buttons and keyboard shortcuts
 * trigger the same QAction, whose handler calls the matching Begin, delete or run method. Runs go
 * through the RunController: a job lambda performs the run and reads the health facts, and a
 * completion lambda redraws the list and emits runFinished and healthRead. Reporter signals feed
 * the message line, the status panel, the progress bar and the log list.
 */
#include "ui/backup/backup_frm.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "common/errors.h"
#include "common/messages.h"
#include "i18n/system_texts.h"
#include "ui/program/engine_module.h"
#include "ui/runs/run_controller.h"
#include "ui/runs/run_reporter.h"
#include "ui/widgets/grid_frame.h"
#include "ui/widgets/icon_tip.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/skin_button.h"

namespace pellmar::ui {

// The controller gets the reporter, what dm.Stop() returns and a callback that releases it through
// ReleaseStop; this window is its Qt parent.
TFBackup::TFBackup(TDM& dm, RunReporter& reporter, QWidget* parent)
    : TFInhFrms(parent),
      dm_(dm),
      runs_(new RunController(
          reporter, dm.Stop(), [&dm] { dm.ReleaseStop(); }, this)) {
    setObjectName(QStringLiteral("TFBackup"));
    setWindowTitle(QStringLiteral("Backup"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/pellmar.svg")));

    // The tool panel: SB1 is the base's first button.
    SB1()->setIcon(QIcon(QStringLiteral(":/icons/session_new.svg")));
    SB1()->setStatusTip(QStringLiteral("Új folyamat"));
    // Buttons sit at x = 8 + index × 64 (index 1 gives 72) on the menu panel, in a row after SB1.
    SB2 = AddToolButton(1, "SB2", QStringLiteral("session_edit"), QStringLiteral("Módosítás"));
    SB3 = AddToolButton(2, "SB3", QStringLiteral("session_delete"), QStringLiteral("Törlés"));
    SB4 = AddToolButton(3, "SB4", QStringLiteral("session_clone"), QStringLiteral("Klónozás"));
    SB5 = AddToolButton(4, "SB5", QStringLiteral("session_run"), QStringLiteral("Futtatás"));
    SB6 = AddToolButton(5, "SB6", QStringLiteral("session_stop"), QStringLiteral("Leállítás"));
    // The stop button is a toggle; it and Act_StopSess mirror each other below.
    SB6->setCheckable(true);

    Act_NewSess = AddAction(QStringLiteral("Act_NewSess"), QKeySequence(Qt::CTRL | Qt::Key_N));
    Act_EditSess = AddAction(QStringLiteral("Act_EditSess"), QKeySequence(Qt::CTRL | Qt::Key_D));
    Act_DelSess = AddAction(QStringLiteral("Act_DelSess"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    Act_CloneSess = AddAction(QStringLiteral("Act_CloneSess"), QKeySequence(Qt::CTRL | Qt::Key_M));
    Act_RunSess = AddAction(QStringLiteral("Act_RunSess"), QKeySequence(Qt::CTRL | Qt::Key_E));
    Act_StopSess = AddAction(QStringLiteral("Act_StopSess"), QKeySequence(Qt::CTRL | Qt::Key_S));
    Act_StopSess->setCheckable(true);
    connect(Act_NewSess, &QAction::triggered, this, &TFBackup::NewSession);
    connect(Act_EditSess, &QAction::triggered, this, &TFBackup::EditSession);
    connect(Act_DelSess, &QAction::triggered, this, &TFBackup::DeleteSession);
    connect(Act_CloneSess, &QAction::triggered, this, &TFBackup::CloneSession);
    connect(Act_RunSess, &QAction::triggered, this, &TFBackup::RunSession);
    // The stop state reaches the sessions logic only here: toggling SB6 sets the action's check
    // state, which lands in this lambda. The round trip ends because setChecked with an unchanged
    // state emits no signal.
    connect(Act_StopSess, &QAction::toggled, this, [this](bool down) {
        SB6->setChecked(down);
        dm_.Sessions().SetStopToggle(down);
    });
    // Each button takes its icon tip from its paired action.
    for (auto [button, action] : {std::pair<QAbstractButton*, QAction*>{SB1(), Act_NewSess},
                                  {SB2, Act_EditSess},
                                  {SB3, Act_DelSess},
                                  {SB4, Act_CloneSess},
                                  {SB5, Act_RunSess},
                                  {SB6, Act_StopSess}})
        SetIconTip(button, action);
    // Clicks trigger the actions, so a button and its shortcut run the same handler.
    connect(SB1(), &QToolButton::clicked, Act_NewSess, &QAction::trigger);
    connect(SB2, &QToolButton::clicked, Act_EditSess, &QAction::trigger);
    connect(SB3, &QToolButton::clicked, Act_DelSess, &QAction::trigger);
    connect(SB4, &QToolButton::clicked, Act_CloneSess, &QAction::trigger);
    connect(SB5, &QToolButton::clicked, Act_RunSess, &QAction::trigger);
    connect(SB6, &QToolButton::toggled, Act_StopSess, &QAction::setChecked);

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
    // The list grid takes its colours from SB1.
    FRMGridSessSS->SetColorSource(SB1());
    FRMGridSessSS->SetHidesEmptyList(true);
    // What to do first, while there is no session to list.
    LNoSessions = new QLabel(PTop);
    LNoSessions->setObjectName(QStringLiteral("LNoSessions"));
    LNoSessions->setWordWrap(true);
    LNoSessions->setContentsMargins(4, 4, 4, 4);
    top->addWidget(LNoSessions);
    // The guidance label sits above the grid; ShowSessionList shows it only while the list has no
    // data.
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
    ProgressBar1->setFixedWidth(180);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    // The bar in the focus colour of the tool buttons, on the panel's colour.
    ProgressBar1->setStyleSheet(
        QStringLiteral("QProgressBar { background: rgb(64,64,64); border: 1px solid rgb(35,35,35); "
                       "height: 12px; } QProgressBar::chunk { background: %1; }")
            .arg(SB1()->Colours().focus.name()));
    messageRow->addWidget(PanelMsgProc, 1);
    messageRow->addWidget(ProgressBar1);
    bottom->addLayout(messageRow);
    LBLogs = new QListWidget(PBottom);
    LBLogs->setObjectName(QStringLiteral("LBLogs"));
    LBLogs->setUniformItemSizes(true);
    bottom->addWidget(LBLogs, 1);
    // The session list gets three fifths of the height and the logs two fifths.
    Splitter1->setStretchFactor(0, 3);
    Splitter1->setStretchFactor(1, 2);

    // The selected session is the sessions logic's current row.
    connect(FRMGridSessSS, &TFRMGridSess::currentRowChanged, this,
            [this](int row) { dm_.Sessions().SetCurrentRow(row); });
    connect(FRMGridSessSS, &TFRMGridSess::rowDoubleClicked, this, [this](int row) {
        // Double-clicks on row 0 are ignored; from row 1 they act as the edit action.
        if (row >= 1)
            Act_EditSess->trigger();
    });
    // The reporter's signals go straight to this window's slots.
    connect(&reporter, &RunReporter::logLine, this, &TFBackup::AddLogLine);
    connect(&reporter, &RunReporter::phaseChanged, this, &TFBackup::ShowPhase);
    connect(&reporter, &RunReporter::statusChanged, this, &TFBackup::ShowStatus);
    connect(&reporter, &RunReporter::progressChanged, this, &TFBackup::ShowProgress);

    // ApplyGridTitles already shows the list once; ReloadSessionList then loads the session files
    // and shows it again.
    ApplyGridTitles();
    ReloadSessionList();
    resize(900, 560);
}

TSkinButton* TFBackup::AddToolButton(int index, const char* name, const QString& icon,
                                     const QString& hint) {
    auto* button = new TSkinButton(MenuPanel());
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(8 + index * 64, 8, 56, 56);
    button->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(icon)));
    button->setIconSize(QSize(40, 40));
    button->setStatusTip(hint);
    button->setToolTip(hint);
    return button;
}

// Copies the grid out of the sessions logic and pushes it, with its current row, into the view.
// The guidance text carries SB1's icon tip, naming the button that creates a session.
void TFBackup::ShowSessionList() {
    const GridModel grid = dm_.Sessions().Grid();
    FRMGridSessSS->SetGrid(grid);
    FRMGridSessSS->SetCurrentRow(grid.CurrentRow());
    FRMGridSessSS->FitColumns();
    const bool empty = !grid.HasData();
    LNoSessions->setVisible(empty);
    if (empty)
        LNoSessions->setText(
            QString::fromStdString(Message(Msg::UiNoSessionsYet, {IconTip(SB1()).toStdString()})));
}

void TFBackup::ShowLastSuccesses(const std::map<std::string, SessionRunState>& runs) {
    // The times, converted by LastSuccessTimes, are stored in the sessions logic before the list
    // is redrawn, so the redrawn list includes them.
    dm_.Sessions().SetLastSuccesses(LastSuccessTimes(runs));
    ShowSessionList();
}

void TFBackup::ApplyGridTitles() {
    // The titles come from the session grid titles section of the system texts.
    dm_.Sessions().ApplyGridTitles(dm_.SHSystem().GetSection(system_sections::kSessionGridTitles));
    ShowSessionList();
}

void TFBackup::ApplyTexts() {
    ApplyGridTitles();
}

void TFBackup::ReloadSessionList() {
    // A load error becomes a new log line; the list is shown either way.
    try {
        dm_.Sessions().ReloadSessionList();
    } catch (const Error& e) {
        AddLogLine(QString::fromStdString(e.what()), false);
    }
    ShowSessionList();
}

void TFBackup::NewSession() {
    OpenEditor(dm_.Sessions().BeginNew());
}
void TFBackup::EditSession() {
    OpenEditor(dm_.Sessions().BeginEdit());
}
void TFBackup::CloneSession() {
    OpenEditor(dm_.Sessions().BeginClone());
}

void TFBackup::OpenEditor(const std::optional<std::string>& sessionRef) {
    if (!sessionRef)
        return;  // busy, or no session selected
    bool confirmed = false;
    try {
        // An unset openEditor counts as not confirmed, and so does an editor that throws; its
        // message is shown in a box.
        confirmed = openEditor && openEditor(*sessionRef);
    } catch (const std::exception& e) {
        MessageBox::ShowError(this, QString::fromStdString(e.what()));
    }
    try {
        // EndEditor runs in every case (confirmed, cancelled or after an exception), closing what
        // BeginNew, BeginEdit or BeginClone began.
        dm_.Sessions().EndEditor(confirmed);
    } catch (const Error& e) {
        AddLogLine(QString::fromStdString(e.what()), false);
    }
    ShowSessionList();
}

void TFBackup::DeleteSession() {
    const GridModel grid = dm_.Sessions().Grid();
    const std::string number = grid.Cell(grid.CurrentRow(), kColNumber);
    // An empty number cell means no session row is current; then nothing happens, and likewise
    // while the TDM is busy.
    if (dm_.IsBusy() || number.empty())
        return;
    // A slip of the key must not lose a session definition: ask first.
    const QString question = QString::fromStdString(Message(
        Msg::UiConfirmDeleteSession, {number, grid.Cell(grid.CurrentRow(), kColDescription)}));
    // No is the default answer.
    if (!MessageBox::AskYesNo(this, question, /*defaultYes=*/false))
        return;
    try {
        // A failure is shown in a message box; the list is redrawn either way.
        dm_.Sessions().DeleteSelected();
    } catch (const Error& e) {
        MessageBox::ShowError(this, QString::fromStdString(e.what()));
    }
    ShowSessionList();
}

bool TFBackup::RunInProgress() const {
    return runs_->Busy();
}

void TFBackup::RunSession() {
    // One run at a time: a run of this window or a busy TDM blocks a new one.
    if (runs_->Busy() || dm_.IsBusy())
        return;
    struct Outputs {
        RunResult run;
        std::optional<HealthFacts> facts;
    };
    // The job and the completion lambdas share Outputs through a shared pointer, so the results
    // live as long as either needs them; the job captures the TDM pointer, not this.
    auto out = std::make_shared<Outputs>();
    TDM* dm = &dm_;
    runs_->Start(
        [dm, out](ProgressObserver& observer) {
            out->run = dm->Sessions().RunSelected(observer);
            // Health facts are read only when the run's status is Ran, so healthRead is emitted
            // only then.
            if (out->run.status == RunResult::Status::Ran)
                out->facts = ReadHealthFacts(dm->Sessions(), dm->Paths().logs);
            return JobResultOf(out->run);
        },
        [this, out](const JobResult& result) {
            // Something escaped the run (its line is in the log): it failed.
            if (out->run.error.empty() && !result.error.empty()) {
                out->run.outcome = RunOutcome::Failed;
                out->run.error = result.error;
            }
            ShowSessionList();
            // runFinished carries the run result, including any failure taken over from the job
            // result just above.
            emit runFinished(out->run);
            if (out->facts)
                emit healthRead(*out->facts);
        });
}

void TFBackup::StopRun(std::function<void()> done) {
    runs_->Stop(std::move(done));
}

void TFBackup::AddLogLine(const QString& text, bool append) {
    // With append set the text joins the last line instead of starting a new one; on an empty list
    // it starts one anyway.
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
    Panel()->SetText(text);
}

void TFBackup::ShowProgress(int maximum, int position) {
    // A negative value leaves that part as it is. The maximum is kept at 1 or more and the
    // position at most the maximum: ShowProgress(0, 5) gives a range of 0 to 1 with the bar full,
    // while ShowProgress(-1, 40) moves the bar within the old range.
    if (maximum >= 0)
        ProgressBar1->setMaximum(qMax(1, maximum));
    if (position >= 0)
        ProgressBar1->setValue(qMin(position, ProgressBar1->maximum()));
}

}  // namespace pellmar::ui
