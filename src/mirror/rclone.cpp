/*
 * Runs rclone as a child process for every mirror operation and turns its exit code, standard
 * output and standard error into results or Errors. Each public call builds an argument list from
 * PathOf and passes it to Run. Run adds the common flags, sets a deadline from the kind of call
 * and its byte count, and feeds every stderr line to an ErrWatch. The ErrWatch collects error
 * lines, transfer statistics and "Copied"/"Moved" notices. Listings and backend features are
 * parsed from rclone's JSON output and hashsum from its text lines; LocalHashes reuses the same
 * path by treating a local folder as the mirror.
 */
#include "mirror/rclone.h"

#include <algorithm>

#include "common/child_process.h"
#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "mirror/json_value.h"
#include "mirror/scratch_folder.h"
#include "sessions/session_extras.h"

namespace pellmar {

namespace {

// rclone's exit codes that say "not there" rather than "failed".
constexpr int kDirectoryNotFound = 3;
constexpr int kFileNotFound = 4;

// A plain stderr line without rclone's "YYYY/MM/DD hh:mm:ss " prefix.
std::string WithoutStamp(std::string_view line) {
    // The separators of "YYYY/MM/DD hh:mm:ss " are checked at offsets 4, 7, 10 and 13, and the 20
    // characters of stamp and trailing space are dropped. A line of 20 characters or fewer is kept
    // whole.
    if (line.size() > 20 && line[4] == '/' && line[7] == '/' && line[10] == ' ' && line[13] == ':')
        line.remove_prefix(20);
    return std::string(line);
}

std::string DurationText(std::chrono::seconds s) {
    const auto n = s.count();
    // Whole minutes print as minutes and anything else as seconds: 600 s gives "10 min", while 90
    // s gives "90 s".
    return n % 60 == 0 ? std::to_string(n / 60) + " min" : std::to_string(n) + " s";
}

// Watches rclone's stderr: its error lines (JSON or, for the final
// "Failed to ..." line, plain) and the transfer statistics.
struct ErrWatch {
    // The last JSON line at error level or above, as "object: msg" when it names an object.
    std::string lastError;
    // The last plain line that starts with one of the failure prefixes below.
    std::string failedLine;
    std::string copied;  // the file the last line said is whole
    // Taken from the most recent stats line, with negative values clamped to 0.
    std::uint64_t bytes = 0, total = 0;
    bool sawStats = false;

    void Take(std::string_view line) {
        if (line.empty())
            return;
        // A stats line updates the counters and returns before the level checks. A line starting
        // with '{' that fails to parse falls through to the plain-line test below.
        if (line.front() == '{') {
            try {
                const JsonValue v = ParseJson(line);
                if (const JsonValue* stats = v.Find("stats")) {
                    bytes = static_cast<std::uint64_t>(
                        std::max<std::int64_t>(0, stats->IntOf("bytes")));
                    total = static_cast<std::uint64_t>(
                        std::max<std::int64_t>(0, stats->IntOf("totalBytes")));
                    sawStats = true;
                    return;
                }
                const std::string level = v.StringOf("level");
                // Only set here, never cleared: Run's line callback clears it after reporting, so
                // each Copied or Moved line reaches onFileDone once.
                if (level == "info" && (StartsWith(v.StringOf("msg"), "Copied (") ||
                                        StartsWith(v.StringOf("msg"), "Moved (")))
                    copied = v.StringOf("object");
                if (level == "error" || level == "critical" || level == "fatal") {
                    std::string msg = v.StringOf("msg");
                    const std::string object = v.StringOf("object");
                    lastError = object.empty() ? msg : object + ": " + msg;
                }
                return;
            } catch (const Error&) {
                // Not JSON after all: taken as a plain line.
            }
        }
        std::string plain = WithoutStamp(line);
        if (StartsWith(plain, "Failed to ") || StartsWith(plain, "ERROR") ||
            StartsWith(plain, "CRITICAL") || StartsWith(plain, "Fatal error"))
            failedLine = plain;
    }
    // Prefers the plain failure line, then the JSON error, then the last line of the raw stderr
    // with trailing newlines trimmed and its stamp removed. For example, "a\nb\n" gives "b", and
    // an empty stderr gives "".
    std::string Cause(const std::string& raw) const {
        if (!failedLine.empty())
            return failedLine;
        if (!lastError.empty())
            return lastError;
        std::string text = raw;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const auto nl = text.rfind('\n');
        return WithoutStamp(nl == std::string::npos ? text : text.substr(nl + 1));
    }
};

std::uint64_t ToUnsigned(std::int64_t v) {
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "hash  path" lines of rclone hashsum.
std::map<std::string, std::string> ParseHashsum(const std::string& out) {
    std::map<std::string, std::string> hashes;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        const std::string_view line(out.data() + at, end - at);
        at = end + 1;
        // The split is at the first double space, with the hash before it and the path after it,
        // so a path that itself holds two spaces stays whole. Lines with no gap or with an empty
        // hash are skipped, and a later line for the same path overwrites an earlier one.
        const auto gap = line.find("  ");
        if (gap == std::string_view::npos || gap == 0)
            continue;
        hashes[std::string(line.substr(gap + 2))] = Lower(std::string(line.substr(0, gap)));
    }
    return hashes;
}

}  // namespace

Rclone::Rclone(std::string mirror, RcloneLimits limits)
    : mirror_(std::move(mirror)), limits_(std::move(limits)) {}

std::string Rclone::PathOf(std::string_view rel) const {
    if (rel.empty())
        return mirror_;
    // A "/" is added only where the mirror does not already end in ':' or '/'. "offsite:" with
    // "a/b" gives "offsite:a/b", and "offsite:backups" gives "offsite:backups/a/b".
    if (mirror_.empty() || mirror_.back() == ':' || mirror_.back() == '/')
        return mirror_ + std::string(rel);
    return mirror_ + "/" + std::string(rel);
}

std::string Rclone::RemoteName() const {
    if (MirrorIsLocalFolder(mirror_))
        return mirror_;
    // The text before the first ':'. Without a ':', find returns npos and the whole string is
    // returned.
    return mirror_.substr(0, mirror_.find(':'));
}

Rclone::Outcome Rclone::Run(std::vector<std::string> args, Kind kind, std::uint64_t bytes,
                            const TransferProgress& progress, ProgressObserver& observer,
                            const std::vector<int>& allowed,
                            const std::function<void(const std::string&)>& onFileDone) const {
    // A stop already requested is seen here, before rclone is started.
    CheckStop(observer);
    std::vector<std::string> argv{kRcloneProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    // One try: a failed mirror is tried again after the next run.
    for (const char* flag : {"--retries", "1", "--low-level-retries", "3", "--use-json-log"})
        argv.emplace_back(flag);
    // rclone's own connection and idle timeouts come from the limits. With onFileDone set, the log
    // level is raised to INFO because the Copied/Moved lines arrive at that level.
    argv.insert(argv.end(),
                {"--contimeout", limits_.connectTimeout, "--timeout", limits_.idleTimeout});
    // INFO says when each file is whole there ("Copied (new)", "Moved ...").
    if (kind == Kind::Transfer)
        argv.insert(argv.end(), {"--log-level", onFileDone ? "INFO" : "NOTICE", "--stats", "1s",
                                 "--stats-log-level", "NOTICE"});
    else
        argv.insert(argv.end(), {"--log-level", onFileDone ? "INFO" : "ERROR"});

    const auto started = std::chrono::steady_clock::now();
    // Quick calls get the fixed bound. Transfers and reading calls get transferBase plus bytes
    // divided by minimumRate, which is floored at 1 to avoid dividing by zero. For example, 1 GiB
    // at 32 KiB/s adds 32768 s to the 900 s base.
    std::chrono::seconds bound = limits_.quick;
    if (kind != Kind::Quick)
        bound = limits_.transferBase +
                std::chrono::seconds(bytes / std::max<std::uint64_t>(1, limits_.minimumRate));
    ErrWatch watch;
    // lastMove starts at launch, so a transfer that never reports a byte is still ended after the
    // stall limit.
    auto lastMove = started;
    std::uint64_t lastBytes = 0;
    bool stalled = false;
    ChildWatch childWatch;
    childWatch.deadline = started + bound;
    // Returning true ends the run as Stopped. For transfers, the check records when watch.bytes
    // last changed. Once the count has been unchanged longer than limits_.stall, it sets stalled
    // so the end is reported as a timeout and not as a user stop.
    childWatch.stop = [&] {
        if (observer.StopRequested())
            return true;
        if (kind == Kind::Transfer) {
            const auto now = std::chrono::steady_clock::now();
            if (watch.bytes != lastBytes) {
                lastBytes = watch.bytes;
                lastMove = now;
            } else if (now - lastMove > limits_.stall) {
                stalled = true;
                return true;
            }
        }
        return false;
    };
    childWatch.onErrLine = [&](std::string_view line) {
        // The state before the line is kept so progress fires on the first stats line and
        // afterwards only when the byte count changed.
        const bool before = watch.sawStats;
        const std::uint64_t done = watch.bytes;
        watch.Take(line);
        if (onFileDone && !watch.copied.empty()) {
            onFileDone(watch.copied);
            watch.copied.clear();
        }
        if (progress && watch.sawStats && (!before || done != watch.bytes))
            progress(watch.bytes, watch.total);
    };

    ChildResult result;
    // A ProgramMissing from starting rclone becomes an Error naming both the program and the
    // mirror.
    try {
        ChildProcess child(argv);
        result = child.Wait(childWatch);
    } catch (const ProgramMissing&) {
        throw Error(Message(Msg::MirrorNoRclone, {kRcloneProgram, mirror_}));
    }
    // A stalled run also ends as Stopped, so stalled is tested here and the run is reported below
    // as a timeout of the stall length.
    if (result.end == ChildResult::End::Stopped && !stalled)
        throw SilentStop();
    if (result.end == ChildResult::End::TimedOut || stalled)
        throw Error(
            Message(Msg::MirrorTimedOut, {mirror_, DurationText(stalled ? limits_.stall : bound)}));
    Outcome outcome;
    // Any end other than a normal exit yields -1, which is neither 0 nor, as used here, an allowed
    // code.
    outcome.exitCode = result.end == ChildResult::End::Exited ? result.exitCode : -1;
    outcome.out = std::move(result.out);
    outcome.cause = watch.Cause(result.err);
    // An allowed exit code returns normally so the caller can act on it: List, for example,
    // returns an empty listing for exit 3.
    if (outcome.exitCode == 0 ||
        std::find(allowed.begin(), allowed.end(), outcome.exitCode) != allowed.end())
        return outcome;
    // rclone's text for a remote name missing from its configuration is recognised and reported as
    // an unknown remote.
    if (outcome.cause.find("didn't find section in config file") != std::string::npos)
        throw Error(Message(Msg::MirrorUnknownRemote, {RemoteName(), mirror_}));
    if (outcome.cause.empty())
        outcome.cause = "rclone exit " + std::to_string(outcome.exitCode);
    throw Error(Message(Msg::MirrorUnreachable, {mirror_, outcome.cause}));
}

std::vector<RemoteFile> Rclone::List(std::string_view rel, const std::vector<std::string>& includes,
                                     const std::vector<std::string>& hashTypes,
                                     ProgressObserver& observer) const {
    // Exit 3 (folder not found) gives an empty list, and output that is not JSON is reported as an
    // unreachable mirror. Hash type names and values are lower-cased, and non-string hash values
    // are skipped.
    std::vector<std::string> args{"lsjson", "-R", "--files-only", "--no-mimetype", PathOf(rel)};
    for (const auto& inc : includes)
        args.insert(args.end(), {"--include", inc});
    for (const auto& h : hashTypes)
        args.insert(args.end(), {"--hash-type", h});
    const Outcome o = Run(args, Kind::Quick, 0, {}, observer, {kDirectoryNotFound});
    std::vector<RemoteFile> files;
    if (o.exitCode == kDirectoryNotFound)
        return files;
    JsonValue list;
    try {
        list = ParseJson(o.out);
    } catch (const Error& e) {
        throw Error(Message(Msg::MirrorUnreachable, {mirror_, e.what()}));
    }
    for (const JsonValue& item : list.items) {
        if (item.BoolOf("IsDir"))
            continue;
        RemoteFile f;
        f.path = item.StringOf("Path");
        f.size = ToUnsigned(item.IntOf("Size"));
        if (const JsonValue* hashes = item.Find("Hashes"))
            for (const auto& [type, value] : hashes->members)
                if (value.kind == JsonValue::Kind::String)
                    f.hashes[Lower(type)] = Lower(value.text);
        files.push_back(std::move(f));
    }
    return files;
}

std::vector<std::string> Rclone::HashTypes(ProgressObserver& observer) const {
    // No exit code is allowed here, so any failure of "backend features" throws. The type names
    // are lower-cased so they match the keys List produces.
    const Outcome o = Run({"backend", "features", PathOf({})}, Kind::Quick, 0, {}, observer);
    std::vector<std::string> types;
    try {
        const JsonValue v = ParseJson(o.out);
        if (const JsonValue* hashes = v.Find("Hashes"))
            for (const JsonValue& h : hashes->items)
                types.push_back(Lower(h.text));
    } catch (const Error& e) {
        throw Error(Message(Msg::MirrorUnreachable, {mirror_, e.what()}));
    }
    return types;
}

void Rclone::UploadFolder(const std::string& localFolder, std::string_view rel, std::uint64_t bytes,
                          const TransferProgress& progress, ProgressObserver& observer,
                          const std::function<void(const std::string&)>& onFileDone) const {
    // --copy-links follows symbolic links, and --no-traverse copies without listing the
    // destination first.
    Run({"copy", "--copy-links", "--no-traverse", localFolder, PathOf(rel)}, Kind::Transfer, bytes,
        progress, observer, {}, onFileDone);
}

bool Rclone::Move(std::string_view fromRel, std::string_view toRel, bool overwrite,
                  ProgressObserver& observer) const {
    // Without overwrite, --ignore-existing leaves an existing target alone. The result is true
    // only if a Copied or Moved line reached the callback, whose presence also raises the log
    // level to INFO.
    std::vector<std::string> args{"moveto", PathOf(fromRel), PathOf(toRel)};
    if (!overwrite)
        args.emplace_back("--ignore-existing");
    bool moved = false;
    Run(args, Kind::Quick, 0, {}, observer, {}, [&moved](const std::string&) { moved = true; });
    return moved;
}

void Rclone::Delete(std::string_view rel, ProgressObserver& observer) const {
    // Exit 4 is allowed, so deleting a file that is already gone succeeds.
    Run({"deletefile", PathOf(rel)}, Kind::Quick, 0, {}, observer, {kFileNotFound});
}

std::string Rclone::Cat(std::string_view rel, std::uint64_t offset, std::uint64_t count,
                        ProgressObserver& observer) const {
    // Bounded like a read of count bytes. The returned text may be shorter than count, so callers
    // compare its length.
    return Run({"cat", "--offset", std::to_string(offset), "--count", std::to_string(count),
                PathOf(rel)},
               Kind::Reading, count, {}, observer)
        .out;
}

void Rclone::Download(std::string_view rel, const std::string& localPath, std::uint64_t bytes,
                      const TransferProgress& progress, ProgressObserver& observer) const {
    Run({"copyto", "--no-traverse", PathOf(rel), localPath}, Kind::Transfer, bytes, progress,
        observer);
}

void Rclone::DownloadList(const std::string& listFile, const std::string& localFolder,
                          std::uint64_t bytes, const TransferProgress& progress,
                          ProgressObserver& observer) const {
    // The paths in listFile are relative to the mirror root and read literally with
    // --files-from-raw.
    Run({"copy", "--no-traverse", "--files-from-raw", listFile, PathOf({}), localFolder},
        Kind::Transfer, bytes, progress, observer);
}

std::map<std::string, std::string> Rclone::Hashes(std::string_view rel, const std::string& type,
                                                  const std::vector<std::string>& files,
                                                  bool download, std::uint64_t bytes,
                                                  ProgressObserver& observer) const {
    // An empty file list returns at once, without a scratch folder or an rclone run.
    if (files.empty())
        return {};
    ScratchFolder scratch;
    // The ScratchFolder lives until the function returns, so the list file outlasts the rclone run
    // that reads it.
    const std::string list = scratch.WriteList("files", files);
    std::vector<std::string> args{"hashsum", type, PathOf(rel), "--files-from-raw", list};
    if (download)
        args.emplace_back("--download");
    // Reading the files may take long: bounded like a transfer of them.
    return ParseHashsum(Run(args, Kind::Reading, bytes, {}, observer).out);
}

std::map<std::string, std::string> Rclone::LocalHashes(const std::string& folder,
                                                       const std::string& type,
                                                       const std::vector<std::string>& files,
                                                       std::uint64_t bytes,
                                                       ProgressObserver& observer) {
    // A temporary Rclone with the folder as its mirror and default limits is used, so paths
    // resolve against the folder and hashes are computed by reading the files.
    return Rclone(folder).Hashes({}, type, files, false, bytes, observer);
}

}  // namespace pellmar
