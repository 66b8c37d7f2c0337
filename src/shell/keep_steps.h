#pragma once
// The keep steps around a backup run, taken by the engine runner for every
// front end alike: the free-space floor before the run writes anything,
// and the session's keep policy after a successful run. Each step that did
// something is one line of the run history (step "keep"); a keep policy
// that fails never turns a successful backup into a failure.

#include <functional>
#include <optional>
#include <string>

#include "common/progress.h"
#include "sessions/session_extras.h"
#include "sessions/session_record.h"
#include "shell/run_history.h"

namespace pellmar {

using LogLineFn = std::function<void(const std::string&)>;

// The free-space floor of the session before its run (the run's
// RunOptions::beforeWriting). Returns the history line to record when
// chains were dropped. Throws Error with the refusal when the floor cannot
// be met (the run fails), RefusedError when a chain to drop is held.
std::optional<RunHistoryEntry> KeepFloorBeforeRun(const SessionRecord& session,
                                                  const SessionExtras& extras, int currentYear,
                                                  const LogLineFn& logLine);

// The session's keep policy after a successful run: a line per point
// dropped and the summary to `logLine`, or the failure. Returns the history
// line to record; none when the session has no keep rule or nothing went.
// Never throws (a stop asked through the observer ends it early).
std::optional<RunHistoryEntry> KeepAfterRun(const SessionRecord& session,
                                            const SessionExtras& extras, ProgressObserver& observer,
                                            const LogLineFn& logLine);

}  // namespace pellmar
