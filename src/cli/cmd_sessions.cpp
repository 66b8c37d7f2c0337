// sessions, session show|new|edit|clone|delete

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>
#include <vector>

#include "cli/cli_app.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "sessions/session_fields.h"
#include "sessions/session_file.h"
#include "sessions/session_store.h"

namespace pellmar::cli {

namespace {

// Field separator of the script output of sessions.
const char kTab = '\t';

// Columns on a terminal are as wide as their widest cell, counted in
// characters, not bytes: descriptions are UTF-8.
std::size_t DisplayWidth(const std::string& text) {
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts 1.
    // Each code point counts 1, whatever width a terminal gives it.
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Rows may differ in length: widths grows to the longest row, and each column is as wide as its
// widest cell.
void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size())
                line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
        }
        // Trims the padding left by trailing empty cells. On a line of only spaces,
        // find_last_not_of returns npos, npos + 1 wraps to 0, and the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << "\n";
    }
}

int ListSessionsCommand(CliContext& ctx) {
    SessionStore store(ctx.paths.sessions);
    // Stays kDone unless a session file fails to load.
    int code = kDone;
    // People at a terminal get a table with a header; pipes and files keep
    // one TAB-separated line per session for scripts.
    std::vector<std::vector<std::string>> table;
    if (ctx.outIsTerminal)
        table.push_back(
            {"NUMBER", "ACTIVE", "DESCRIPTION", "SOURCE", "DESTINATION", "LAST RUN", "NEXT RUN"});
    for (const auto& s : store.ListSessions()) {
        // An entry with no number still gets a line. On a terminal it is a "?" row naming the
        // file; in script output it is six tabs, seven empty fields, so every line keeps the same
        // column count.
        if (s.number.empty()) {
            if (ctx.outIsTerminal)
                table.push_back({"?", "", s.fileName, "", "", "", ""});
            else
                ctx.out << std::string(6, kTab) << "\n";
            continue;
        }
        try {
            // Each session is loaded separately, so one bad file does not end the listing.
            SessionRecord r = store.LoadSession(s.number);
            if (ctx.outIsTerminal) {
                // The terminal table spells the flag as active or inactive, while script output
                // uses FlagText.
                table.push_back({r.number, r.ChBactive ? "active" : "inactive", r.EDescript,
                                 r.ESourceDir, r.EDestDir, r.ELastExecute, r.ENextExecute});
            } else {
                ctx.out << r.number << kTab << FlagText(r.ChBactive) << kTab << r.EDescript << kTab
                        << r.ESourceDir << kTab << r.EDestDir << kTab << r.ELastExecute << kTab
                        << r.ENextExecute << "\n";
            }
        } catch (const Error& e) {
            // A malformed file is named on stderr; the others are still listed.
            ctx.err << JoinPath(ctx.paths.sessions, s.fileName) << ": " << e.what() << "\n";
            // Listing continues, but the exit code reports the failure.
            code = kUsage;
        }
    }
    // The table is printed only after every session is read. On a terminal, error lines therefore
    // come before the table.
    if (ctx.outIsTerminal)
        PrintTable(ctx.out, table);
    return code;
}

// One "key: entry" line per entry; an empty list prints nothing.
void PrintList(std::ostream& out, const char* key, const std::vector<std::string>& list) {
    for (const auto& entry : list)
        out << key << ": " << entry << "\n";
}

// An empty cell prints as "-", so splitting a row on spaces still gives one field per cell.
void PrintGrid(std::ostream& out, const char* key, const std::vector<GridRow>& rows) {
    for (const auto& row : rows) {
        out << key << ":";
        for (const auto& cell : row)
            out << " " << (cell.empty() ? "-" : cell);
        out << "\n";
    }
}

int ShowSessionCommand(CliContext& ctx, const std::string& number) {
    SessionStore store(ctx.paths.sessions);
    // An error loading the session propagates and stops before any line is written.
    SessionRecord r = store.LoadSession(number);
    std::ostream& o = ctx.out;
    // One "name: value" line per record field, in a fixed order, with booleans through FlagText
    // and lists or grid rows repeated under their key.
    o << "number: " << r.number << "\n";
    o << "EDirFilterCont: " << r.EDirFilterCont << "\n";
    o << "EDirFilterInCont: " << r.EDirFilterInCont << "\n";
    o << "ChBDirFilterCharC: " << FlagText(r.ChBDirFilterCharC) << "\n";
    o << "EFileFilterCont: " << r.EFileFilterCont << "\n";
    o << "EFileFilterInCont: " << r.EFileFilterInCont << "\n";
    o << "ChBFileFilterCharC: " << FlagText(r.ChBFileFilterCharC) << "\n";
    o << "SEFilterSize: " << r.SEFilterSize << "\n";
    o << "CBFilterCont: " << r.CBFilterCont << "\n";
    o << "CBFilterSize: " << r.CBFilterSize << "\n";
    o << "ChBactive: " << FlagText(r.ChBactive) << "\n";
    o << "EDescript: " << r.EDescript << "\n";
    o << "ESourceDir: " << r.ESourceDir << "\n";
    o << "EDestDir: " << r.EDestDir << "\n";
    o << "SERepeatHourly: " << r.SERepeatHourly << "\n";
    o << "DTPTimeStart: " << r.DTPTimeStart << "\n";
    o << "SERepeatWeekly: " << r.SERepeatWeekly << "\n";
    o << "ChLBRepeatWeekly: " << r.ChLBRepeatWeekly << "\n";
    o << "ChLBRepeatMDays: " << r.ChLBRepeatMDays << "\n";
    o << "ChBAllSet: " << FlagText(r.ChBAllSet) << "\n";
    o << "ELastExecute: " << r.ELastExecute << "\n";
    o << "ENextExecute: " << r.ENextExecute << "\n";
    PrintList(o, "LBDirFilterCont", r.LBDirFilterCont);
    PrintList(o, "LBDirFilterInCont", r.LBDirFilterInCont);
    PrintList(o, "LBFileFilterCont", r.LBFileFilterCont);
    PrintList(o, "LBFileFilterInCont", r.LBFileFilterInCont);
    PrintList(o, "LBFilterSize", r.LBFilterSize);
    PrintGrid(o, "FRMGridSessTimeSt", r.FRMGridSessTimeSt);
    PrintGrid(o, "FRMGridSessTimeStExc", r.FRMGridSessTimeStExc);
    // Kept beside the session file; named as the options that set them, a
    // rule that is off as an empty value.
    const SessionExtras extras = store.LoadExtras(number);
    // A zero count prints as an empty value, the form the comment above gives for a rule that is
    // off.
    auto count = [](unsigned n) { return n ? std::to_string(n) : std::string(); };
    o << "keep-last: " << count(extras.keep.last) << "\n";
    o << "keep-daily: " << count(extras.keep.daily) << "\n";
    o << "keep-weekly: " << count(extras.keep.weekly) << "\n";
    o << "keep-monthly: " << count(extras.keep.monthly) << "\n";
    o << "keep-yearly: " << count(extras.keep.yearly) << "\n";
    o << "min-free: " << extras.keep.minFree.Text() << "\n";
    o << "mirror: " << extras.mirror << "\n";
    return kDone;
}

// The FIELDS options of session new, edit and clone.
void AddFieldOptions(CLI::App* cmd, const std::shared_ptr<SessionFields>& f) {
    // Stores into a std::optional, so an option not given stays empty, unlike one given with an
    // empty string. It returns the option so that type_name can be chained. target is a member of
    // *f, which stays alive through the shared_ptr the handlers capture.
    auto text = [cmd](const char* name, std::optional<std::string>& target, const char* help) {
        return cmd->add_option_function<std::string>(
            name, [&target](const std::string& v) { target = v; }, help);
    };
    text("--desc", f->description, "the description (EDescript)");
    text("--source", f->source, "the source folder (ESourceDir)");
    text("--dest", f->dest, "the destination folder (EDestDir)");
    // Both flags write the one active field, which stays unset if neither is given.
    cmd->add_flag_callback(
        "--active", [f] { f->active = true; }, "take part in scheduling");
    cmd->add_flag_callback(
        "--inactive", [f] { f->active = false; }, "do not take part in scheduling");
    cmd->add_option("--dir-include", f->dirInclude, "directory pattern a folder must match")
        ->type_name("P");
    cmd->add_option("--dir-exclude", f->dirExclude, "directory pattern a folder must not match")
        ->type_name("P");
    cmd->add_option("--file-include", f->fileInclude, "file-name pattern a file must match")
        ->type_name("P");
    cmd->add_option("--file-exclude", f->fileExclude, "file-name pattern a file must not match")
        ->type_name("P");
    cmd->add_flag("--dir-case-sensitive", f->dirCaseSensitive,
                  "directory patterns respect letter case");
    cmd->add_flag("--file-case-sensitive", f->fileCaseSensitive,
                  "file-name patterns respect letter case");
    cmd->add_flag("--no-filters", f->noFilters,
                  "empty the pattern lists and size conditions and ignore letter case again, "
                  "before the filter options given with it");
    // Repeatable: each --size adds one OP:N:UNIT condition to the list.
    cmd->add_option("--size", f->sizes, "size condition OP:N:UNIT, e.g. <:5:Mb")
        ->type_name("OP:N:UNIT");
    text("--time", f->time, "start time of the schedule row (HH:mm)");
    cmd->add_option_function<int>(
        "--hourly", [f](int v) { f->hourly = v; }, "hourly step (0..1024)");
    cmd->add_option_function<int>(
        "--weeks", [f](int v) { f->weeks = v; }, "week period (1..1024)");
    text("--weekdays", f->weekdays, "mon,tue,wed,thu,fri,sat,sun, all or none");
    text("--monthdays", f->monthdays, "day numbers 1..31, all or none");
    cmd->add_option("--exception", f->exceptions,
                    "exception row WEEKS:WEEKDAYS:MONTHDAYS, e.g. 1:mon:")
        ->type_name("W:D:M");
    cmd->add_flag("--no-exceptions", f->noExceptions, "clear the exception rows");

    // The keep, free-space and mirror values are taken as text like --desc, not parsed as numbers
    // here.
    text("--keep-last", f->keepLast, "keep the newest N points")->type_name("N");
    text("--keep-daily", f->keepDaily, "keep the newest point of each of the last N days")
        ->type_name("N");
    text("--keep-weekly", f->keepWeekly, "keep the newest point of each of the last N ISO weeks")
        ->type_name("N");
    text("--keep-monthly", f->keepMonthly, "keep the newest point of each of the last N months")
        ->type_name("N");
    text("--keep-yearly", f->keepYearly, "keep the newest point of each of the last N years")
        ->type_name("N");
    text("--min-free", f->minFree,
         "free space the destination's disk keeps before a run: 20G, 500M or 5%")
        ->type_name("SIZE");
    // These are booleans beside the optional values, so clearing can be requested together with
    // new values in one command.
    cmd->add_flag("--keep-all", f->keepAll,
                  "clear the keep policy and the free-space floor (keep every point)");
    text("--mirror", f->mirror,
         "after each successful run, copy the new backups to this rclone remote and path "
         "(offsite:backups/laptop) or folder")
        ->type_name("REMOTE");
    cmd->add_flag("--no-mirror", f->noMirror, "no mirror");
}

}  // namespace

void AddSessionCommands(CLI::App& app, Handler& selected) {
    auto* list = app.add_subcommand(
        "sessions", "list the session files: NUMBER ACTIVE DESCRIPTION SOURCE DEST LAST NEXT");
    // ListSessionsCommand takes only the context, so it is stored as the handler directly.
    list->callback([&selected] { selected = ListSessionsCommand; });

    auto* session =
        app.add_subcommand("session", "show, create, change, clone or delete a session");
    // A bare session with no show, new, edit, clone or delete is a parse error.
    session->require_subcommand(1);
    auto* show = session->add_subcommand("show", "print a session's values");
    auto number = std::make_shared<std::string>();
    // The text is kept as typed; SessionNumber turns it into a session number only when the
    // handler runs.
    show->add_option("N", *number, "session number (1, 01 or 0001)")->required();
    show->callback([&selected, number] {
        selected = [number](CliContext& ctx) {
            return ShowSessionCommand(ctx, SessionNumber(ctx, *number));
        };
    });

    // Each of new, edit and clone has its own SessionFields, so options given to one never reach
    // another.
    auto newFields = std::make_shared<SessionFields>();
    auto* create = session->add_subcommand(
        "new", "create a session as the editor's OK does; prints its number");
    AddFieldOptions(create, newFields);
    create->callback([&selected, newFields] {
        selected = [newFields](CliContext& ctx) {
            // Prints the number CreateSession returns, which is the only output of new.
            ctx.out << CreateSession(SessionStore(ctx.paths.sessions), ctx.clock, *newFields,
                                     ctx.captions)
                    << "\n";
            return static_cast<int>(kDone);
        };
    });

    auto editNumber = std::make_shared<std::string>();
    auto editFields = std::make_shared<SessionFields>();
    auto* edit =
        session->add_subcommand("edit", "change the given fields of a session and save it");
    edit->add_option("N", *editNumber, "session number (1, 01 or 0001)")->required();
    AddFieldOptions(edit, editFields);
    edit->callback([&selected, editNumber, editFields] {
        selected = [editNumber, editFields](CliContext& ctx) {
            // edit prints nothing on success; errors from EditSession propagate as exceptions.
            EditSession(SessionStore(ctx.paths.sessions), ctx.clock,
                        SessionNumber(ctx, *editNumber), *editFields, ctx.captions);
            return static_cast<int>(kDone);
        };
    });

    auto cloneNumber = std::make_shared<std::string>();
    auto cloneFields = std::make_shared<SessionFields>();
    auto* clone =
        session->add_subcommand("clone", "copy a session under a new number; prints the number");
    clone->add_option("N", *cloneNumber, "session number (1, 01 or 0001)")->required();
    AddFieldOptions(clone, cloneFields);
    clone->callback([&selected, cloneNumber, cloneFields] {
        selected = [cloneNumber, cloneFields](CliContext& ctx) {
            ctx.out << CloneSession(SessionStore(ctx.paths.sessions), ctx.clock,
                                    SessionNumber(ctx, *cloneNumber), *cloneFields, ctx.captions)
                    << "\n";
            return static_cast<int>(kDone);
        };
    });

    auto nextNumber = std::make_shared<std::string>();
    // Registered on the app, not under session, so it is invoked as next N.
    auto* next = app.add_subcommand("next", "print the next execution of a session at \"now\"");
    next->add_option("N", *nextNumber, "session number (1, 01 or 0001)")->required();
    next->callback([&selected, nextNumber] {
        selected = [nextNumber](CliContext& ctx) {
            // "Now" is ctx.clock->Now(), the same clock the other commands read.
            ctx.out << NextRunOf(SessionStore(ctx.paths.sessions), SessionNumber(ctx, *nextNumber),
                                 ctx.clock->Now())
                    << "\n";
            return static_cast<int>(kDone);
        };
    });

    auto* del = session->add_subcommand("delete", "delete a session file (its backups stay)");
    auto delNumber = std::make_shared<std::string>();
    del->add_option("N", *delNumber, "session number (1, 01 or 0001)")->required();
    del->callback([&selected, delNumber] {
        selected = [delNumber](CliContext& ctx) {
            SessionStore store(ctx.paths.sessions);
            const std::string number = SessionNumber(ctx, *delNumber);
            std::string path = store.PathOf(number);
            // A missing session file is refused with its full path before DeleteSession is called.
            if (!FileExists(path))
                throw InputError(Message(Msg::SessionFileNotFound, {path}));
            // Only the session file is deleted here; this handler does not touch the backup
            // folder.
            store.DeleteSession(number);
            return static_cast<int>(kDone);
        };
    });
}

}  // namespace pellmar::cli
