// sessions, session show|new|edit|clone|delete

#include <CLI/CLI.hpp>
#include <ostream>

#include "cli/cli_app.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "sessions/session_file.h"
#include "sessions/session_store.h"

namespace pellmar::cli {

namespace {

const char kTab = '\t';

int ListSessionsCommand(CliContext& ctx) {
    SessionStore store(ctx.paths.sessions);
    int code = kDone;
    for (const auto& s : store.ListSessions()) {
        if (s.number.empty()) {
            ctx.out << std::string(6, kTab) << "\n";
            continue;
        }
        try {
            SessionRecord r = store.LoadSession(s.number);
            ctx.out << r.number << kTab << FlagText(r.ChBactive) << kTab << r.EDescript << kTab
                    << r.ESourceDir << kTab << r.EDestDir << kTab << r.ELastExecute << kTab
                    << r.ENextExecute << "\n";
        } catch (const Error& e) {
            // A malformed file is named on stderr; the others are still listed.
            ctx.err << JoinPath(ctx.paths.sessions, s.fileName) << ": " << e.what() << "\n";
            code = kUsage;
        }
    }
    return code;
}

void PrintList(std::ostream& out, const char* key, const std::vector<std::string>& list) {
    for (const auto& entry : list)
        out << key << ": " << entry << "\n";
}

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
    SessionRecord r = store.LoadSession(number);
    std::ostream& o = ctx.out;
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
    return kDone;
}

}  // namespace

void AddSessionCommands(CLI::App& app, Handler& selected) {
    auto* list = app.add_subcommand(
        "sessions", "list the session files: NUMBER ACTIVE DESCRIPTION SOURCE DEST LAST NEXT");
    list->callback([&selected] { selected = ListSessionsCommand; });

    auto* session =
        app.add_subcommand("session", "show, create, change, clone or delete a session");
    session->require_subcommand(1);
    auto* show = session->add_subcommand("show", "print a session's values");
    auto number = std::make_shared<std::string>();
    show->add_option("N", *number, "session number")->required();
    show->callback([&selected, number] {
        selected = [number](CliContext& ctx) { return ShowSessionCommand(ctx, *number); };
    });

    auto* del = session->add_subcommand("delete", "delete a session file (its backups stay)");
    auto delNumber = std::make_shared<std::string>();
    del->add_option("N", *delNumber, "session number")->required();
    del->callback([&selected, delNumber] {
        selected = [delNumber](CliContext& ctx) {
            SessionStore store(ctx.paths.sessions);
            std::string path = store.PathOf(*delNumber);
            if (!FileExists(path))
                throw InputError(Message(Msg::SessionFileNotFound, {path}));
            store.DeleteSession(*delNumber);
            return static_cast<int>(kDone);
        };
    });
}

}  // namespace pellmar::cli
