#pragma once
// The run history: one line per backup run, whichever front end started it,
// in the application folder's logs folder. It answers "when did this session
// last succeed, and how did its last run end" for `pellmar-cli status` and
// the desktop program.
//
// File format (UTF-8, one run per line, fields separated by one TAB):
//   VERSION TIME NUMBER OUTCOME DETAIL FILES BYTES SECONDS ARCHIVE [STEP]
// VERSION is 1 for a backup run (nine fields, as the first version wrote
// them) and 2 for a step that follows a run, with STEP "keep" (the keep
// policy applied; BYTES freed, FILES the points dropped) or "mirror" (the
// copy elsewhere; BYTES sent, FILES the archives sent). A later version may
// only add fields at the end, so a reader takes the fields it knows from a
// newer line and warns once. TIME is the
// run's start "YYYY.MM.DD hh:nn:ss"; OUTCOME one of success, failed, stopped,
// refused; DETAIL the failed phase's text, or the failure's or refusal's
// message; BYTES the size of the archive the run wrote. TABs and line breaks
// inside a field are written as blanks.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "sessions/session_record.h"

namespace pellmar {

enum class RunHistoryOutcome { Success, Failed, Stopped, Refused };

// What a line records: the backup run itself, or a step after it.
enum class RunHistoryStep { Backup, Keep, Mirror };

struct RunHistoryEntry {
    std::string time;    // "YYYY.MM.DD hh:nn:ss", the run's start
    std::string number;  // the session number
    RunHistoryOutcome outcome = RunHistoryOutcome::Success;
    // The failed phase or the message; for a success, what it left out;
    // empty for a clean success or a stop.
    std::string detail;
    std::uint64_t filesPacked = 0;
    std::uint64_t bytes = 0;
    std::uint64_t seconds = 0;  // the run's duration, whole seconds
    std::string archive;        // the archive's path; empty when none was written
    RunHistoryStep step = RunHistoryStep::Backup;
};

// The word of an outcome in the file and in `status`.
const char* OutcomeWord(RunHistoryOutcome outcome);

// The history file of a logs folder and its rotated predecessor.
std::string RunHistoryPath(const std::string& logsFolder);
std::string RunHistoryRotatedPath(const std::string& logsFolder);

// The size at which the file is rotated to the rotated name (replacing the
// previous one), so the history keeps between one and two limits of runs.
constexpr std::uint64_t kRunHistoryLimit = 1 << 20;

// One line of the file, with its line end.
std::string FormatRunHistoryLine(const RunHistoryEntry& entry);

// Appends the entry as one write() to a file opened for appending, so
// concurrent writers never interleave inside a line. Rotation happens under
// a lock file in the folder. Throws Error naming the file when the folder or
// the file cannot be written (a full disk): callers that must not fail
// swallow it.
void AppendRunHistory(const std::string& logsFolder, const RunHistoryEntry& entry,
                      std::uint64_t limit = kRunHistoryLimit);

struct RunHistory {
    std::vector<RunHistoryEntry> entries;  // oldest first
    std::vector<std::string> warnings;     // lines that did not read, newer versions
};

// Reads the rotated file and the file (either may be missing) as far as they
// go: a line that does not read is skipped with a warning naming the file and
// the line; a last line without its line end (a torn append) likewise. Never
// throws for the content; an unreadable file is one warning.
RunHistory ReadRunHistory(const std::string& logsFolder);

// What the history says of one session.
struct SessionRunState {
    std::optional<RunHistoryEntry> last;         // its latest run
    std::optional<RunHistoryEntry> lastSuccess;  // its latest successful run
};

// Per session number, from entries oldest first: the lines of one step
// (the backup runs by default; the keep and mirror steps never count as runs).
std::map<std::string, SessionRunState> LastRuns(const std::vector<RunHistoryEntry>& entries,
                                                RunHistoryStep step = RunHistoryStep::Backup);

// The entries of each session, in the history's order: one pass for
// callers that look at every session's own lines.
std::map<std::string, std::vector<RunHistoryEntry>> EntriesBySession(
    const std::vector<RunHistoryEntry>& entries);

// The time of each session's latest successful backup run, in minutes
// ("YYYY.MM.DD hh:nn", as the session list writes its times); a session
// without one is absent. Only backup runs count: a keep or mirror step that
// succeeded after a failed run makes no backup of it.
std::map<std::string, std::string> LastSuccessTimes(
    const std::map<std::string, SessionRunState>& runs);

// Whether an active session is overdue at `now`: its last success is older
// than two of its schedule's intervals, or it has none and its next
// execution (the first due time) passed more than a day ago. An inactive
// session, or one whose schedule never fires, is never overdue.
bool IsOverdue(const SessionRecord& session, const SessionRunState& state, DateTime now);

// Whether the session needs attention: its last run failed, or it is overdue.
bool NeedsAttention(const SessionRecord& session, const SessionRunState& state, DateTime now);

}  // namespace pellmar
