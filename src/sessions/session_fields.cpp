/*
 * Turns session values given by name into the same editor-model calls the dialog's controls make,
 * then lets the editor's Confirm store the result. ApplySessionFields works in a fixed order:
 * plain values, filter lists and size conditions, the schedule row, the exception rows, and last
 * the keep policy and mirror on the editor's extras. Create, edit and clone differ only in the
 * session reference the editor opens: "" for a new session, the number, or "+" and the number.
 * Each one loads, applies, confirms and returns the record's number.
 */
#include "sessions/session_fields.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"
#include "sessions/schedule.h"

namespace pellmar {

namespace {

// The index of a key is its check: "mon" is check 0 and "sun" check 6. The keys are lowercase
// because ParseList lowers the text before matching.
const char* const kWeekdayKeys[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// Splits a comma list; "all" and "none" (any case) stand alone.
template <typename ItemFn>
std::vector<bool> ParseList(const std::string& text, int count, Msg error, ItemFn item) {
    // All checks start false, so empty text or "none" gives count unchecked entries, and a
    // repeated item only sets its check again. The callback returns -1 for an item it cannot read,
    // and any index outside 0..count-1 refuses the whole list, quoting the text as given. Example:
    // "Mon, wed" becomes "mon, wed", whose trimmed items set checks 0 and 2. "all" only stands
    // alone: inside a list it is an unknown item.
    std::vector<bool> checks(static_cast<std::size_t>(count));
    std::string t = ToLowerAscii(Trim(text));
    if (t.empty() || t == "none")
        return checks;
    if (t == "all")
        return std::vector<bool>(static_cast<std::size_t>(count), true);
    for (const auto& raw : SplitAll(t, ",")) {
        int index = item(Trim(raw));
        if (index < 0 || index >= count)
            throw InputError(Message(error, {text}));
        checks[static_cast<std::size_t>(index)] = true;
    }
    return checks;
}

// The range check comes before the cast, so the value fits in int when it is narrowed; the message
// carries the value, the control's key and both bounds.
int CheckedRange(long long value, int minimum, int maximum, const char* control) {
    if (value < minimum || value > maximum)
        throw InputError(Message(
            Msg::ValueOutOfRange,
            {std::to_string(value), control, std::to_string(minimum), std::to_string(maximum)}));
    return static_cast<int>(value);
}

// Reads "OP:N:UNIT" the way the size entry and its add button would take it. For example, "<:5:Mb"
// gives Smaller, 5 and Mb. The operator must be exactly "=", "<" or ">" (it is not trimmed), N
// must lie within kFilterSizeMin..kFilterSizeMax, and the unit may be in any case. Every failure
// quotes the whole spec.
void ApplySize(SessionEditorModel& editor, const std::string& spec) {
    auto fail = [&]() -> InputError { return InputError(Message(Msg::BadSizeCondition, {spec})); };
    auto parts = SplitAll(spec, ":");
    if (parts.size() != 3)
        throw fail();
    SizeComparison comparison;
    if (parts[0] == "=")
        comparison = SizeComparison::Equal;
    else if (parts[0] == "<")
        comparison = SizeComparison::Smaller;
    else if (parts[0] == ">")
        comparison = SizeComparison::Greater;
    else
        throw fail();
    long long value = 0;
    if (!TryParseInt(Trim(parts[1]), value) || value < kFilterSizeMin || value > kFilterSizeMax)
        throw fail();
    std::string unitText = ToLowerAscii(Trim(parts[2]));
    SizeUnit unit;
    if (unitText == "kb")
        unit = SizeUnit::Kb;
    else if (unitText == "mb")
        unit = SizeUnit::Mb;
    else if (unitText == "gb")
        unit = SizeUnit::Gb;
    else
        throw fail();
    editor.SetSizeEntry(comparison, static_cast<int>(value), unit);
    editor.AddSizeEntry();
}

// `entry` is the record's entry field for that list, overwritten with each pattern just before the
// add, as if it were typed and added.
void AddPatterns(SessionEditorModel& editor, EditorList list, std::string& entry,
                 const std::vector<std::string>& patterns) {
    for (const auto& p : patterns) {
        entry = p;
        editor.AddListEntry(list);
    }
}

// A blank WEEKS means 1. For example, "1:mon:" gives one week, Monday and no month days. This runs
// after the schedule row is added, so the SERepeatWeekly it overwrites has already gone into that
// row.
void ApplyException(SessionEditorModel& editor, const std::string& spec) {
    auto parts = SplitAll(spec, ":");
    if (parts.size() != 3)
        throw InputError(Message(Msg::BadExceptionRow, {spec}));
    long long weeks = 1;
    if (!IsBlank(parts[0]) && !TryParseInt(Trim(parts[0]), weeks))
        throw InputError(Message(Msg::BadExceptionRow, {spec}));
    SessionRecord& r = editor.Record();
    r.SERepeatWeekly = CheckedRange(weeks, kRepeatWeeklyMin, kRepeatWeeklyMax, "SERepeatWeekly");
    editor.SetWeekdayChecks(ParseWeekdayList(parts[1]));
    editor.SetMonthDayChecks(ParseMonthDayList(parts[2]));
    editor.AddExceptionRow();
}

SessionEditorModel OpenEditor(const SessionStore& store, std::shared_ptr<const Clock> clock,
                              std::string ref, const EditorCaptions& captions) {
    SessionEditorModel editor(store, std::move(clock));
    // The captions are set before loading so that the editor's messages name fields by the
    // language's captions.
    editor.Captions() = captions;
    editor.SetSessionRef(std::move(ref));
    editor.LoadForMode(false);
    return editor;
}

// A session runs later, from wherever the scheduler was started: the
// folders it names must not depend on the working folder of this call. A
// value beginning with a blank stays as given, for the check that refuses it.
std::string SessionFolder(const std::string& given) {
    // Bytes up to 32 count as blanks (space, tab, control characters); CheckFolder later refuses a
    // folder that starts or ends with one.
    if (!given.empty() && static_cast<unsigned char>(given.front()) <= 32)
        return given;
    return AbsolutePath(given);
}

void ApplyExtras(SessionExtras& extras, const SessionFields& f) {
    KeepPolicy& keep = extras.keep;
    // Clearing comes before the counts are read, so "--keep-all --keep-last 3" leaves only last =
    // 3. Rules that are not given keep their stored values, and noMirror clears before mirror in
    // the same way.
    if (f.keepAll)
        keep = {};
    // Each row binds an option's text to the policy field it sets, so one loop parses all five
    // counts and names the option in any error.
    const struct {
        const std::optional<std::string>& text;
        const char* option;
        unsigned& target;
    } counts[] = {
        {f.keepLast, "--keep-last", keep.last},
        {f.keepDaily, "--keep-daily", keep.daily},
        {f.keepWeekly, "--keep-weekly", keep.weekly},
        {f.keepMonthly, "--keep-monthly", keep.monthly},
        {f.keepYearly, "--keep-yearly", keep.yearly},
    };
    for (const auto& c : counts)
        if (c.text)
            c.target = ParseKeepCount(c.option, *c.text);
    if (f.minFree)
        keep.minFree = ParseFreeSpaceFloor(*f.minFree);
    if (f.noMirror)
        extras.mirror.clear();
    if (f.mirror) {
        CheckMirrorTarget(*f.mirror);
        // A folder mirror is used later from wherever the scheduler runs.
        extras.mirror = MirrorIsLocalFolder(*f.mirror) ? AbsolutePath(*f.mirror) : *f.mirror;
    }
}

std::string ApplyAndConfirm(SessionEditorModel& editor, const SessionFields& fields) {
    ApplySessionFields(editor, fields);
    editor.Confirm();
    // The number is read after Confirm, so it is the one the confirmed session carries.
    return editor.Record().number;
}

}  // namespace

// Items are matched exactly after trimming and lowering: "Tue" gives check 1, while "tues" refuses
// the list.
std::vector<bool> ParseWeekdayList(const std::string& text) {
    return ParseList(text, kWeekdayCount, Msg::BadWeekdayList, [](const std::string& item) {
        for (int i = 0; i < kWeekdayCount; ++i)
            if (item == kWeekdayKeys[i])
                return i;
        return -1;
    });
}

std::vector<bool> ParseMonthDayList(const std::string& text) {
    // Day n sets check n-1. For example, "1,15,31" sets checks 0, 14 and 30, and "0" or "32"
    // refuses the list.
    return ParseList(text, kMonthDayCount, Msg::BadMonthDayList, [](const std::string& item) {
        long long day = 0;
        if (!TryParseInt(item, day) || day < 1 || day > kMonthDayCount)
            return -1;
        return static_cast<int>(day - 1);
    });
}

void ApplySessionFields(SessionEditorModel& editor, const SessionFields& f) {
    SessionRecord& r = editor.Record();
    if (f.description)
        r.EDescript = *f.description;
    if (f.source)
        r.ESourceDir = SessionFolder(*f.source);
    if (f.dest)
        r.EDestDir = SessionFolder(*f.dest);
    if (f.active)
        r.ChBactive = *f.active;

    // All five lists are emptied and both case boxes set before any pattern is added, so new
    // patterns replace the old ones instead of joining them.
    if (f.noFilters) {
        for (EditorList list : {EditorList::DirInclude, EditorList::DirExclude,
                                EditorList::FileInclude, EditorList::FileExclude, EditorList::Size})
            editor.DeleteAllListEntries(list);
        r.ChBDirFilterCharC = true;
        r.ChBFileFilterCharC = true;
    }
    AddPatterns(editor, EditorList::DirInclude, r.EDirFilterCont, f.dirInclude);
    AddPatterns(editor, EditorList::DirExclude, r.EDirFilterInCont, f.dirExclude);
    AddPatterns(editor, EditorList::FileInclude, r.EFileFilterCont, f.fileInclude);
    AddPatterns(editor, EditorList::FileExclude, r.EFileFilterInCont, f.fileExclude);
    // These come after the noFilters reset, so a case-sensitive request wins over it.
    if (f.dirCaseSensitive)
        r.ChBDirFilterCharC = false;
    if (f.fileCaseSensitive)
        r.ChBFileFilterCharC = false;
    for (const auto& size : f.sizes)
        ApplySize(editor, size);

    if (f.noExceptions)
        editor.ResetExceptionGrid();

    if (f.TouchesSchedule()) {
        // Start from the row the session has (as a double click on it would),
        // so that an edit changes only the values given.
        const auto& rows = r.FRMGridSessTimeSt;
        // A read grid always holds at least one row, which is blank when the session has none. So
        // a non-blank first cell means a real row to start from. Otherwise the checks are cleared,
        // and missing weekdays and month days mean none.
        if (!rows.empty() && !rows.front().empty() && !IsBlank(rows.front()[0])) {
            editor.PickScheduleRow(0);
        } else {
            editor.SetWeekdayChecks({});
            editor.SetMonthDayChecks({});
        }
        if (f.time) {
            auto t = ParseTimeOfDay(*f.time);
            if (!t)
                throw InputError(Message(Msg::NotValidTime, {*f.time}));
            // The time is rewritten as "hh:nn", the form the editor and the session file keep.
            r.DTPTimeStart = FormatDateTime("hh:nn", *t);
        }
        if (f.hourly)
            r.SERepeatHourly =
                CheckedRange(*f.hourly, kRepeatHourlyMin, kRepeatHourlyMax, "SERepeatHourly");
        if (f.weeks)
            r.SERepeatWeekly =
                CheckedRange(*f.weeks, kRepeatWeeklyMin, kRepeatWeeklyMax, "SERepeatWeekly");
        if (f.weekdays)
            editor.SetWeekdayChecks(ParseWeekdayList(*f.weekdays));
        if (f.monthdays)
            editor.SetMonthDayChecks(ParseMonthDayList(*f.monthdays));
        // The row is added only after every entry value is in place, as a single SBAddTimed would
        // take it.
        editor.AddScheduleRow();
    }

    for (const auto& exception : f.exceptions)
        ApplyException(editor, exception);

    // Extras are applied last. A bad count or mirror still throws after the record has been
    // changed, but nothing has been stored.
    ApplyExtras(editor.Extras(), f);
}

std::string CreateSession(const SessionStore& store, std::shared_ptr<const Clock> clock,
                          const SessionFields& fields, const EditorCaptions& captions) {
    SessionEditorModel editor = OpenEditor(store, std::move(clock), "", captions);
    return ApplyAndConfirm(editor, fields);
}

std::string EditSession(const SessionStore& store, std::shared_ptr<const Clock> clock,
                        const std::string& number, const SessionFields& fields,
                        const EditorCaptions& captions) {
    // A blank number would open a new session and a "+" one would clone, so neither is taken as a
    // session to edit. "none" is refused here as well.
    if (IsBlank(number) || number.find('+') != std::string::npos || number == "none")
        throw InputError(Message(Msg::BadSessionNumber, {number}));
    SessionEditorModel editor = OpenEditor(store, std::move(clock), number, captions);
    return ApplyAndConfirm(editor, fields);
}

std::string CloneSession(const SessionStore& store, std::shared_ptr<const Clock> clock,
                         const std::string& number, const SessionFields& fields,
                         const EditorCaptions& captions) {
    if (IsBlank(number) || number.find('+') != std::string::npos)
        throw InputError(Message(Msg::BadSessionNumber, {number}));
    SessionEditorModel editor = OpenEditor(store, std::move(clock), "+" + number, captions);
    return ApplyAndConfirm(editor, fields);
}

std::string NextRunOf(const SessionStore& store, const std::string& number, DateTime now) {
    // Works on the stored session as loaded from the store, not on an open editor.
    return ComputeNextRun(store.LoadSession(number), now);
}

}  // namespace pellmar
