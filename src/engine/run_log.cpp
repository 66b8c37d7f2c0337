/*
 * Keeps the run's time-stamped lines in memory and passes each one to the observer as it is added
 * or extended. Between BeginPhase and EndPhase, notes are stamped at once but held aside, so
 * Append keeps extending the phase's own line. EndPhase then moves the held notes into the log in
 * the order they were made.
 */
#include "engine/run_log.h"

#include <string_view>

namespace pellmar {

namespace {
constexpr std::string_view kStampPattern = "YYYY.MM.DD hh:nn:ss";
// The stamp and its blank come to 20 characters, which is what LastLineText strips.
constexpr std::size_t kStampLength = kStampPattern.size() + 1;  // and its blank
}  // namespace

std::string RunLog::Stamped(const std::string& text) const {
    return FormatDateTime(std::string(kStampPattern), clock_.LogTime()) + " " + text;
}

std::string RunLog::LastLineText() const {
    if (lines_.empty())
        return {};
    const std::string& line = lines_.back();
    // A line no longer than its stamp gives empty text.
    return line.size() > kStampLength ? line.substr(kStampLength) : std::string();
}

void RunLog::Line(const std::string& text) {
    lines_.push_back(Stamped(text));
    observer_.LogLine(lines_.back(), false);
}

void RunLog::Append(const std::string& text) {
    // When there is no line yet, the appended text starts a new stamped line.
    if (lines_.empty()) {
        Line(text);
        return;
    }
    lines_.back() += text;
    // The observer receives only the added piece, flagged as a continuation.
    observer_.LogLine(text, true);
}

void RunLog::BeginPhase() {
    inPhase_ = true;
}

void RunLog::Note(const std::string& text) {
    if (inPhase_) {
        held_.push_back(Stamped(text));
        return;
    }
    Line(text);
}

void RunLog::EndPhase() {
    inPhase_ = false;
    for (auto& line : held_) {
        lines_.push_back(std::move(line));
        observer_.LogLine(lines_.back(), false);
    }
    held_.clear();
}

std::string RunLog::FileText(const std::string& ending) const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i];
        if (i + 1 == lines_.size())
            out += ending;
        out += "\r\n";
    }
    // Notes still held because a phase has not ended follow the last line, so a saved log keeps
    // them.
    for (const auto& l : held_) {
        out += l;
        out += "\r\n";
    }
    return out;
}

}  // namespace pellmar
