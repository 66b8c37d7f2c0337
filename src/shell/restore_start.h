#pragma once
// Where the restore window starts: the destination of the session the
// backup window has selected (else of the first session), and the line that
// tells a user with nothing to restore yet what to do.

#include <optional>
#include <string>

#include "sessions/grid_model.h"

namespace pellmar {

struct RestoreStartSession {
    std::string number;       // the session's number, its folder name in the backups
    std::string label;        // its description, or the number when it has none
    std::string destination;  // where its backups go
};

// The session list's row `currentRow` when it names a session with a
// destination, else the first such row; nullopt when no row does.
std::optional<RestoreStartSession> RestoreStartSessionOf(const GridModel& sessions, int currentRow);

enum class RestoreGuidance {
    None,       // points to restore are shown
    NoSession,  // no session and no backup folder chosen
    NoPoint,    // the folder holds no point (of the session, when one is named)
};

// The window's line for `guidance`; empty for None. `session` is the
// session's label (empty when the folder was chosen by hand); `newKeys` and
// `runKeys` are the backup window's shortcuts for a new session and a run.
std::string RestoreGuidanceLine(RestoreGuidance guidance, const std::string& session,
                                const std::string& folder, const std::string& newKeys,
                                const std::string& runKeys);

}  // namespace pellmar
