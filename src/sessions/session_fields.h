#pragma once
// Session values given by name (the command line's FIELDS), applied to the
// editor model the way the dialog's controls would apply them.

#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "sessions/session_editor.h"

namespace pellmar {

struct SessionFields {
    std::optional<std::string> description;  // EDescript
    std::optional<std::string> source;       // ESourceDir
    std::optional<std::string> dest;         // EDestDir
    std::optional<bool> active;              // ChBactive

    // Empties the pattern lists and the size conditions and puts both case
    // boxes back on (patterns ignore letter case) before the values below
    // apply: an edit that sets the filters anew, or lifts them.
    bool noFilters = false;
    // Patterns appended to the lists, as typed into the entry field and added.
    std::vector<std::string> dirInclude, dirExclude, fileInclude, fileExclude;
    bool dirCaseSensitive = false;   // clears ChBDirFilterCharC
    bool fileCaseSensitive = false;  // clears ChBFileFilterCharC
    std::vector<std::string> sizes;  // "OP:N:UNIT", e.g. "<:5:Mb"

    // The schedule row's entry values; any of them puts the schedule row in.
    std::optional<std::string> time;       // "HH:mm"
    std::optional<int> hourly;             // 0..1024
    std::optional<int> weeks;              // 1..1024
    std::optional<std::string> weekdays;   // "mon,tue,...", "all" or "none"
    std::optional<std::string> monthdays;  // "1,15,31", "all" or "none"

    std::vector<std::string> exceptions;  // "WEEKS:WEEKDAYS:MONTHDAYS", e.g. "1:mon:" or "1::15"
    bool noExceptions = false;            // empties the exception rows first

    // The keep policy and the mirror, kept beside the session file. Counts
    // and the floor as typed, read when applied. keepAll empties the policy
    // and noMirror the mirror before the values given with them apply.
    bool keepAll = false;
    std::optional<std::string> keepLast, keepDaily, keepWeekly, keepMonthly, keepYearly;
    std::optional<std::string> minFree;  // "20G", "500M", "5%"
    bool noMirror = false;
    std::optional<std::string> mirror;  // rclone remote and path, or a folder

    bool TouchesSchedule() const { return time || hourly || weeks || weekdays || monthdays; }
};

// Parses a weekday list ("mon,tue,...", "all", "none"; "" is none) into the
// seven checks; InputError naming the text when it does not read.
std::vector<bool> ParseWeekdayList(const std::string& text);
// Parses a month-day list ("1,15,31", "all", "none"; "" is none).
std::vector<bool> ParseMonthDayList(const std::string& text);

// Applies the fields to a loaded editor model: values are set, patterns and
// size conditions added through the add buttons, the schedule row put in with
// SBAddTimed (starting from the session's present row, or from the cleared
// entry for a new session, where missing weekdays and month days mean none),
// exception rows added with SBAddTimedExc. Throws InputError for a value that
// does not read or is out of range; nothing is saved here (see Confirm).
void ApplySessionFields(SessionEditorModel& editor, const SessionFields& fields);

// The command line's session commands, as the editor's OK does them. Each
// returns the session number; InputError/Error with the editor's messages,
// which name a field by its caption in `captions` (the language's).
std::string CreateSession(const SessionStore& store, std::shared_ptr<const Clock> clock,
                          const SessionFields& fields, const EditorCaptions& captions = {});
std::string EditSession(const SessionStore& store, std::shared_ptr<const Clock> clock,
                        const std::string& number, const SessionFields& fields,
                        const EditorCaptions& captions = {});
std::string CloneSession(const SessionStore& store, std::shared_ptr<const Clock> clock,
                         const std::string& number, const SessionFields& fields,
                         const EditorCaptions& captions = {});

// The next execution of a stored session at `now` ("" when none).
std::string NextRunOf(const SessionStore& store, const std::string& number, DateTime now);

}  // namespace pellmar
