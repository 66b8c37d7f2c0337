/*
 * Keeps the session editor's state and turns dialog actions into edits of it. The state is one
 * SessionRecord holding every control's value, the keep policy and mirror extras, a pending
 * free-space entry, and the tab and control to focus. LoadForMode fills the record from the
 * SessionStore according to the session reference, and the filter and schedule methods edit its
 * lists, masks and grids. Confirm validates, reads the extras entries and saves the record and its
 * extras. Grid edits recompute ENextExecute through the injected clock. Failed checks set
 * ActiveTab and FocusControl before throwing InputError, so the dialog can send the user to the
 * field concerned.
 */
#include "sessions/session_editor.h"

#include <algorithm>
#include <cstdlib>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"
#include "sessions/schedule.h"
#include "sessions/session_file.h"

namespace pellmar {

namespace {

// The low kMonthDayCount bits set, one per day of the month: with 31 days this is 2^31 - 1, every
// day ticked.
constexpr long long kMonthDayBits = (1LL << kMonthDayCount) - 1;

// Expands a bit mask into count check states, bit i giving check i; mask 5 with count 7 sets
// checks 0 and 2 and clears the rest.
std::vector<bool> ChecksOf(long long mask, int count) {
    std::vector<bool> checks(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        checks[static_cast<std::size_t>(i)] = MaskHasBit(mask, i);
    return checks;
}

// The inverse of ChecksOf. It stops at the shorter of count and checks.size(), so a short vector
// leaves the higher bits clear and extra entries are ignored; {true, false, true} gives 5.
long long MaskOf(const std::vector<bool>& checks, int count) {
    long long mask = 0;
    for (int i = 0; i < count && i < static_cast<int>(checks.size()); ++i)
        if (checks[static_cast<std::size_t>(i)])
            mask |= 1LL << i;
    return mask;
}

// Row index counts from 0 and col from 1, as the grid counts. An index outside the rows, a column
// below 1 or a column past the row's end yields an empty string instead of throwing.
std::string CellAt(const std::vector<GridRow>& rows, int index, int col) {
    if (index < 0 || index >= static_cast<int>(rows.size()) || col < 1)
        return {};
    const GridRow& row = rows[static_cast<std::size_t>(index)];
    return static_cast<std::size_t>(col - 1) < row.size() ? row[static_cast<std::size_t>(col - 1)]
                                                          : std::string();
}

// The value of a spin edit read from a cell, or the fallback when it does not read.
int SpinValue(const std::string& cell, int fallback, int minimum, int maximum) {
    long long v = 0;
    if (!TryParseInt(Trim(cell), v))
        v = fallback;
    // The value is clamped into the control's range: "2000" with range 0..1024 gives 1024, and a
    // blank cell gives the fallback, itself clamped.
    return static_cast<int>(std::clamp<long long>(v, minimum, maximum));
}

// Uses HOME only when it is set and non-empty; otherwise the root folder.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

// Normalises a time of day to "hh:nn". Unreadable text throws InputError naming it, which reaches
// the caller of FillScheduleRow.
std::string TimeOfDayText(const std::string& text) {
    auto t = ParseTimeOfDay(text);
    if (!t)
        throw InputError(Message(Msg::NotValidTime, {text}));
    return FormatDateTime("hh:nn", *t);
}

// A blank reference or one containing '+' means the save creates a file under a newly allocated
// number, unlike an edit.
bool IsNewOrClone(const std::string& ref) {
    return IsBlank(ref) || ref.find('+') != std::string::npos;
}

// The tab that shows a control of the record.
EditorTab TabOfControl(const std::string& control) {
    static const char* const kGeneral[] = {"EDescript", "ESourceDir", "EDestDir"};
    static const char* const kSchedule[] = {"DTPTimeStart", "ELastExecute", "ENextExecute",
                                            "FRMGridSessTimeSt", "FRMGridSessTimeStExc"};
    for (const char* name : kGeneral)
        if (control == name)
            return EditorTab::General;
    for (const char* name : kSchedule)
        if (control == name)
            return EditorTab::Schedule;
    // Any control in neither table is reported on the filter tab; Confirm uses this to route a
    // CheckStorable failure by its key.
    return EditorTab::Filter;
}

// A grid row with nothing in it: the empty row of a cleared grid.
bool IsBlankRow(const GridRow& row) {
    // A row with no cells also counts as blank, since all_of over nothing is true.
    return std::all_of(row.begin(), row.end(),
                       [](const std::string& cell) { return IsBlank(cell); });
}

}  // namespace

// A null clock falls back to the system clock, so clock_ is non-null wherever Now() is called.
SessionEditorModel::SessionEditorModel(SessionStore store, std::shared_ptr<const Clock> clock,
                                       EditorLayout layout)
    : store_(std::move(store)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      layout_(layout) {}

// --- modes ---

void SessionEditorModel::ClearEditor(bool focus) {
    // A fresh record is the cleared state of every control; the "Mindent
    // kijelöl" box is checked without ticking every day, whatever the
    // previous session held, so a new session starts the same every time.
    record_ = SessionRecord{};
    record_.ChBAllSet = true;
    // Each grid gets one empty row, the row AddScheduleRow overwrites and AddExceptionRow fills
    // first.
    ResetScheduleGrid();
    ResetExceptionGrid();
    if (focus) {
        activeTab_ = EditorTab::General;
        focusControl_ = "EDescript";
    }
}

void SessionEditorModel::LoadForMode(bool focus) {
    // With no session file, the current record, extras and entry are left untouched, not even
    // cleared.
    if (sessionRef_ == "none")
        return;
    ClearEditor(focus);
    // Extras and a typed free-space entry from an earlier session must not carry over.
    extras_ = {};
    minFreeEntry_.reset();
    // A clone: "+12" loads session 12. The copy gets a new number and an empty last execution, so
    // it reads as never run, and it keeps the source's extras. Both are loaded into locals first,
    // so a throwing load leaves the cleared record.
    if (sessionRef_.find('+') != std::string::npos) {
        const std::string source = StripLeading(sessionRef_, "+");
        SessionRecord loaded = store_.LoadSession(source);
        SessionExtras extras = store_.LoadExtras(source);
        loaded.number = store_.AllocateNumber();
        loaded.ELastExecute.clear();
        record_ = std::move(loaded);
        extras_ = std::move(extras);
    } else if (IsBlank(sessionRef_)) {
        // A new session: the cleared record only needs a number.
        record_.number = store_.AllocateNumber();
    } else {
        // Loading into a local first means a throwing LoadSession leaves the cleared record in
        // place.
        SessionRecord loaded = store_.LoadSession(sessionRef_);
        extras_ = store_.LoadExtras(sessionRef_);
        record_ = std::move(loaded);
    }
}

// Points the dialog at the failing control, then throws. Callers rely on it never returning.
[[noreturn]] void SessionEditorModel::FailField(EditorTab tab, const char* control,
                                                const std::string& message) {
    activeTab_ = tab;
    focusControl_ = control;
    throw InputError(message);
}

void SessionEditorModel::ValidateInput() {
    // The required fields, bound by reference to the live record and captions. They are checked in
    // order, so the first blank visible one is reported.
    struct Required {
        bool visible;
        const std::string& value;
        const std::string& caption;
        const char* control;
    } required[] = {
        {layout_.descriptionVisible, record_.EDescript, captions_.Label6, "EDescript"},
        {layout_.sourceVisible, record_.ESourceDir, captions_.Label7, "ESourceDir"},
        {layout_.destVisible, record_.EDestDir, captions_.Label8, "EDestDir"},
    };
    // A hidden field is never required; the message names the field by its caption.
    for (const auto& field : required)
        if (field.visible && IsBlank(field.value))
            FailField(EditorTab::General, field.control,
                      Message(Msg::FieldNotFilled, {FieldName(field.caption)}));

    // Layouts without the schedule tab skip the schedule checks and leave ENextExecute as it was.
    if (!layout_.scheduleVisible)
        return;
    const auto& schedule = record_.FRMGridSessTimeSt;
    // The schedule counts as present only when the first row's first cell, the start time, is
    // non-blank. A cleared grid's one empty row fails here.
    if (schedule.empty() || schedule.front().empty() || IsBlank(schedule.front()[0]))
        FailField(EditorTab::Schedule, "FRMGridSessTimeSt", Text(Msg::NoSchedule));

    // Stored before the check, so a passing validation leaves the fresh next run in the record for
    // Confirm to save.
    record_.ENextExecute = ComputeNextRun(record_, clock_->Now());
    if (record_.ENextExecute.empty()) {
        // A schedule that can never fire would sit in the list forever
        // without running; say why instead of accepting it.
        const GridRow& row = schedule.front();
        // Columns 3 and 4 (0-based) hold the weekday and month-day masks. When both read as 0, no
        // day is selected, which gets its own message instead of the generic one.
        bool noDays = row.size() >= 5 && IntOrDefault(Trim(row[3]), "0") == 0 &&
                      IntOrDefault(Trim(row[4]), "0") == 0;
        FailField(EditorTab::Schedule, "FRMGridSessTimeSt",
                  Text(noDays ? Msg::ScheduleNoDays : Msg::ScheduleNeverFires));
    }
}

void SessionEditorModel::Confirm() {
    ValidateInput();
    // Validation still runs with no session file; only storing is skipped.
    if (sessionRef_ == "none")
        return;
    try {
        // CheckStorable throws UnstorableValue keyed by a control name; TabOfControl turns that
        // key into the tab to show.
        CheckStorable(record_);
    } catch (const UnstorableValue& e) {
        FailField(TabOfControl(e.Key()), e.Key().c_str(), e.what());
    }
    // Works on a copy, so a failure below leaves extras_ unchanged and nothing is saved.
    SessionExtras extras = extras_;
    if (!extras.mirror.empty()) {
        try {
            CheckMirrorTarget(extras.mirror);
        } catch (const InputError& e) {
            FailField(EditorTab::General, "EMirror",
                      Message(Msg::FieldBadValue, {FieldName(captions_.LMirror), e.what()}));
        }
        // Only a local folder is made absolute; a remote target is kept as typed.
        if (MirrorIsLocalFolder(extras.mirror))
            extras.mirror = AbsolutePath(extras.mirror);
    }
    // Only a typed entry replaces the loaded floor, and a blank entry means no floor.
    if (minFreeEntry_) {
        extras.keep.minFree = {};
        if (!IsBlank(*minFreeEntry_)) {
            try {
                extras.keep.minFree = ParseFreeSpaceFloor(*minFreeEntry_);
            } catch (const InputError& e) {
                FailField(EditorTab::Keep, "EMinFree",
                          Message(Msg::FieldBadValue, {FieldName(captions_.LMinFree), e.what()}));
            }
        }
    }
    // An edit writes back over its own file, so only new and cloned sessions have their number
    // checked.
    if (IsNewOrClone(sessionRef_) && FileExists(store_.PathOf(record_.number))) {
        // Another program took the number while the dialog was open.
        record_.number = store_.AllocateNumber();
    }
    // The record is saved first, then the extras under the same number, which may have been
    // reallocated just above.
    store_.SaveSession(record_);
    store_.SaveExtras(record_.number, extras);
    // The saved extras become current and the typed entry is consumed, so MinFreeEntry now shows
    // the saved floor's text.
    extras_ = std::move(extras);
    minFreeEntry_.reset();
}

// --- keep tab ---

std::string SessionEditorModel::MinFreeEntry() const {
    // Until the user types, this is the loaded floor in its canonical text.
    return minFreeEntry_ ? *minFreeEntry_ : extras_.keep.minFree.Text();
}

void SessionEditorModel::SetMinFreeEntry(std::string text) {
    minFreeEntry_ = std::move(text);
}

KeepPolicy SessionEditorModel::ShownKeepPolicy() const {
    KeepPolicy policy = extras_.keep;
    if (minFreeEntry_) {
        // A typed entry replaces the loaded floor even while it does not parse; the policy then
        // has no floor.
        policy.minFree = {};
        try {
            if (!IsBlank(*minFreeEntry_))
                policy.minFree = ParseFreeSpaceFloor(*minFreeEntry_);
        } catch (const InputError&) {
            // Still being typed: the summary shows the rest.
        }
    }
    return policy;
}

// --- filter tab ---

std::string& SessionEditorModel::EntryOf(EditorList list) {
    switch (list) {
        case EditorList::DirInclude:
            return record_.EDirFilterCont;
        case EditorList::DirExclude:
            return record_.EDirFilterInCont;
        case EditorList::FileInclude:
            return record_.EFileFilterCont;
        case EditorList::FileExclude:
            return record_.EFileFilterInCont;
        // The size list is built from the spin and combo controls, not a text entry, so asking for
        // its entry throws Error.
        case EditorList::Size:
            break;
    }
    throw Error("the size list has no entry field");
}

std::vector<std::string>& SessionEditorModel::List(EditorList list) {
    switch (list) {
        case EditorList::DirInclude:
            return record_.LBDirFilterCont;
        case EditorList::DirExclude:
            return record_.LBDirFilterInCont;
        case EditorList::FileInclude:
            return record_.LBFileFilterCont;
        case EditorList::FileExclude:
            return record_.LBFileFilterInCont;
        case EditorList::Size:
            return record_.LBFilterSize;
    }
    // Reached only for a value outside the enum; it falls back to the size list.
    return record_.LBFilterSize;
}

void SessionEditorModel::AddListEntry(EditorList list) {
    // Size entries come from the size controls rather than an entry field.
    if (list == EditorList::Size) {
        AddSizeEntry();
        return;
    }
    std::string& entry = EntryOf(list);
    // A blank entry is not appended, but it is still cleared.
    if (!IsBlank(entry))
        List(list).push_back(entry);
    entry.clear();
}

std::string SessionEditorModel::SizeEntryText() const {
    static const char* const kOperators[] = {" = ", " < ", " > "};
    static const long long kUnits[] = {1, 1024, 1048576};
    // Out-of-range combo indices are clamped, so the tables below are never indexed past their
    // ends.
    int comparison = std::clamp(record_.CBFilterCont, 0, 2);
    int unit = std::clamp(record_.CBFilterSize, 0, 2);
    // The value is converted to KB. For example, CBFilterCont 1, SEFilterSize 5 and CBFilterSize 1
    // give the size word, " < " and 5 * 1024 = 5120.
    long long kb = static_cast<long long>(record_.SEFilterSize) * kUnits[unit];
    return Text(Msg::SizeWord) + kOperators[comparison] + std::to_string(kb);
}

void SessionEditorModel::AddSizeEntry() {
    record_.LBFilterSize.push_back(SizeEntryText());
}

void SessionEditorModel::SetSizeEntry(SizeComparison comparison, int value, SizeUnit unit) {
    // Checks the range before any field changes, so a rejected call leaves the controls as they
    // were.
    if (value < kFilterSizeMin || value > kFilterSizeMax)
        throw InputError(Message(Msg::ValueOutOfRange,
                                 {std::to_string(value), "SEFilterSize",
                                  std::to_string(kFilterSizeMin), std::to_string(kFilterSizeMax)}));
    // The enum values 0..2 match the operator and unit tables of SizeEntryText.
    record_.CBFilterCont = static_cast<int>(comparison);
    record_.SEFilterSize = value;
    record_.CBFilterSize = static_cast<int>(unit);
}

void SessionEditorModel::DeleteListEntry(EditorList list, int index) {
    auto& entries = List(list);
    // An index outside the list is ignored.
    if (index >= 0 && index < static_cast<int>(entries.size()))
        entries.erase(entries.begin() + index);
}

void SessionEditorModel::DeleteAllListEntries(EditorList list) {
    List(list).clear();
}

// --- schedule tab ---

std::vector<bool> SessionEditorModel::WeekdayChecks() const {
    return ChecksOf(record_.ChLBRepeatWeekly, kWeekdayCount);
}
std::vector<bool> SessionEditorModel::MonthDayChecks() const {
    return ChecksOf(record_.ChLBRepeatMDays, kMonthDayCount);
}
void SessionEditorModel::SetWeekdayChecks(const std::vector<bool>& checks) {
    record_.ChLBRepeatWeekly = MaskOf(checks, kWeekdayCount);
}
void SessionEditorModel::SetMonthDayChecks(const std::vector<bool>& checks) {
    record_.ChLBRepeatMDays = MaskOf(checks, kMonthDayCount);
}

void SessionEditorModel::SetAllDays(bool on) {
    record_.ChBAllSet = on;
    // Only the month days follow the box; the weekday checks are untouched.
    record_.ChLBRepeatMDays = on ? kMonthDayBits : 0;
}

void SessionEditorModel::FillScheduleRow(GridRow& row) const {
    row.resize(kScheduleColumns);
    // Columns: 0 start time, 1 hourly repeat, 2 weekly repeat, 3 and 4 the weekday and month-day
    // masks as text. An unreadable start time throws here.
    row[0] = TimeOfDayText(record_.DTPTimeStart);
    row[1] = std::to_string(record_.SERepeatHourly);
    row[2] = std::to_string(record_.SERepeatWeekly);
    row[3] = MaskFromChecks(WeekdayChecks());
    row[4] = MaskFromChecks(MonthDayChecks());
}

void SessionEditorModel::FillExceptionRow(GridRow& row) const {
    row.resize(kExceptionColumns);
    // Exception rows have no time or hourly repeat, only the weekly repeat and the two masks.
    row[0] = std::to_string(record_.SERepeatWeekly);
    row[1] = MaskFromChecks(WeekdayChecks());
    row[2] = MaskFromChecks(MonthDayChecks());
}

void SessionEditorModel::RefreshNextExecute() {
    record_.ENextExecute = ComputeNextRun(record_, clock_->Now());
}

void SessionEditorModel::AddScheduleRow() {
    auto& rows = record_.FRMGridSessTimeSt;
    // The schedule grid holds one row: the entry overwrites the last row instead of appending.
    if (rows.empty())
        rows.emplace_back(kScheduleColumns);
    GridRow filled;
    // The row is filled separately, so a bad start time throws before the grid's row is replaced.
    FillScheduleRow(filled);
    rows.back() = std::move(filled);
    RefreshNextExecute();
}

void SessionEditorModel::AddExceptionRow() {
    GridRow filled;
    FillExceptionRow(filled);
    auto& rows = record_.FRMGridSessTimeStExc;
    if (rows.empty())
        rows.emplace_back(kExceptionColumns);
    // A non-blank first cell means the grid already has data, so a row is appended. In a cleared
    // grid, the entry goes into the empty first row.
    if (!rows.front().empty() && !IsBlank(rows.front()[0]))
        rows.emplace_back(kExceptionColumns);
    rows.back() = std::move(filled);
    RefreshNextExecute();
}

void SessionEditorModel::DeleteExceptionRow(int index) {
    auto& rows = record_.FRMGridSessTimeStExc;
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return;
    // The grid never becomes empty: deleting its only row resets it to one empty row.
    if (rows.size() > 1)
        rows.erase(rows.begin() + index);
    else
        ResetExceptionGrid();
    RefreshNextExecute();
}

void SessionEditorModel::DeleteAllExceptionRows() {
    ResetExceptionGrid();
    RefreshNextExecute();
}

void SessionEditorModel::PickScheduleRow(int index) {
    const auto& rows = record_.FRMGridSessTimeSt;
    // The empty row of a cleared grid has nothing to load.
    if (index < 0 || index >= static_cast<int>(rows.size()) ||
        IsBlankRow(rows[static_cast<std::size_t>(index)]))
        return;
    // Cells are read 1-based: 1 time, 2 hourly, 3 weekly, 4 and 5 the masks.
    const std::string start = CellAt(rows, index, 1);
    auto time = ParseTimeOfDay(start);
    // An unreadable stored time falls back to the clock's current time.
    record_.DTPTimeStart = FormatDateTime("hh:nn", time ? *time : clock_->Now());
    // Unreadable repeats fall back to 24 hours and 1 week, clamped into the spin ranges.
    record_.SERepeatHourly =
        SpinValue(CellAt(rows, index, 2), 24, kRepeatHourlyMin, kRepeatHourlyMax);
    record_.SERepeatWeekly =
        SpinValue(CellAt(rows, index, 3), 1, kRepeatWeeklyMin, kRepeatWeeklyMax);
    // Fresh all-clear vectors, so days absent from the mask end up unchecked.
    std::vector<bool> weekdays(kWeekdayCount), days(kMonthDayCount);
    ChecksFromMask(weekdays, CellAt(rows, index, 4));
    SetWeekdayChecks(weekdays);
    ChecksFromMask(days, CellAt(rows, index, 5));
    SetMonthDayChecks(days);
}

void SessionEditorModel::PickExceptionRow(int index) {
    const auto& rows = record_.FRMGridSessTimeStExc;
    if (index < 0 || index >= static_cast<int>(rows.size()) ||
        IsBlankRow(rows[static_cast<std::size_t>(index)]))
        return;
    // Exception cells: 1 weekly repeat, 2 weekday mask, 3 month-day mask.
    record_.SERepeatWeekly =
        SpinValue(CellAt(rows, index, 1), 1, kRepeatWeeklyMin, kRepeatWeeklyMax);
    std::vector<bool> weekdays(kWeekdayCount), days(kMonthDayCount);
    ChecksFromMask(weekdays, CellAt(rows, index, 2));
    SetWeekdayChecks(weekdays);
    ChecksFromMask(days, CellAt(rows, index, 3));
    SetMonthDayChecks(days);
}

void SessionEditorModel::ResetScheduleGrid() {
    // Exactly one empty row of the grid's width.
    record_.FRMGridSessTimeSt.assign(1, GridRow(kScheduleColumns));
}
void SessionEditorModel::ResetExceptionGrid() {
    record_.FRMGridSessTimeStExc.assign(1, GridRow(kExceptionColumns));
}

std::string SessionEditorModel::ScheduleCellText(int index, int col) const {
    std::string cell = CellAt(record_.FRMGridSessTimeSt, index, col);
    // Mask columns show the captions of their set items; other columns show the stored text.
    if (col == 4)
        return MaskToText(captions_.weekdayNames, cell);
    if (col == 5)
        return MaskToText(MonthDayCaptions(), cell);
    return cell;
}

std::string SessionEditorModel::ExceptionCellText(int index, int col) const {
    std::string cell = CellAt(record_.FRMGridSessTimeStExc, index, col);
    if (col == 2)
        return MaskToText(captions_.weekdayNames, cell);
    if (col == 3)
        return MaskToText(MonthDayCaptions(), cell);
    return cell;
}

// A row that is not there reads as an empty mask: no hint.
std::string SessionEditorModel::ScheduleHint(int index, int col) const {
    // Only mask columns have a hint, and it holds the same text the cell shows.
    return col == 4 || col == 5 ? ScheduleCellText(index, col) : std::string();
}

std::string SessionEditorModel::ExceptionHint(int index, int col) const {
    return col == 2 || col == 3 ? ExceptionCellText(index, col) : std::string();
}

std::string SessionEditorModel::SourcePickerStart() const {
    // The source field is used only when it names an existing directory.
    if (!IsBlank(record_.ESourceDir) && DirectoryExists(record_.ESourceDir))
        return record_.ESourceDir;
    return HomeFolder();
}

std::string SessionEditorModel::DestPickerStart() const {
    // Unlike the source, the destination is not checked for existence.
    return IsBlank(record_.EDestDir) ? HomeFolder() : record_.EDestDir;
}

}  // namespace pellmar
