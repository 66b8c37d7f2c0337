/*
 * Turns however a job ended into one JobResult. JobResultOf maps a RunResult's status and outcome.
 * RunJob calls the job, turns each kind of exception into an outcome, and then logs any error
 * through the observer.
 */
#include "shell/run_job.h"

#include "common/errors.h"
#include "common/messages.h"

namespace pellmar {

namespace {

JobOutcome OutcomeOf(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Succeeded:
            return JobOutcome::Succeeded;
        case RunOutcome::Stopped:
            return JobOutcome::Stopped;
        case RunOutcome::Refused:
            return JobOutcome::Refused;
        case RunOutcome::Failed:
            break;
    }
    return JobOutcome::Failed;
}

}  // namespace

JobResult JobResultOf(const RunResult& run) {
    // The result starts as Failed with the run's phase and error. Only NotStarted, Inactive and
    // Ran change the outcome, so any other status stays Failed.
    JobResult result{JobOutcome::Failed, run.failedPhase, run.error};
    if (run.status == RunResult::Status::NotStarted || run.status == RunResult::Status::Inactive)
        result.outcome = JobOutcome::NotStarted;
    else if (run.status == RunResult::Status::Ran)
        result.outcome = OutcomeOf(run.outcome);
    return result;  // a file that did not load: failed
}

JobResult RunJob(const Job& job, ProgressObserver& observer) {
    JobResult result;
    try {
        result = job(observer);
    } catch (const PhaseFailure& e) {
        // The observer decides what a phase failure means: during a stop it ends as Stopped with
        // no phase named, otherwise as Failed with the phase.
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
    // A job that returned success while a stop was requested is reported as Stopped.
    if (result.outcome == JobOutcome::Succeeded && observer.StopRequested())
        result.outcome = JobOutcome::Stopped;
    if (!result.error.empty()) {
        // The catch keeps a throwing observer from making RunJob throw.
        try {
            observer.LogLine(result.error, false);
        } catch (...) {
            // The result says it all the same.
        }
    }
    return result;
}

}  // namespace pellmar
