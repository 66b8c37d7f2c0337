#pragma once
// The session editor's logic: the current session record as its controls
// hold it, the list and schedule editing, validation and confirmation. The
// desktop dialog shows this model and forwards its clicks; the command line
// drives the same model (see session_fields.h). The model belongs to the
// thread that shows the dialog; the scheduler never touches it (runs load
// their own copy of a session).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "sessions/editor_texts.h"
#include "sessions/session_record.h"
#include "sessions/session_store.h"

namespace pellmar {

enum class EditorTab { General = 0, Filter = 1, Schedule = 2, Keep = 3 };

// The lists of the filter tab with an add button (the first four) and the
// size list.
enum class EditorList { DirInclude, DirExclude, FileInclude, FileExclude, Size };

// The entry values of the size condition.
enum class SizeComparison { Equal = 0, Smaller = 1, Greater = 2 };
enum class SizeUnit { Kb = 0, Mb = 1, Gb = 2 };

// Control ranges of the spin edits.
constexpr int kFilterSizeMin = 1, kFilterSizeMax = 1024;
constexpr int kRepeatHourlyMin = 0, kRepeatHourlyMax = 1024;
constexpr int kRepeatWeeklyMin = 1, kRepeatWeeklyMax = 1024;
constexpr int kWeekdayCount = 7, kMonthDayCount = 31;

// Which parts of the dialog are shown: the backup variant shows everything;
// the restore filter dialog hides the description, the destination and the
// schedule tab, and keeps no session file.
struct EditorLayout {
    bool descriptionVisible = true;
    bool sourceVisible = true;
    bool destVisible = true;
    bool scheduleVisible = true;
};

class SessionEditorModel {
  public:
    SessionEditorModel(SessionStore store, std::shared_ptr<const Clock> clock,
                       EditorLayout layout = {});

    // The controls' values (the current session record).
    SessionRecord& Record() { return record_; }
    const SessionRecord& Record() const { return record_; }
    // The keep policy and the mirror, kept beside the session file.
    SessionExtras& Extras() { return extras_; }
    const SessionExtras& Extras() const { return extras_; }
    const SessionStore& Store() const { return store_; }

    // What the dialog is opened for: "" new, a number edit, "+" number
    // clone, "none" no session file.
    void SetSessionRef(std::string ref) { sessionRef_ = std::move(ref); }
    const std::string& SessionRef() const { return sessionRef_; }

    EditorCaptions& Captions() { return captions_; }
    const EditorCaptions& Captions() const { return captions_; }
    const EditorLayout& Layout() const { return layout_; }

    // Where the dialog sends the user: the active tab and the control that
    // gets the focus (its control name), set by ClearEditor and by a failed
    // ValidateInput.
    EditorTab ActiveTab() const { return activeTab_; }
    const std::string& FocusControl() const { return focusControl_; }
    void SetActiveTab(EditorTab tab) { activeTab_ = tab; }

    // Resets every control: edits and lists empty, spin edits to their
    // minimum, combo boxes to the first item, check boxes checked, the time
    // 00:00, check lists unchecked, the schedule and exception grids to one
    // empty row. With `focus`, the first tab and EDescript.
    void ClearEditor(bool focus);

    // The required fields in order (description, source, destination, each
    // when visible), then the schedule: a row that exists and fires. Sets
    // ENextExecute. Throws InputError with the editor's message, after
    // pointing ActiveTab/FocusControl at the field concerned.
    void ValidateInput();

    // Loads the record for SessionRef: "none" nothing; otherwise ClearEditor,
    // then a clone loads the source and gets a new number and an empty last
    // execution, a new session gets a new number, an edit loads the session.
    // An edit and a clone load the session's keep policy and mirror too.
    // A load failure leaves the cleared record and throws.
    void LoadForMode(bool focus);

    // OK: ValidateInput, then (unless SessionRef is "none") the record is
    // checked for values the file cannot hold, the mirror (EMirror) and the
    // free-space entry (EMinFree) are read (pointing ActiveTab and
    // FocusControl at the first such control), and the record is saved,
    // then its keep policy and mirror beside it. A local folder as the
    // mirror is stored as an absolute path: runs start from anywhere. A
    // new session or a clone whose number was taken meanwhile gets the next
    // free number, so nothing is overwritten. Throws and saves nothing on a
    // failure.
    void Confirm();

    // The session number shown in the dialog.
    const std::string& SessionNumber() const { return record_.number; }

    // --- keep tab ---
    // The free-space entry (EMinFree) as the user typed it; until it is set,
    // the loaded floor as it is written ("20G", "5%"; "" for none). Confirm
    // reads a typed entry into Extras().keep.minFree.
    std::string MinFreeEntry() const;
    void SetMinFreeEntry(std::string text);
    // The keep policy as the keep tab's fields show it, for its summary
    // line: a typed entry that does not read (yet) counts as no floor.
    KeepPolicy ShownKeepPolicy() const;

    // --- filter tab ---
    // Appends the entry field's text, unchanged, to its list when it is not
    // blank; the entry field is emptied in every case.
    void AddListEntry(EditorList list);
    // The size condition of the entry controls, e.g. "méret < 5120".
    std::string SizeEntryText() const;
    // Appends SizeEntryText() to LBFilterSize; the entry controls stay.
    void AddSizeEntry();
    void SetSizeEntry(SizeComparison comparison, int value, SizeUnit unit);
    // Popup "Törlés" / "Mindent töröl" on a list.
    void DeleteListEntry(EditorList list, int index);
    void DeleteAllListEntries(EditorList list);
    std::vector<std::string>& List(EditorList list);

    // --- schedule tab ---
    std::vector<bool> WeekdayChecks() const;
    std::vector<bool> MonthDayChecks() const;
    void SetWeekdayChecks(const std::vector<bool>& checks);
    void SetMonthDayChecks(const std::vector<bool>& checks);
    // "Mindent kijelöl": every day of the month takes the box's state.
    void SetAllDays(bool on);

    // The entry controls into a schedule row / exception row.
    void FillScheduleRow(GridRow& row) const;
    void FillExceptionRow(GridRow& row) const;
    // SBAddTimed: the entry replaces the one schedule row; ENextExecute is
    // computed again.
    void AddScheduleRow();
    // SBAddTimedExc: the entry is appended as an exception row (into the
    // empty first row when there is no exception yet); ENextExecute again.
    void AddExceptionRow();
    // Popup on the exception grid: removes a data row (0-based), or empties
    // the grid when it is the only one; ENextExecute again.
    void DeleteExceptionRow(int index);
    void DeleteAllExceptionRows();
    // Double click on a row (0-based): its values into the entry controls;
    // a row whose cells are all blank loads nothing.
    void PickScheduleRow(int index);
    void PickExceptionRow(int index);

    void ResetScheduleGrid();
    void ResetExceptionGrid();

    // What the grids show: titles (column 0 empty) and cell texts, the mask
    // columns as the captions of their set items. Columns count from 1 for
    // the data cells, as in the grid.
    std::vector<std::string> ScheduleTitles() const { return ScheduleGridTitles(captions_); }
    std::vector<std::string> ExceptionTitles() const { return ExceptionGridTitles(captions_); }
    std::string ScheduleCellText(int index, int col) const;
    std::string ExceptionCellText(int index, int col) const;
    // The hint over a schedule cell: the mask text in columns 4 and 5, else empty.
    std::string ScheduleHint(int index, int col) const;
    // The hint over an exception cell: the mask text in columns 2 and 3,
    // which a narrow grid may show cut off, else empty.
    std::string ExceptionHint(int index, int col) const;

    // Start folders of the folder picker: the field when usable, else the
    // user's home folder.
    std::string SourcePickerStart() const;
    std::string DestPickerStart() const;

  private:
    void RefreshNextExecute();
    [[noreturn]] void FailField(EditorTab tab, const char* control, const std::string& message);
    std::string& EntryOf(EditorList list);

    SessionStore store_;
    std::shared_ptr<const Clock> clock_;
    EditorLayout layout_;
    EditorCaptions captions_;
    SessionRecord record_;
    SessionExtras extras_;
    std::optional<std::string> minFreeEntry_;
    std::string sessionRef_;
    EditorTab activeTab_ = EditorTab::General;
    std::string focusControl_;
};

}  // namespace pellmar
