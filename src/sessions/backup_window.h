#pragma once
// The backup window's logic: the session list, and the new, edit, delete,
// clone, run and stop actions. The window shows the list and forwards its
// buttons; the scheduler check (schedule_check.h) reads the same list.
//
// Every operation takes the model's lock for its work on the list, so the
// user interface thread and the scheduler's worker thread may both call it.
// The lock is never held while a backup runs.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/progress.h"
#include "sessions/backup_runner.h"
#include "sessions/grid_model.h"
#include "sessions/session_store.h"

namespace pellmar {

// Columns of the session list.
enum SessionColumn : int {
    kColActive = 1,
    kColNumber = 2,
    kColDescription = 3,
    kColSource = 4,
    kColDest = 5,
    kColLast = 6,
    kColNext = 7,
    // The last successful backup from the run history; kColLast stays the
    // schedule's last execution, as the session file holds it.
    kColLastSuccess = 8,
};
constexpr int kSessionGridColumns = 9;

// The active flag of a list row ("#-1" / "#0"); a cell that does not read is off.
bool SessionRowIsActive(const std::string& cell);

// The titles used when the language gives none (section BCK_STRGRSESSIONS).
const std::vector<std::string>& DefaultSessionGridTitles();

struct RunResult {
    enum class Status {
        Ran,         // the runner was called; see outcome
        NotStarted,  // stop requested, busy, no session selected
        Inactive,    // the session is not active
        LoadFailed,  // the session file could not be loaded; see error
    };
    Status status = Status::NotStarted;
    RunOutcome outcome = RunOutcome::Refused;
    std::string number;
    std::string error;  // the failure's message, when there is one
    // The phase that failed, as its log line names it; empty when no phase
    // failed (a success, a stop, a failed preparation: see error).
    std::string failedPhase;
    SessionRecord session;  // the record the run was given
};

class BackupWindowModel {
  public:
    BackupWindowModel(SessionStore store, std::shared_ptr<const Clock> clock, BackupRunner& runner,
                      StopFlag& stopFlag);

    const SessionStore& Store() const { return store_; }
    std::shared_ptr<const Clock> ClockRef() const { return clock_; }

    // A copy of the list for showing it.
    GridModel Grid() const;
    void SetCurrentRow(int row);
    int CurrentRow() const;

    // ClearGrid and the titles. The constructor does this; call
    // ReloadSessionList after it to fill the list.
    void ResetSessionGrid();
    // The titles from the lines of BCK_STRGRSESSIONS (defaults when empty).
    void ApplyGridTitles(const std::vector<std::string>& titleLines);
    // Rebuilds the rows from the session files: one row per file in name
    // order, an empty row for a name without a number; rows beyond the files
    // are removed (one empty row stays when there is no file). A file that
    // does not load leaves a row with its number and the problem as its
    // description, and the rebuild goes on; afterwards the first such
    // failure is thrown as InputError naming the file.
    void ReloadSessionList();
    // Loads the session and fills the row from it.
    void FillSessionRow(int row, const std::string& number);
    // The last successful backup of each session, by number (the run
    // history's word); fills the listed rows now and on every rebuild.
    void SetLastSuccesses(std::map<std::string, std::string> times);

    // Whether a run is going on (this model's or the engine's).
    bool IsBusy() const;

    // New / edit / clone: the editor's SessionRef ("", the number, "+" the
    // number), or nullopt when the action does nothing (busy, no number).
    // The editor counts as open until EndEditor.
    std::optional<std::string> BeginNew();
    std::optional<std::string> BeginEdit();
    std::optional<std::string> BeginClone();
    // After the modal editor: reloads the list when it was confirmed (and
    // throws as ReloadSessionList does).
    void EndEditor(bool confirmed);
    // For an editor opened by other means (the restore window's).
    void SetEditorOpen(bool open);
    bool EditorOpen() const;

    // Deletes the selected session (its file; its backups stay). Returns the
    // number whose file was deleted, or empty when none (busy, blank row).
    std::string DeleteSelected();

    // The stop toggle: down requests the stop of a running backup and keeps
    // new runs from starting.
    void SetStopToggle(bool down);
    bool StopToggle() const;

    // Runs the selected session now, on the calling thread.
    RunResult RunSelected(ProgressObserver& observer);
    // Runs the session of that number (the command line's run).
    RunResult RunSession(const std::string& number, ProgressObserver& observer);

    // Called with the balloon's title and text just before a run starts, on
    // the thread that runs it (the scheduler's worker for scheduled runs).
    // `announce` is false for a scheduled retry of a failed run: it starts
    // without the balloon, but it is a run going on all the same.
    std::function<void(const std::string& title, const std::string& text, bool announce)>
        onRunStarting;

  private:
    friend class ScheduleChecker;

    bool IsBusyLocked() const;
    // Opens the editor on the selected row's session ("" edit, "+" clone).
    std::optional<std::string> BeginWithSelected(const std::string& prefix);
    void ResetSessionGridLocked();
    void ReloadSessionListLocked();
    void FillSessionRowLocked(int row, const std::string& number);
    std::string LastSuccessLocked(const std::string& number) const;
    int RowOfNumberLocked(const std::string& number) const;
    // The run's first half under the lock: the tests, the load, the busy mark.
    RunResult PrepareRunLocked(int row, const std::string& number);
    // The run itself, without the lock.
    void ExecuteRun(RunResult& result, ProgressObserver& observer, bool announceStart = true);

    mutable std::mutex mutex_;
    SessionStore store_;
    std::shared_ptr<const Clock> clock_;
    BackupRunner& runner_;
    StopFlag& stopFlag_;
    GridModel grid_{kSessionGridColumns};
    std::vector<std::string> titleLines_;
    std::map<std::string, std::string> lastSuccesses_;
    int listedRows_ = 0;  // data rows the last rebuild filled from files
    bool editorOpen_ = false;
    bool stopToggle_ = false;
    bool running_ = false;
};

}  // namespace pellmar
