#include "shell/run_job.h"

#include "common/errors.h"
#include "common/messages.h"

namespace pellmar {

JobResult JobResultOf(const RunResult& run) {
    JobResult result;
    result.error = run.error;
    result.failedPhase = run.failedPhase;
    switch (run.status) {
        case RunResult::Status::NotStarted:
        case RunResult::Status::Inactive:
            result.outcome = JobOutcome::NotStarted;
            return result;
        case RunResult::Status::LoadFailed:
            result.outcome = JobOutcome::Failed;
            return result;
        case RunResult::Status::Ran:
            break;
    }
    switch (run.outcome) {
        case RunOutcome::Succeeded:
            result.outcome = JobOutcome::Succeeded;
            break;
        case RunOutcome::Stopped:
            result.outcome = JobOutcome::Stopped;
            break;
        case RunOutcome::Failed:
            result.outcome = JobOutcome::Failed;
            break;
        case RunOutcome::Refused:
            result.outcome = JobOutcome::Refused;
            break;
    }
    return result;
}

JobResult RunJob(const Job& job, ProgressObserver& observer) {
    JobResult result;
    try {
        result = job(observer);
    } catch (const PhaseFailure& e) {
        result = {};
        if (observer.StopRequested()) {
            result.outcome = JobOutcome::Stopped;
        } else {
            result.outcome = JobOutcome::Failed;
            result.failedPhase = e.Phase();
        }
    } catch (const SilentStop&) {
        result = {};
        result.outcome = observer.StopRequested() ? JobOutcome::Stopped : JobOutcome::Failed;
    } catch (const RefusedError& e) {
        result = {JobOutcome::Refused, {}, e.what()};
    } catch (const std::exception& e) {
        result = {JobOutcome::Failed, {}, e.what()};
    } catch (...) {
        result = {JobOutcome::Failed, {}, Text(Msg::JobFailedUnknown)};
    }
    if (result.outcome == JobOutcome::Succeeded && observer.StopRequested())
        result.outcome = JobOutcome::Stopped;
    if (!result.error.empty()) {
        try {
            observer.LogLine(result.error, false);
        } catch (...) {
            // The result says it all the same.
        }
    }
    return result;
}

}  // namespace pellmar
