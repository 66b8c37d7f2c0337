#include "engine/run_log.h"

namespace pellmar {

void RunLog::Line(const std::string& text) {
    lines_.push_back(FormatDateTime("YYYY.MM.DD hh:nn:ss", clock_.LogTime()) + " " + text);
    observer_.LogLine(lines_.back(), false);
}

void RunLog::Append(const std::string& text) {
    if (lines_.empty()) {
        Line(text);
        return;
    }
    lines_.back() += text;
    observer_.LogLine(text, true);
}

std::string RunLog::FileText() const {
    std::string out;
    for (const auto& l : lines_) {
        out += l;
        out += "\r\n";
    }
    return out;
}

}  // namespace pellmar
