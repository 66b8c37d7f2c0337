#pragma once
// The run log: lines "YYYY.MM.DD hh:nn:ss text", kept by the run driver so it
// can be saved into the archive, and passed on to the observer as they grow.

#include <string>
#include <vector>

#include "common/clock.h"
#include "common/progress.h"

namespace pellmar {

class RunLog {
public:
    RunLog(const Clock& clock, ProgressObserver& observer) : clock_(clock), observer_(observer) {}

    void Line(const std::string& text);    // a new line with its time stamp
    void Append(const std::string& text);  // added to the last line
    const std::vector<std::string>& Lines() const { return lines_; }
    // The lines as the saved log file holds them: UTF-8, CR LF after each.
    std::string FileText() const;

private:
    const Clock& clock_;
    ProgressObserver& observer_;
    std::vector<std::string> lines_;
};

}  // namespace pellmar
