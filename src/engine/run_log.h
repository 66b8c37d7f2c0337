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

    // A phase's own line gets its ending (" sikerült" / " sikertelen") and
    // the packing counts appended, so the notes a phase makes on the way
    // (files it could not read, names it left out) wait until the phase has
    // ended and then follow its line, keeping the time they were made.
    void BeginPhase();
    void Note(const std::string& text);  // a line of its own; held while a phase is open
    void EndPhase();                     // the held notes follow; nothing when none is open

    const std::vector<std::string>& Lines() const { return lines_; }
    // The text of the last line without its time stamp: within a phase, the
    // phase's own line (its notes are held back until it ends).
    std::string LastLineText() const;
    // The lines as the saved log file holds them (UTF-8, CR LF after each),
    // with `ending` added to the last line and the held notes after it.
    std::string FileText(const std::string& ending = {}) const;

  private:
    std::string Stamped(const std::string& text) const;

    const Clock& clock_;
    ProgressObserver& observer_;
    std::vector<std::string> lines_;
    bool inPhase_ = false;
    std::vector<std::string> held_;
};

}  // namespace pellmar
