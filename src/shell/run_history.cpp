/*
 * Keeps an append-only, tab-separated log of backup runs and of the keep and mirror steps after
 * them, with one rotated predecessor. It also derives each session's state from that log.
 * AppendRunHistory takes an exclusive flock on history.lock, rotates history.tsv to history.1.tsv
 * when the next line would pass the limit, then appends. ReadRunHistory takes the same lock shared
 * and reads the rotated file first, so entries come out oldest first. LastRuns, LastSuccessTimes,
 * IsOverdue and NeedsAttention then combine those entries with a session's schedule.
 */
#include "shell/run_history.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/datetime.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "sessions/schedule.h"

namespace pellmar {

namespace {

// Backup runs are still written as version 1 with exactly nine fields, so their lines keep the
// first format.
constexpr int kFormatVersion = 1;
constexpr std::size_t kFieldCount = 9;
// Lines of the steps after a run carry a tenth field, STEP.
constexpr int kStepFormatVersion = 2;
constexpr std::size_t kStepFieldCount = 10;

// ParseStep matches these same words, so "run" in a STEP field reads back as Backup.
const char* StepWord(RunHistoryStep step) {
    switch (step) {
        case RunHistoryStep::Backup:
            return "run";
        case RunHistoryStep::Keep:
            return "keep";
        case RunHistoryStep::Mirror:
            return "mirror";
    }
    return "run";
}

bool ParseStep(std::string_view word, RunHistoryStep& step) {
    for (auto s : {RunHistoryStep::Backup, RunHistoryStep::Keep, RunHistoryStep::Mirror})
        if (word == StepWord(s)) {
            step = s;
            return true;
        }
    return false;
}

// Tabs and line ends would split the field or the line when read back; all other bytes pass
// unchanged.
std::string Field(std::string_view text) {
    std::string f(text);
    for (char& c : f)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return f;
}

[[noreturn]] void ThrowWrite(const std::string& path) {
    throw Error(Message(Msg::CannotWriteFile, {path, std::strerror(errno)}));
}

// write may store only part of the bytes, so this loops over the rest. EINTR retries, while an
// error or a zero-byte write returns false.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Negative counts are refused rather than wrapped into huge unsigned values.
bool ParseCount(std::string_view text, std::uint64_t& value) {
    long long v = 0;
    if (!TryParseInt(text, v) || v < 0)
        return false;
    value = static_cast<std::uint64_t>(v);
    return true;
}

bool ParseOutcome(std::string_view word, RunHistoryOutcome& outcome) {
    for (auto o : {RunHistoryOutcome::Success, RunHistoryOutcome::Failed,
                   RunHistoryOutcome::Stopped, RunHistoryOutcome::Refused})
        if (word == OutcomeWord(o)) {
            outcome = o;
            return true;
        }
    return false;
}

// Checks shape only: 19 characters, the first 16 read as a schedule time, a colon at position 16,
// and two digits for the seconds with no range check.
bool ParseTime(std::string_view text) {
    return text.size() == 19 && text[16] == ':' && ParseScheduleTime(text.substr(0, 16)) &&
           std::isdigit(static_cast<unsigned char>(text[17])) &&
           std::isdigit(static_cast<unsigned char>(text[18]));
}

// One line without its line end; false when it does not read.
bool ParseLine(std::string_view line, RunHistoryEntry& e, bool& newer) {
    // Version 1 needs exactly 9 fields and version 2 exactly 10 with a known STEP. A higher
    // version needs at least 10 with a known STEP in field 9, and any extra fields are ignored. So
    // "3" with 12 fields reads and sets newer, while "1" with 10 fields is refused.
    std::vector<std::string> f = SplitAll(line, "\t");
    long long version = 0;
    if (f.size() < kFieldCount || !TryParseInt(f[0], version) || version < kFormatVersion)
        return false;
    if (version == kFormatVersion && f.size() != kFieldCount)
        return false;
    if (version == kStepFormatVersion && f.size() != kStepFieldCount)
        return false;
    if (version >= kStepFormatVersion && (f.size() < kStepFieldCount || !ParseStep(f[9], e.step)))
        return false;
    newer = version > kStepFormatVersion;
    e.time = f[1];
    e.number = f[2];
    e.detail = f[4];
    e.archive = f[8];
    // The fields are copied into e before these checks, so e may be partly filled when false is
    // returned; the caller then discards it.
    return ParseTime(e.time) && !e.number.empty() && ParseOutcome(f[3], e.outcome) &&
           ParseCount(f[5], e.filesPacked) && ParseCount(f[6], e.bytes) &&
           ParseCount(f[7], e.seconds);
}

// A missing file adds no entries and no warning, so a fresh logs folder reads as an empty history.
void ReadOneFile(const std::string& path, RunHistory& out) {
    if (!FileExists(path))
        return;
    std::string text;
    try {
        text = ReadWholeFile(path);
    } catch (const Error& e) {
        out.warnings.push_back(e.what());
        return;
    }
    bool warnedNewer = false;
    std::size_t start = 0;
    // lineNo counts from 1, so warnings name the line as an editor shows it; a bad line is skipped
    // and reading goes on.
    for (std::size_t lineNo = 1; start < text.size(); ++lineNo) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // An append cut short by a crash: its line is lost, the rest stays.
            out.warnings.push_back(Message(Msg::HistoryTornLine, {path}));
            return;
        }
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        RunHistoryEntry e;
        bool newer = false;
        if (!ParseLine(line, e, newer)) {
            out.warnings.push_back(Message(Msg::HistoryBadLine, {path, std::to_string(lineNo)}));
            continue;
        }
        // Newer-version lines warn once per file, not once per line.
        if (newer && !warnedNewer) {
            out.warnings.push_back(Message(Msg::HistoryNewerVersion, {path}));
            warnedNewer = true;
        }
        out.entries.push_back(std::move(e));
    }
}

}  // namespace

const char* OutcomeWord(RunHistoryOutcome outcome) {
    switch (outcome) {
        case RunHistoryOutcome::Success:
            return "success";
        case RunHistoryOutcome::Failed:
            return "failed";
        case RunHistoryOutcome::Stopped:
            return "stopped";
        case RunHistoryOutcome::Refused:
            return "refused";
    }
    return "failed";
}

std::string RunHistoryPath(const std::string& logsFolder) {
    return JoinPath(logsFolder, "history.tsv");
}

std::string RunHistoryRotatedPath(const std::string& logsFolder) {
    return JoinPath(logsFolder, "history.1.tsv");
}

// Backup entries are written as version 1 without STEP, keep and mirror entries as version 2 with
// it. Only free-text fields pass through Field, since words and numbers cannot hold a tab.
std::string FormatRunHistoryLine(const RunHistoryEntry& e) {
    const bool step = e.step != RunHistoryStep::Backup;
    std::string line = std::to_string(step ? kStepFormatVersion : kFormatVersion);
    for (const std::string& f :
         {Field(e.time), Field(e.number), std::string(OutcomeWord(e.outcome)), Field(e.detail),
          std::to_string(e.filesPacked), std::to_string(e.bytes), std::to_string(e.seconds),
          Field(e.archive)}) {
        line += '\t';
        line += f;
    }
    if (step) {
        line += '\t';
        line += StepWord(e.step);
    }
    line += '\n';
    return line;
}

void AppendRunHistory(const std::string& logsFolder, const RunHistoryEntry& entry,
                      std::uint64_t limit) {
    // The folder must exist before the lock file can be created in it.
    ForceDirectories(logsFolder);
    const std::string path = RunHistoryPath(logsFolder);
    const std::string lockPath = JoinPath(logsFolder, "history.lock");
    // The lock lives in its own file because rotation renames history.tsv. A flock on that file
    // would stay with the renamed file, and the next writer would lock a different one.
    UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.Get() < 0)
        ThrowWrite(lockPath);
    while (::flock(lock.Get(), LOCK_EX) != 0)
        if (errno != EINTR)
            ThrowWrite(lockPath);

    std::string line = FormatRunHistoryLine(entry);
    struct stat st {};
    // Rotation happens only for a non-empty file the line would push past limit. With the default
    // of 1048576, a 1048500-byte file plus a 100-byte line gives 1048600, so it becomes
    // history.1.tsv, replacing the older one. An empty file is never rotated, so a line longer
    // than the limit is still written.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) + line.size() > limit) {
        if (::rename(path.c_str(), RunHistoryRotatedPath(logsFolder).c_str()) != 0)
            ThrowWrite(path);
    }
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd.Get() < 0)
        ThrowWrite(path);
    // This size is both where the torn-line check looks and the length to truncate back to if the
    // write fails.
    if (::fstat(fd.Get(), &st) != 0)
        ThrowWrite(path);
    // A line torn by an earlier crash is ended first, so it cannot swallow this one.
    if (st.st_size > 0) {
        char last = '\n';
        // If the last byte cannot be read, last stays '\n' and no separator is added.
        if (::pread(fd.Get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
            line.insert(line.begin(), '\n');
    }
    if (!WriteAll(fd.Get(), line)) {
        // errno is saved because ftruncate may change it before ThrowWrite reports it.
        int e = errno;
        // A full disk loses this line only: what was written of it goes again.
        if (::ftruncate(fd.Get(), st.st_size) != 0) {
        }
        errno = e;
        ThrowWrite(path);
    }
}

RunHistory ReadRunHistory(const std::string& logsFolder) {
    RunHistory out;
    // Shared with the appenders' lock, so a rotation cannot fall between
    // reading the two files. Without the lock file nobody has appended yet.
    const std::string lockPath = JoinPath(logsFolder, "history.lock");
    UniqueFd lock(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
    // The file is opened without O_CREAT, so reading never creates the lock file. A lock error
    // other than EINTR leaves the read unlocked rather than failing it.
    if (lock.Get() >= 0)
        while (::flock(lock.Get(), LOCK_SH) != 0 && errno == EINTR) {
        }
    // The rotated file goes first because it holds the older runs.
    ReadOneFile(RunHistoryRotatedPath(logsFolder), out);
    ReadOneFile(RunHistoryPath(logsFolder), out);
    return out;
}

std::map<std::string, SessionRunState> LastRuns(const std::vector<RunHistoryEntry>& entries,
                                                RunHistoryStep step) {
    // Entries come oldest first, so each later line of a session overwrites last, and each later
    // success overwrites lastSuccess. Lines of other steps are skipped.
    std::map<std::string, SessionRunState> runs;
    for (const auto& e : entries) {
        if (e.step != step)
            continue;
        SessionRunState& s = runs[e.number];
        s.last = e;
        if (e.outcome == RunHistoryOutcome::Success)
            s.lastSuccess = e;
    }
    return runs;
}

std::map<std::string, std::vector<RunHistoryEntry>> EntriesBySession(
    const std::vector<RunHistoryEntry>& entries) {
    std::map<std::string, std::vector<RunHistoryEntry>> bySession;
    for (const auto& e : entries)
        bySession[e.number].push_back(e);
    return bySession;
}

std::map<std::string, std::string> LastSuccessTimes(
    const std::map<std::string, SessionRunState>& runs) {
    std::map<std::string, std::string> times;
    // The substr drops ":ss". The step check only matters for states built by LastRuns with a step
    // other than Backup.
    for (const auto& [number, state] : runs)
        if (state.lastSuccess && state.lastSuccess->step == RunHistoryStep::Backup)
            times[number] = state.lastSuccess->time.substr(0, 16);
    return times;
}

bool IsOverdue(const SessionRecord& session, const SessionRunState& state, DateTime now) {
    if (!session.ChBactive)
        return false;
    // With no success yet, ENextExecute is the first due time. The session is overdue once now
    // passes it by more than 1.0, which is one day, since kMinute shows DateTime counts days.
    if (!state.lastSuccess) {
        std::optional<DateTime> first = ParseScheduleTime(session.ENextExecute);
        return first && now > *first + 1.0;
    }
    std::optional<DateTime> due = ParseScheduleTime(state.lastSuccess->time.substr(0, 16));
    if (!due)
        return false;
    // The interval is what the schedule rules make of it, not a fixed span:
    // an hourly step inside chosen weekdays, a period of weeks or chosen
    // month days give uneven gaps. So "two intervals" is the second due time
    // the rules give after the last success, each taken as if the one before
    // had just run; a weekend gap is then never mistaken for a missed run.
    constexpr DateTime kMinute = 1.0 / (24 * 60);
    // A copy, so setting ELastExecute on each pass leaves the caller's session unchanged.
    SessionRecord r = session;
    try {
        // For a schedule that fires each hour on the hour, a last success at 10:00 gives 11:00 on
        // the first pass and 12:00 on the second. The session is overdue only after 12:00.
        for (int i = 0; i < 2; ++i) {
            r.ELastExecute = FormatDateTime("YYYY.MM.DD hh:nn", *due);
            // The added minute starts the search after the current due time, so that time is not
            // returned again.
            due = ParseScheduleTime(ComputeNextRun(r, *due + kMinute));
            if (!due)
                return false;  // the schedule does not fire again
        }
    } catch (const Error&) {
        return false;  // a schedule that does not read has no due time to miss
    }
    return now > *due;
}

bool NeedsAttention(const SessionRecord& session, const SessionRunState& state, DateTime now) {
    if (!session.ChBactive)
        return false;
    // A failed last run counts at once; a stopped or refused one does not, and the answer falls to
    // IsOverdue.
    return (state.last && state.last->outcome == RunHistoryOutcome::Failed) ||
           IsOverdue(session, state, now);
}

}  // namespace pellmar
