/*
 * Keeps the backup window's session list as a grid filled from the session store, together with
 * the actions on it, all behind one mutex. Public methods take the lock and call the *Locked
 * helpers, which expect it already held. A run has two halves. PrepareRunLocked checks, loads and
 * sets running_ under the lock. ExecuteRun then calls the runner without the lock and clears
 * running_ when done. Meanwhile IsBusy reports the run, and any further run, edit or delete is
 * refused. The stop toggle is mirrored into the shared StopFlag that ExecuteRun reads afterwards.
 */
#include "sessions/backup_window.h"

#include <algorithm>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"
#include "sessions/session_file.h"

namespace pellmar {

// Surrounding space and a leading "#" are removed before ReadFlag. Any Error from reading counts
// as inactive.
bool SessionRowIsActive(const std::string& cell) {
    try {
        return ReadFlag(StripLeading(Trim(cell), "#"));
    } catch (const Error&) {
        return false;
    }
}

// Function-local static: built once and shared by every model.
const std::vector<std::string>& DefaultSessionGridTitles() {
    static const std::vector<std::string> titles{
        "|Aktív|Szám|Leírás|Forrás könyvtár|Cél könyvtár|Utolsó mentés|Következő mentés|"
        "Utolsó sikeres mentés"};
    return titles;
}

// A null clock is replaced by the system clock. The reset runs without the lock because no other
// thread can reach the object yet.
BackupWindowModel::BackupWindowModel(SessionStore store, std::shared_ptr<const Clock> clock,
                                     BackupRunner& runner, StopFlag& stopFlag)
    : store_(std::move(store)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      runner_(runner),
      stopFlag_(stopFlag) {
    ResetSessionGridLocked();
}

GridModel BackupWindowModel::Grid() const {
    std::lock_guard lock(mutex_);
    return grid_;
}

void BackupWindowModel::SetCurrentRow(int row) {
    std::lock_guard lock(mutex_);
    grid_.SetCurrentRow(row);
}

int BackupWindowModel::CurrentRow() const {
    std::lock_guard lock(mutex_);
    return grid_.CurrentRow();
}

void BackupWindowModel::ResetSessionGrid() {
    std::lock_guard lock(mutex_);
    ResetSessionGridLocked();
}

// Also forgets how many rows came from files; ReloadSessionList sets that again.
void BackupWindowModel::ResetSessionGridLocked() {
    grid_.ClearGrid();
    grid_.TitlesFromList(titleLines_.empty() ? DefaultSessionGridTitles() : titleLines_);
    listedRows_ = 0;
}

// Kept so that later resets reuse these titles. The rows themselves are left alone.
void BackupWindowModel::ApplyGridTitles(const std::vector<std::string>& titleLines) {
    std::lock_guard lock(mutex_);
    titleLines_ = titleLines;
    grid_.TitlesFromList(titleLines_.empty() ? DefaultSessionGridTitles() : titleLines_);
}

void BackupWindowModel::ReloadSessionList() {
    std::lock_guard lock(mutex_);
    ReloadSessionListLocked();
}

// Data rows are numbered from 1, and the grid's row count is one more than its data rows. Example:
// with 3 files and 5 old data rows, listedRows_ becomes 3 and SetRowCount(4) drops rows 4 and 5.
// With no files, one cleared row remains. Load problems are thrown only after every row has been
// written.
void BackupWindowModel::ReloadSessionListLocked() {
    std::string firstProblem;
    int row = 1;
    for (const auto& listed : store_.ListSessions()) {
        if (row > grid_.DataRowCount())
            grid_.SetRowCount(row + 1);
        if (listed.number.empty()) {
            grid_.ClearRow(row);
        } else {
            try {
                FillSessionRowLocked(row, listed.number);
            } catch (const Error& e) {
                // One broken file must not hide the sessions listed after it
                // (nor keep them from the scheduler): its row keeps its number,
                // which the scheduler never starts, and says what is wrong.
                const std::string problem =
                    Message(Msg::SessionListProblem,
                            {JoinPath(store_.Folder(), listed.fileName), e.what()});
                grid_.ClearRow(row);
                grid_.SetCell(row, kColNumber, listed.number);
                grid_.SetCell(row, kColDescription, problem);
                if (firstProblem.empty())
                    firstProblem = problem;
            }
        }
        ++row;
    }
    listedRows_ = row - 1;
    // Rows of files that are gone would still look like sessions that run.
    if (grid_.DataRowCount() > listedRows_) {
        grid_.SetRowCount(std::max(listedRows_, 1) + 1);
        if (listedRows_ == 0)
            grid_.ClearRow(1);
    }
    if (!firstProblem.empty())
        throw InputError(firstProblem);
}

void BackupWindowModel::FillSessionRow(int row, const std::string& number) {
    std::lock_guard lock(mutex_);
    FillSessionRowLocked(row, number);
}

// The active cell is written with a leading "#", which SessionRowIsActive strips again.
void BackupWindowModel::FillSessionRowLocked(int row, const std::string& number) {
    SessionRecord r = store_.LoadSession(number);
    grid_.SetCell(row, kColActive, "#" + FlagText(r.ChBactive));
    grid_.SetCell(row, kColNumber, number);
    grid_.SetCell(row, kColDescription, r.EDescript);
    grid_.SetCell(row, kColSource, r.ESourceDir);
    grid_.SetCell(row, kColDest, r.EDestDir);
    grid_.SetCell(row, kColLast, r.ELastExecute);
    grid_.SetCell(row, kColNext, r.ENextExecute);
    grid_.SetCell(row, kColLastSuccess, LastSuccessLocked(number));
}

// An empty number or one without history gives an empty cell.
std::string BackupWindowModel::LastSuccessLocked(const std::string& number) const {
    const auto success = lastSuccesses_.find(number);
    return number.empty() || success == lastSuccesses_.end() ? std::string() : success->second;
}

// Every data row is refreshed, so rows whose number has no entry get an empty cell.
void BackupWindowModel::SetLastSuccesses(std::map<std::string, std::string> times) {
    std::lock_guard lock(mutex_);
    lastSuccesses_ = std::move(times);
    for (int row = 1; row <= grid_.DataRowCount(); ++row)
        grid_.SetCell(row, kColLastSuccess, LastSuccessLocked(grid_.Cell(row, kColNumber)));
}

// running_ covers this model's own run from prepare to end; the runner's flag covers runs started
// elsewhere.
bool BackupWindowModel::IsBusyLocked() const {
    return running_ || runner_.IsBusy();
}

bool BackupWindowModel::IsBusy() const {
    std::lock_guard lock(mutex_);
    return IsBusyLocked();
}

// The editor is marked open only when a reference is returned; a busy model returns nullopt.
std::optional<std::string> BackupWindowModel::BeginNew() {
    std::lock_guard lock(mutex_);
    if (IsBusyLocked())
        return std::nullopt;
    editorOpen_ = true;
    return std::string();
}

// Example: cloning the row with number "12" gives "+12".
std::optional<std::string> BackupWindowModel::BeginWithSelected(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    if (IsBusyLocked())
        return std::nullopt;
    std::string number = grid_.Cell(grid_.CurrentRow(), kColNumber);
    if (IsBlank(number))
        return std::nullopt;
    editorOpen_ = true;
    return prefix + number;
}

std::optional<std::string> BackupWindowModel::BeginEdit() {
    return BeginWithSelected("");
}

std::optional<std::string> BackupWindowModel::BeginClone() {
    return BeginWithSelected("+");
}

// The editor is marked closed before the reload, so it stays closed even if the reload throws.
void BackupWindowModel::EndEditor(bool confirmed) {
    std::lock_guard lock(mutex_);
    editorOpen_ = false;
    if (confirmed)
        ReloadSessionListLocked();
}

void BackupWindowModel::SetEditorOpen(bool open) {
    std::lock_guard lock(mutex_);
    editorOpen_ = open;
}

bool BackupWindowModel::EditorOpen() const {
    std::lock_guard lock(mutex_);
    return editorOpen_;
}

// A sole data row is reset rather than deleted, which leaves the grid's single empty row.
// Otherwise the current row goes, and listedRows_ shrinks only when that row was one of the file
// rows. The file is deleted after the grid changes; a blank number removes the row but deletes no
// file.
std::string BackupWindowModel::DeleteSelected() {
    std::lock_guard lock(mutex_);
    if (IsBusyLocked())
        return {};
    std::string number;
    if (grid_.DataRowCount() == 1) {
        number = grid_.Cell(1, kColNumber);
        ResetSessionGridLocked();
    } else {
        int row = grid_.CurrentRow();
        number = grid_.Cell(row, kColNumber);
        grid_.DeleteRow(row);
        if (row <= listedRows_)
            --listedRows_;
    }
    if (IsBlank(number))
        return {};
    store_.DeleteSession(number);
    return number;
}

void BackupWindowModel::SetStopToggle(bool down) {
    std::lock_guard lock(mutex_);
    stopToggle_ = down;
    if (down)
        stopFlag_.Request();
    else
        stopFlag_.Clear();
}

bool BackupWindowModel::StopToggle() const {
    std::lock_guard lock(mutex_);
    return stopToggle_;
}

// 0 means no data row holds the number.
int BackupWindowModel::RowOfNumberLocked(const std::string& number) const {
    for (int r = 1; r <= grid_.DataRowCount(); ++r)
        if (grid_.Cell(r, kColNumber) == number)
            return r;
    return 0;
}

// Returns NotStarted with an empty number while stopping or busy. For a grid row, the row's active
// cell is checked before the file is loaded. With row 0, only the loaded record decides. Only the
// Ran result sets running_, so each one must go on to ExecuteRun, which clears it.
RunResult BackupWindowModel::PrepareRunLocked(int row, const std::string& givenNumber) {
    RunResult result;
    if (stopToggle_ || stopFlag_.IsSet() || IsBusyLocked())
        return result;
    result.number = row > 0 ? grid_.Cell(row, kColNumber) : givenNumber;
    if (IsBlank(result.number))
        return result;
    if (row > 0 && !SessionRowIsActive(grid_.Cell(row, kColActive))) {
        result.status = RunResult::Status::Inactive;
        return result;
    }
    try {
        result.session = store_.LoadSession(result.number);
    } catch (const Error& e) {
        result.status = RunResult::Status::LoadFailed;
        result.error = e.what();
        return result;
    }
    if (!result.session.ChBactive) {
        result.status = RunResult::Status::Inactive;
        return result;
    }
    result.status = RunResult::Status::Ran;
    running_ = true;
    return result;
}

// The handlers are tried in order, so PhaseFailure keeps its phase before SilentStop and
// std::exception are reached. A stop or failed phase counts as Stopped when the stop flag is set,
// and Failed otherwise.
void BackupWindowModel::ExecuteRun(RunResult& result, ProgressObserver& observer,
                                   bool announceStart) {
    try {
        if (onRunStarting)
            onRunStarting(Text(Msg::Running), Message(Msg::RunStarting, {result.number}),
                          announceStart);
        result.outcome = runner_.RunBackup(result.session, observer);
    } catch (const PhaseFailure& e) {
        result.outcome = stopFlag_.IsSet() ? RunOutcome::Stopped : RunOutcome::Failed;
        if (result.outcome == RunOutcome::Failed)
            result.failedPhase = e.Phase();
    } catch (const SilentStop&) {
        result.outcome = stopFlag_.IsSet() ? RunOutcome::Stopped : RunOutcome::Failed;
    } catch (const RefusedError& e) {
        // Another run holds the session-year folder: nothing was done.
        result.outcome = RunOutcome::Refused;
        result.error = e.what();
    } catch (const std::exception& e) {
        result.outcome = RunOutcome::Failed;
        result.error = e.what();
    }
    // A run that returned normally after the user's stop is a stopped run.
    if (result.outcome == RunOutcome::Succeeded && stopFlag_.IsSet())
        result.outcome = RunOutcome::Stopped;
    // The lock is taken again only to clear the busy mark.
    std::lock_guard lock(mutex_);
    running_ = false;
}

// The lock is released before the runner is called, so the list stays usable during the run.
RunResult BackupWindowModel::RunSelected(ProgressObserver& observer) {
    RunResult result;
    {
        std::lock_guard lock(mutex_);
        result = PrepareRunLocked(grid_.CurrentRow(), {});
    }
    if (result.status == RunResult::Status::Ran)
        ExecuteRun(result, observer);
    return result;
}

// The row is selected when listed. Preparing with row 0 skips the grid's active cell, so a number
// absent from the list can still run.
RunResult BackupWindowModel::RunSession(const std::string& number, ProgressObserver& observer) {
    RunResult result;
    {
        std::lock_guard lock(mutex_);
        int row = RowOfNumberLocked(number);
        if (row > 0)
            grid_.SetCurrentRow(row);
        result = PrepareRunLocked(0, number);
    }
    if (result.status == RunResult::Status::Ran)
        ExecuteRun(result, observer);
    return result;
}

}  // namespace pellmar
