/*
 * Implements the sessions test helpers. ScratchFolder makes a folder with mkdtemp and deletes it
 * with its contents on destruction. The rest parse date-time values from test text, build a fixed
 * clock and a record with one schedule row, read and write whole files as bytes, and provide a
 * runner that logs session numbers.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "common/files.h"

namespace pellmar::test {

ScratchFolder::ScratchFolder() {
    std::string pattern = SystemTempDir() + "pellmar_sessions_XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable copy ending in NUL.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

ScratchFolder::~ScratchFolder() {
    DeletePathSilently(path_);
}

std::string ScratchFolder::File(const std::string& name) const {
    return JoinPath(path_, name);
}

DateTime At(const std::string& text) {
    auto t = ParseScheduleTime(text.substr(0, 16));
    if (!t)
        throw std::runtime_error("bad test time " + text);
    DateTime value = *t;
    if (text.size() > 16)
        value += std::stoi(text.substr(17)) / 86400.0;
    return value;
}

std::shared_ptr<FixedClock> ClockAt(const std::string& text) {
    return std::make_shared<FixedClock>(At(text));
}

SessionRecord ScheduledRecord(const std::string& number, const GridRow& schedule,
                              const std::string& next, bool active) {
    SessionRecord r;
    r.number = number;
    r.ChBactive = active;
    r.EDescript = "Session " + number;
    r.ESourceDir = "/src/" + number;
    r.EDestDir = "/dest";
    r.FRMGridSessTimeSt = {schedule};
    r.ENextExecute = next;
    return r;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

RunOutcome RecordingRunner::RunBackup(SessionRecord& session, ProgressObserver&) {
    // The number is logged before behaviour runs, so a run that throws is still recorded.
    runs.push_back(session.number);
    return behaviour ? behaviour(session) : RunOutcome::Succeeded;
}

}  // namespace pellmar::test
