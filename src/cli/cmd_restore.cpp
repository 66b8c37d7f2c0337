// points, tree, restore, search, verify

#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <ostream>
#include <set>

#include "cli/cli_app.h"
#include "cli/console_observer.h"
#include "common/datetime.h"
#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "restore/backup_browser.h"
#include "restore/backup_search.h"
#include "restore/backup_verify.h"
#include "restore/chain_archives.h"
#include "restore/loaded_point.h"
#include "restore/restore_filter_dialog.h"
#include "restore/restore_ops.h"
#include "scan/work_filters.h"

namespace pellmar::cli {

namespace {

// Raw option text for the points command, with an empty string meaning the option was not given;
// PointsCommand checks session and year before the backup folder is read, and the date while
// parsing it.
struct PointsArgs {
    std::string dest, session, year, date;
};

struct FilterArgs {
    std::vector<std::string> dirInclude, dirExclude, fileInclude, fileExclude;
    bool dirCaseSensitive = false, fileCaseSensitive = false;

    // Copies the options into the restore-filter values and then into filters. ValidatePatterns
    // runs last, so it sees the patterns as they are once applied.
    void ApplyTo(TFFWorkFilters& filters) const {
        RestoreFilterValues v;
        v.dirInclude = dirInclude, v.dirExclude = dirExclude;
        v.fileInclude = fileInclude, v.fileExclude = fileExclude;
        // The flags name case sensitivity but the values name ignoring case. An absent flag
        // therefore leaves matching case-insensitive.
        v.dirIgnoreCase = !dirCaseSensitive, v.fileIgnoreCase = !fileCaseSensitive;
        ApplyRestoreFilters(v, filters);
        filters.ValidatePatterns();
    }
};

struct TreeArgs {
    std::string archive, dir;
};

// At most one of files and all may be set, which RestoreCommand checks. With neither, the point's
// structure is restored through the filters.
struct RestoreArgs {
    std::string archive, target;
    std::vector<std::string> files;
    bool all = false;
    FilterArgs filters;
};

struct SearchArgs {
    std::string dest, year, session;
    FilterArgs filters;
};

struct VerifyArgs {
    std::string path;
};

// Event lines on stdout, reports of damage on stderr, a stop on SIGINT/SIGTERM.
class RestoreConsole : public ProgressObserver {
  public:
    // Keeps only a reference to the stream, so that stream must outlive the console.
    explicit RestoreConsole(std::ostream& lines) : lines_(lines) {}
    // The second argument is ignored: every line goes to the one stream given at construction.
    void LogLine(const std::string& text, bool) override { lines_ << text << "\n"; }
    // Answers from StopOnSignals::Requested. RestoreCommand and SearchCommand each construct a
    // StopOnSignals before the console they hand out.
    bool StopRequested() override { return StopOnSignals::Requested(); }

  private:
    std::ostream& lines_;
};

void AddFilterOptions(CLI::App* cmd, FilterArgs& f) {
    cmd->add_option("--dir-include", f.dirInclude, "directory pattern a folder must match")
        ->type_name("P");
    cmd->add_option("--dir-exclude", f.dirExclude, "directory pattern a folder must not match")
        ->type_name("P");
    cmd->add_option("--file-include", f.fileInclude, "file-name pattern a file must match")
        ->type_name("P");
    cmd->add_option("--file-exclude", f.fileExclude, "file-name pattern a file must not match")
        ->type_name("P");
    cmd->add_flag("--dir-case-sensitive", f.dirCaseSensitive,
                  "directory patterns respect letter case");
    cmd->add_flag("--file-case-sensitive", f.fileCaseSensitive,
                  "file-name patterns respect letter case");
}

// The year comes from ctx.clock, not the system time. Both CheckBackupFolder and VerifyBackups
// receive it.
int CurrentYear(CliContext& ctx) {
    return DecodeDateTime(ctx.clock->Now()).year;
}

// A chain of many archives keeps one descriptor per archive that supplies
// files: allow as many as the system lets this process have.
void RaiseOpenFileLimit() {
    rlimit lim{};
    // The soft limit is raised only when it is below the hard limit. A failing getrlimit or
    // setrlimit is ignored, and the command goes on with the limit it had.
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// The session folder a --session option names: "1", "01" and "0001" name
// the folder 0001, as the session commands take them. Anything but digits
// is refused rather than matching nothing.
std::string SessionFolderArgument(const std::string& typed) {
    // An empty option passes through unchanged and means no session was asked for.
    if (typed.empty())
        return typed;
    if (!AllDigits(typed))
        throw InputError(Message(Msg::BadSessionNumber, {typed}));
    return FourDigitNumber(typed);
}

// A --year option: the four digits of a year folder, or refused.
std::string YearArgument(const std::string& typed) {
    // "24", "20245" or anything with a non-digit is refused. Empty passes through and means every
    // year.
    if (!typed.empty() && (typed.size() != 4 || !AllDigits(typed)))
        throw InputError(Message(Msg::BadYear, {typed}));
    return typed;
}

// A path in the point as a shell user types it: "a/b/", "/a/b" and
// "./a//b" are "a/b" (no stored name is "." or empty).
std::string RelativeArgument(const std::string& text) {
    std::string rel;
    for (const std::string& part : SplitAll(text, "/")) {
        // Empty parts, from doubled, leading or trailing slashes, and "." parts are dropped. Text
        // made only of them, such as "/", yields an empty path.
        if (part.empty() || part == ".")
            continue;
        rel += (rel.empty() ? "" : "/") + part;
    }
    return rel;
}

int PointsCommand(CliContext& ctx, const PointsArgs& a) {
    // Both options are checked before the backup folder is touched, so bad input is refused
    // without reading the disk.
    const std::string session = SessionFolderArgument(a.session), year = YearArgument(a.year);
    CheckBackupFolder(a.dest, CurrentYear(ctx));
    int y = 0, m = 0, d = 0;
    if (!a.date.empty()) {
        // Appending a midnight time lets the schedule-time parser read a bare day. Only its year,
        // month and day are kept; the zeros left when --date is absent ask ListPoints for no day.
        auto t = ParseScheduleTime(a.date + " 00:00");
        if (!t)
            throw InputError(Message(Msg::NotValidDate, {a.date}));
        DateTimeParts p = DecodeDateTime(*t);
        y = p.year, m = p.month, d = p.day;
    }
    for (const auto& p : ListPoints(a.dest, session, year, y, m, d)) {
        PointDateParts date = PointDate(p.archiveName);
        char day[32];
        // The day is zero-padded and dot-separated, the same YYYY.MM.DD shape that --date accepts.
        // It is rebuilt from the archive name, not from the point's catalogue.
        std::snprintf(day, sizeof day, "%04u.%02u.%02u", date.year, date.month, date.day);
        // One TAB-separated line per point: session, day, time text, archive path.
        ctx.out << p.session << '\t' << day << '\t' << p.timeText << '\t' << p.archivePath << "\n";
    }
    return kDone;
}

int TreeCommand(CliContext& ctx, const TreeArgs& a) {
    LoadedPoint point = LoadedPoint::FromArchive(a.archive);
    const DirTree& tree = point.Tree();
    std::string only = RelativeArgument(a.dir);
    // A --dir not found in the point's tree is refused before anything is printed.
    if (!a.dir.empty() && tree.FindNodeByPath(only) == DirTree::kNone)
        throw InputError(Message(Msg::RestoreFolderNotInPoint, {a.dir, a.archive}));
    // Nodes are visited in index order, and node 0 is the root.
    for (std::size_t n = 0; n < tree.Size(); ++n) {
        const int node = static_cast<int>(n);
        std::string folder = point.RelativeFolder(node);
        // The "/" suffix keeps "docs" from also selecting a sibling such as "docs2".
        if (!a.dir.empty() && folder != only && !StartsWith(folder, only + "/"))
            continue;
        // The root and the --dir folder itself get no folder line, but their files are still
        // listed. Every other folder line ends in "/", which sets it apart from file lines.
        if (n > 0 && folder != only)
            ctx.out << folder << "/\n";
        for (std::size_t i : point.FilesOf(node))
            ctx.out << point.RelativePath(point.Files()[i]) << "\n";
    }
    return kDone;
}

int RestoreCommand(CliContext& ctx, const RestoreArgs& a) {
    if (a.all && !a.files.empty())
        throw InputError("--all and --file cannot be used together");
    StopOnSignals signals;
    // Done before the chain is opened, since the chain may hold many archives at once.
    RaiseOpenFileLimit();
    RestoreConsole console(ctx.out);
    ChainArchives chain(a.archive);
    // The point's own archive is read once: for its catalogue and its files.
    LoadedPoint point;
    // With no chain, the point is loaded from the archive path alone. Otherwise the chain's last
    // entry is taken as the point's own archive and reused, so that archive is not opened a second
    // time.
    if (chain.Empty()) {
        point = LoadedPoint::FromArchive(a.archive);
    } else {
        const archive::ZipReader* own = chain.Reader(chain.Size() - 1);
        // A missing reader is reported with the chain's own error for that entry.
        if (!own)
            throw Error(chain.ErrorAt(chain.Size() - 1));
        point = LoadedPoint::FromReader(*own);
    }
    try {
        if (!a.files.empty()) {
            bool allFound = true;
            // One restore of several files: two names the target's disk
            // takes for one file are not both written.
            archive::WrittenFiles written;
            // Names are compared after RelativeArgument, so "a/b" and "./a/b/" count as the same
            // file.
            std::set<std::string> done;
            for (const auto& f : a.files) {
                const std::string rel = RelativeArgument(f);
                if (!done.insert(rel).second)
                    continue;  // named twice: restored once
                // The same written set goes to every call, so files restored earlier in this
                // command are known to the later ones.
                const FileRestoreResult r =
                    RestorePointFile(a.target, chain, point, rel, &console, &written);
                ctx.out << r.message << "\n";
                // A file that is not restored does not stop the loop. The remaining files are
                // still tried, and the exit code is kFailed.
                allFound = allFound && r.restored;
            }
            return allFound ? kDone : kFailed;
        }
        // The filter options take effect only here. The --file branch above returns before they
        // are applied.
        TFFWorkFilters filters;
        a.filters.ApplyTo(filters);
        RestoreRequest request;
        request.target = a.target;
        request.filters = &filters;
        request.observer = &console;
        // --all restores from every archive of the chain; the default restores only the point's
        // structure.
        RestoreOutcome outcome = a.all ? RestoreAllArchives(point, chain, request)
                                       : RestoreStructure(point, chain, request);
        return outcome.Complete() ? kDone : kFailed;
    } catch (const SilentStop&) {
        return StopOnSignals::Requested() ? kInterrupted : kFailed;
    }
}

int SearchCommand(CliContext& ctx, const SearchArgs& a) {
    // Year and session are checked before the folder, as in PointsCommand.
    const SearchScope scope{YearArgument(a.year), SessionFolderArgument(a.session)};
    CheckBackupFolder(a.dest, CurrentYear(ctx));
    TFFWorkFilters filters;
    a.filters.ApplyTo(filters);
    StopOnSignals signals;
    // Progress and damage lines go to stderr, which leaves stdout holding only found files.
    RestoreConsole console(ctx.err);
    try {
        SearchOutcome outcome =
            SearchBackups(a.dest, scope, filters, console, [&](const FoundFile& f) {
                char date[32];
                // The modulo keeps month and day at two digits whatever value they hold. Year,
                // month and day each become a TAB-separated column, unlike the dotted day that
                // points prints.
                std::snprintf(date, sizeof date, "%04u\t%02u\t%02u", f.year, f.month % 100u,
                              f.day % 100u);
                ctx.out << date << '\t' << f.time << '\t' << f.session << '\t' << f.name << '\t'
                        << f.folder << "\n";
            });
        // Matches already printed stay printed, but any unreadable archive makes the exit code
        // kFailed.
        return outcome.unreadable > 0 ? kFailed : kDone;
    } catch (const SilentStop&) {
        return StopOnSignals::Requested() ? kInterrupted : kFailed;
    }
}

int VerifyCommand(CliContext& ctx, const VerifyArgs& a) {
    StopOnSignals signals;
    try {
        // Progress goes to NullObserver, so only the report lines reach stdout, each as soon as it
        // is produced.
        VerifyOutcome o = VerifyBackups(a.path, CurrentYear(ctx), NullObserver(),
                                        [&](const std::string& line) { ctx.out << line << "\n"; });
        // Archives never packed are counted in their own line but do not, by themselves, fail the
        // run.
        if (o.neverPacked > 0)
            ctx.out << Message(Msg::VerifyNeverPacked, {std::to_string(o.neverPacked)}) << "\n";
        ctx.out << Message(Msg::VerifySummary,
                           {std::to_string(o.archives), std::to_string(o.members),
                            std::to_string(o.points), std::to_string(o.problems)})
                << "\n";
        return o.problems > 0 ? kFailed : kDone;
    } catch (const SilentStop&) {
        return StopOnSignals::Requested() ? kInterrupted : kFailed;
    }
}

}  // namespace

// Each subcommand's options are parsed into a shared_ptr that both the parse callback and the
// handler capture, so the values outlive this function. A callback only stores a handler in
// selected, which is captured by reference and must outlive parsing. The command itself runs when
// the caller later invokes selected with a context.
void AddRestoreCommands(CLI::App& app, Handler& selected) {
    auto args = std::make_shared<PointsArgs>();
    auto* points = app.add_subcommand("points", "list the backup points of a backup folder");
    points->add_option("DEST", args->dest, "the backup folder")->required();
    points->add_option("--session", args->session, "only this session folder")->type_name("N");
    points->add_option("--year", args->year, "only this year")->type_name("Y");
    points->add_option("--date", args->date, "only this day")->type_name("YYYY.MM.DD");
    points->callback([&selected, args] {
        selected = [args](CliContext& ctx) { return PointsCommand(ctx, *args); };
    });

    auto treeArgs = std::make_shared<TreeArgs>();
    auto* tree = app.add_subcommand("tree", "the folders and files valid at a backup point");
    tree->add_option("ARCHIVE", treeArgs->archive, "the point's archive")->required();
    tree->add_option("--dir", treeArgs->dir, "only this folder and what is below it")
        ->type_name("REL");
    tree->callback([&selected, treeArgs] {
        selected = [treeArgs](CliContext& ctx) { return TreeCommand(ctx, *treeArgs); };
    });

    auto restoreArgs = std::make_shared<RestoreArgs>();
    auto* restore = app.add_subcommand(
        "restore",
        "restore a point's structure (default), one or more files (--file) or everything its "
        "chain holds (--all)");
    restore->add_option("ARCHIVE", restoreArgs->archive, "the point's archive")->required();
    restore->add_option("TARGET", restoreArgs->target, "the folder to restore into")->required();
    restore->add_option("--file", restoreArgs->files, "this file of the point")->type_name("REL");
    restore->add_flag("--all", restoreArgs->all,
                      "every file any archive of the chain holds, newest version up to the point");
    AddFilterOptions(restore, restoreArgs->filters);
    restore->callback([&selected, restoreArgs] {
        selected = [restoreArgs](CliContext& ctx) { return RestoreCommand(ctx, *restoreArgs); };
    });

    auto searchArgs = std::make_shared<SearchArgs>();
    auto* search = app.add_subcommand("search", "find files in every backup point of a folder");
    search->add_option("DEST", searchArgs->dest, "the backup folder")->required();
    search->add_option("--year", searchArgs->year, "only this year")->type_name("Y");
    search->add_option("--session", searchArgs->session, "only this session folder")
        ->type_name("N");
    AddFilterOptions(search, searchArgs->filters);
    search->callback([&selected, searchArgs] {
        selected = [searchArgs](CliContext& ctx) { return SearchCommand(ctx, *searchArgs); };
    });

    auto verifyArgs = std::make_shared<VerifyArgs>();
    auto* verify = app.add_subcommand(
        "verify", "check every archive's members and every point's catalogue against its chain");
    verify->add_option("DEST_OR_ARCHIVE", verifyArgs->path, "a backup folder or one archive")
        ->required();
    verify->callback([&selected, verifyArgs] {
        selected = [verifyArgs](CliContext& ctx) { return VerifyCommand(ctx, *verifyArgs); };
    });
}

}  // namespace pellmar::cli
