/*
 * Stores what is remembered of one session's mirror as a text file of TAB-separated lines, and
 * guards work on that mirror with an flock. Load turns the file into records keyed by relative
 * path and keeps the path, so Save can rewrite the whole file from the records. SendToMirror and
 * VerifyMirror take a MirrorLock before Load and hold it past Save.
 */
#include "mirror/mirror_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"

namespace pellmar {

namespace {

constexpr const char* kHeader = "pellmar-mirror-state 1";

// Empty fields are kept: "a\t\tb" gives three fields, and a line with no TAB gives one.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (true) {
        const auto tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string_view::npos ? line.npos : tab - at));
        if (tab == std::string_view::npos)
            return fields;
        at = tab + 1;
    }
}

template <typename T>
bool Number(std::string_view text, T& into) {
    // The whole text must parse within T: "12" reads, while "12x" and "" do not.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), into);
    return ec == std::errc() && end == text.data() + text.size();
}

// Writing empty as "-" keeps every field non-empty on disk; a value that is itself "-" reads back
// empty.
std::string Dash(const std::string& s) {
    return s.empty() ? "-" : s;
}
std::string Undash(std::string_view s) {
    return s == "-" ? std::string() : std::string(s);
}

}  // namespace

std::string MirrorState::PathFor(const std::string& home, const std::string& number,
                                 const std::string& mirror) {
    return JoinPath(JoinPath(home, "mirror"), number + "-" + FolderTag(mirror) + ".state");
}

MirrorState MirrorState::Load(const std::string& path) {
    MirrorState state;
    state.path_ = path;
    std::string text;
    try {
        // A missing or unreadable file gives an empty state that still has its path, so the next
        // Save creates it.
        if (!FileExists(path))
            return state;
        text = ReadWholeFile(path);
    } catch (const Error&) {
        return state;
    }
    std::size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // Text after the last LF is dropped.
        if (end == std::string::npos)
            break;  // a torn last line
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (first) {
            first = false;
            if (line != kHeader)
                return state;  // another version's file: started afresh
            continue;
        }
        const auto f = Fields(line);
        // A later line for the same path replaces an earlier one.
        if (f.size() != 8 || f[0].empty())
            continue;
        MirrorRecord r;
        if (!Number(f[1], r.local.size) || !Number(f[2], r.local.mtimeNs) ||
            !Number(f[3], r.local.inode))
            continue;
        r.local.rel = std::string(f[0]);
        r.changeNoted = f[4] == "c";
        r.verified = Undash(f[5]);
        r.hashType = Undash(f[6]);
        r.hash = Undash(f[7]);
        state.records[r.local.rel] = std::move(r);
    }
    return state;
}

void MirrorState::Save() const {
    std::string text = std::string(kHeader) + "\n";
    // Records come in path order, so the same records always write the same text.
    for (const auto& [rel, r] : records) {
        // Names with TABs or line breaks are none of ours: never recorded.
        if (rel.find_first_of("\t\r\n") != std::string::npos)
            continue;
        text += rel + "\t" + std::to_string(r.local.size) + "\t" + std::to_string(r.local.mtimeNs) +
                "\t" + std::to_string(r.local.inode) + "\t" + (r.changeNoted ? "c" : "-") + "\t" +
                Dash(r.verified) + "\t" + Dash(r.hashType) + "\t" + Dash(r.hash) + "\n";
    }
    ForceDirectories(FolderOf(path_));
    WriteFileAtomic(path_, text);
}

MirrorLock::MirrorLock(const std::string& statePath, const std::string& number,
                       const std::string& mirror) {
    ForceDirectories(FolderOf(statePath));
    // The ".state" ending that PathFor gives, six characters, becomes ".lock".
    const std::string path = statePath.substr(0, statePath.size() - 6) + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw Error(Message(Msg::CannotWriteFile, {path, std::strerror(errno)}));
    // LOCK_NB fails at once with EWOULDBLOCK when another holder has the lock, giving RefusedError
    // instead of waiting.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd_);
        fd_ = -1;
        if (e == EWOULDBLOCK)
            throw RefusedError(Message(Msg::MirrorBusy, {number, mirror}));
        throw Error(Message(Msg::CannotWriteFile, {path, std::strerror(e)}));
    }
}

MirrorLock::~MirrorLock() {
    // Closing releases the flock; the lock file itself stays.
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace pellmar
