// mirror N, mirror verify N, mirror fetch REMOTE DEST

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "cli/cli_app.h"
#include "cli/console_observer.h"
#include "common/datetime.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "mirror/mirror_fetch.h"
#include "mirror/mirror_verify.h"
#include "sessions/session_extras.h"
#include "sessions/session_store.h"
#include "shell/mirror_step.h"

namespace pellmar::cli {

namespace {

// One instance holds the options of mirror, verify and fetch alike; only the parsed command's
// fields matter. sample starts at 100, meaning every archive.
struct MirrorArgs {
    std::string number;
    unsigned sample = 100;
    bool dryRun = false;
    std::string remote, dest, session, year;
};

// The job of session N's mirror; InputError for an unknown session or one
// without a mirror.
MirrorJob JobOf(CliContext& ctx, const std::string& typed) {
    const SessionStore store(ctx.paths.sessions);
    const std::string number = SessionNumber(ctx, typed);
    const SessionRecord session = store.LoadSession(number);
    const SessionExtras extras = store.LoadExtras(number);
    if (extras.mirror.empty())
        throw InputError(Message(Msg::MirrorNone, {number, number}));
    MirrorJob job;
    job.number = number;
    job.destination = session.EDestDir;
    job.mirror = extras.mirror;
    job.home = ctx.paths.home;
    return job;
}

int Exit(bool problems) {
    return problems ? kFailed : kDone;
}

// What a mirror would send, said and nothing else: no history line, no
// state, nothing on the mirror.
int DryRunCommand(CliContext& ctx, MirrorJob job) {
    // The job arrives by value, so setting dryRun changes only this copy.
    job.dryRun = true;
    StopOnSignals signals;
    ConsoleObserver observer(ctx.out, ctx.err, ::isatty(2) == 1, *ctx.clock);
    MirrorOutcome out;
    try {
        out =
            SendToMirror(job, observer, [&](const std::string& line) { ctx.out << line << "\n"; });
    } catch (const SilentStop&) {
        // Stopped by a signal gives 130; any other SilentStop gives 3.
        return StopOnSignals::Requested() ? kInterrupted : kRefused;
    }
    observer.Flush();
    ctx.out << Message(Msg::MirrorDrySummary,
                       {job.mirror, std::to_string(out.sent), SizeText(out.bytesSent),
                        std::to_string(out.alreadyThere), std::to_string(out.problems.size())})
            << "\n";
    return Exit(!out.Clean());
}

int SendCommand(CliContext& ctx, const MirrorArgs& a) {
    const MirrorJob job = JobOf(ctx, a.number);
    // A dry run leaves here, before RunMirror, which takes the clock and the logs folder.
    if (a.dryRun)
        return DryRunCommand(ctx, job);
    StopOnSignals signals;
    ConsoleObserver observer(ctx.out, ctx.err, ::isatty(2) == 1, *ctx.clock);
    const MirrorRun run = RunMirror(job, *ctx.clock, ctx.paths.logs, observer,
                                    [&](const std::string& line) { ctx.out << line << "\n"; });
    observer.Flush();
    ctx.out.flush();
    // Stopped is checked before refused: 130 for a signal, else 3. Exit 1 for a failure or an
    // outcome that is not Clean.
    if (run.stopped)
        return StopOnSignals::Requested() ? kInterrupted : kRefused;
    if (run.refused)
        return kRefused;
    return Exit(!run.failure.empty() || !run.outcome.Clean());
}

int VerifyCommand(CliContext& ctx, const MirrorArgs& a) {
    // Bounds are checked before the session is even looked up: 0 or 150 gives exit 2.
    if (a.sample < 1 || a.sample > 100)
        throw InputError(Message(Msg::MirrorBadSample, {std::to_string(a.sample)}));
    const MirrorJob send = JobOf(ctx, a.number);
    MirrorVerifyJob job;
    job.number = send.number;
    job.destination = send.destination;
    job.mirror = send.mirror;
    job.home = send.home;
    job.samplePercent = a.sample;
    // The verify job is stamped with the clock's log time, so a --now run is stamped with that
    // time.
    job.now = FormatDateTime("YYYY.MM.DD hh:nn:ss", ctx.clock->LogTime());
    StopOnSignals signals;
    ConsoleObserver observer(ctx.out, ctx.err, ::isatty(2) == 1, *ctx.clock);
    const MirrorVerifyOutcome out =
        VerifyMirror(job, observer, [&](const std::string& line) { ctx.out << line << "\n"; });
    observer.Flush();
    ctx.out << Message(Msg::MirrorVerifySummary,
                       {job.mirror, std::to_string(out.onMirror), std::to_string(out.checked),
                        out.hashType.empty() ? "-" : out.hashType,
                        std::to_string(out.notComparable), std::to_string(out.problems.size())})
            << "\n";
    // Only problems fail the command; archives that could not be compared are reported in the
    // summary but still give exit 0.
    return Exit(!out.problems.empty());
}

int FetchCommand(CliContext& ctx, const MirrorArgs& a) {
    CheckMirrorTarget(a.remote);
    MirrorFetchJob job;
    // A folder typed relative is taken from the working folder, as rclone would.
    job.mirror = MirrorIsLocalFolder(a.remote) ? AbsolutePath(a.remote) : a.remote;
    job.destination = AbsolutePath(a.dest);
    // "--session 7" becomes "0007". The digit check below tests the typed text, so a padded
    // non-digit value never reaches the job.
    job.session = a.session.empty() ? std::string() : FourDigitNumber(a.session);
    job.year = a.year;
    if (!a.session.empty() && a.session.find_first_not_of("0123456789") != std::string::npos)
        throw InputError(Message(Msg::MirrorBadChoice, {a.session, "--session"}));
    // A year must be exactly four digits: "2026" passes, "26" is refused.
    if (!a.year.empty() &&
        (a.year.size() != 4 || a.year.find_first_not_of("0123456789") != std::string::npos))
        throw InputError(Message(Msg::MirrorBadChoice, {a.year, "--year"}));
    StopOnSignals signals;
    ConsoleObserver observer(ctx.out, ctx.err, ::isatty(2) == 1, *ctx.clock);
    MirrorFetchOutcome out;
    try {
        out = FetchMirror(job, observer, [&](const std::string& line) { ctx.out << line << "\n"; });
    } catch (const SilentStop&) {
        return StopOnSignals::Requested() ? kInterrupted : kRefused;
    }
    observer.Flush();
    ctx.out << Message(Msg::MirrorFetchSummary,
                       {job.mirror, std::to_string(out.fetched), SizeText(out.bytes),
                        std::to_string(out.alreadyThere), std::to_string(out.problems.size())})
            << "\n";
    return Exit(!out.problems.empty());
}

}  // namespace

void AddMirrorCommands(CLI::App& app, Handler& selected) {
    auto args = std::make_shared<MirrorArgs>();
    auto* mirror = app.add_subcommand(
        "mirror", "copy a session's backups to its mirror, check the mirror, or fetch it back");
    mirror->add_option("N", args->number, "session number (1, 01 or 0001)");
    mirror->add_flag("--dry-run", args->dryRun,
                     "print what would be sent and change nothing, here or on the mirror");
    // CLI11 also runs this parent callback when verify or fetch was parsed. Returning early keeps
    // their handler from being overwritten by SendCommand. "mirror" alone with no N becomes a
    // parse error (exit 2).
    mirror->callback([&selected, args, mirror] {
        if (!mirror->get_subcommands().empty())
            return;
        if (args->number.empty())
            throw CLI::RequiredError("N");
        selected = [args](CliContext& ctx) { return SendCommand(ctx, *args); };
    });

    auto* verify = mirror->add_subcommand(
        "verify", "compare the mirror's archives with the local ones and check its chains");
    // Writes the same args->number that plain "mirror N" uses; here it is required because verify
    // has no other form.
    verify->add_option("N", args->number, "session number (1, 01 or 0001)")->required();
    verify
        ->add_option("--sample", args->sample,
                     "check only this share of the archives, the least recently checked first")
        ->type_name("PERCENT");
    verify->callback([&selected, args] {
        selected = [args](CliContext& ctx) { return VerifyCommand(ctx, *args); };
    });

    auto* fetch = mirror->add_subcommand(
        "fetch", "bring a mirror back into a local backup folder (after losing the disk)");
    fetch->add_option("REMOTE", args->remote, "the mirror: an rclone remote and path, or a folder")
        ->required();
    fetch->add_option("DEST", args->dest, "the local backup folder to fill")->required();
    fetch->add_option("--session", args->session, "only this session's folders")->type_name("N");
    fetch->add_option("--year", args->year, "only this year's folders")->type_name("Y");
    fetch->callback([&selected, args] {
        selected = [args](CliContext& ctx) { return FetchCommand(ctx, *args); };
    });
}

}  // namespace pellmar::cli
