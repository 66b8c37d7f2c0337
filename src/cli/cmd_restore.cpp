// points, tree, restore, search, verify

#include <CLI/CLI.hpp>
#include <ostream>

#include "cli/cli_app.h"
#include "common/datetime.h"
#include "common/errors.h"
#include "common/messages.h"
#include "restore/backup_browser.h"

namespace pellmar::cli {

namespace {

struct PointsArgs {
    std::string dest, session, year, date;
};

int PointsCommand(CliContext& ctx, const PointsArgs& a) {
    int currentYear = DecodeDateTime(ctx.clock->Now()).year;
    CheckBackupFolder(a.dest, currentYear);
    int y = 0, m = 0, d = 0;
    if (!a.date.empty()) {
        auto t = ParseScheduleTime(a.date + " 00:00");
        if (!t)
            throw InputError(Message(Msg::NotValidDate, {a.date}));
        DateTimeParts p = DecodeDateTime(*t);
        y = p.year, m = p.month, d = p.day;
    }
    for (const auto& p : ListPoints(a.dest, a.session, a.year, y, m, d)) {
        PointDateParts date = PointDate(p.archiveName);
        char day[32];
        std::snprintf(day, sizeof day, "%04u.%02u.%02u", date.year, date.month, date.day);
        ctx.out << p.session << '\t' << day << '\t' << p.timeText << '\t' << p.archivePath << "\n";
    }
    return kDone;
}

}  // namespace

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
}

}  // namespace pellmar::cli
