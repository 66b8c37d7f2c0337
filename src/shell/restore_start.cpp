/*
 * Picks the session the restore window starts from out of the session grid, and builds the line
 * shown when there is nothing to restore. RestoreStartSessionOf tries the current row first.
 * Failing that, it scans from row 1 for the first row that has both a number and a destination.
 * RestoreGuidanceLine maps a guidance value to its message and fills in the shortcuts it is given.
 */
#include "shell/restore_start.h"

#include "common/messages.h"
#include "common/text.h"
#include "sessions/backup_window.h"

namespace pellmar {

namespace {

std::optional<RestoreStartSession> SessionOfRow(const GridModel& sessions, int row) {
    // Rows start at 1, so a currentRow of 0, -1 or past the end gives nullopt and the caller falls
    // through to the scan.
    if (row < 1 || row >= sessions.RowCount())
        return std::nullopt;
    const std::string number = Trim(sessions.Cell(row, kColNumber));
    const std::string destination = Trim(sessions.Cell(row, kColDest));
    if (number.empty() || destination.empty())
        return std::nullopt;
    const std::string description = Trim(sessions.Cell(row, kColDescription));
    // A blank description falls back to the number, so the label is never empty.
    return RestoreStartSession{number, description.empty() ? number : description, destination};
}

}  // namespace

std::optional<RestoreStartSession> RestoreStartSessionOf(const GridModel& sessions,
                                                         int currentRow) {
    if (auto selected = SessionOfRow(sessions, currentRow))
        return selected;
    for (int row = 1; row < sessions.RowCount(); ++row)
        if (auto first = SessionOfRow(sessions, row))
            return first;
    return std::nullopt;
}

std::string RestoreGuidanceLine(RestoreGuidance guidance, const std::string& session,
                                const std::string& folder, const std::string& newKeys,
                                const std::string& runKeys) {
    switch (guidance) {
        case RestoreGuidance::None:
            break;
        case RestoreGuidance::NoSession:
            return Message(Msg::RestoreNoSession, {newKeys});
        case RestoreGuidance::NoPoint:
            // An empty session means the folder was picked by hand, so the message names only the
            // folder.
            return session.empty() ? Message(Msg::RestoreFolderNoPoint, {folder, runKeys})
                                   : Message(Msg::RestoreNoPoint, {session, folder, runKeys});
    }
    return {};
}

}  // namespace pellmar
