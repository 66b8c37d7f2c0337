/*
 * Maps session numbers to files named sess<N>.sss in one folder, and moves SessionRecord values in
 * and out of them through TStringHolder, ReadSessionFile and BuildSessionFile. Every per-number
 * method goes through PathOf, so a number that is not all digits fails before any file is touched.
 * Each session's extras sit in a sibling sess<N>.extra file, which DeleteSession overwrites with
 * empty extras. ListSessions works from the folder listing alone and never reads a file's
 * contents.
 */
#include "sessions/session_store.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/string_holder.h"
#include "common/text.h"
#include "sessions/session_file.h"

namespace pellmar {

SessionStore::SessionStore(std::string sessionsFolder) : folder_(std::move(sessionsFolder)) {}

std::string SessionStore::PathOf(const std::string& number) const {
    if (!AllDigits(number))
        throw InputError(Message(Msg::BadSessionNumber, {number}));
    return JoinPath(folder_, "sess" + number + ".sss");
}

// Probes numbers in order and returns the first whose file is missing, so a gap left by a deleted
// session is reused before any higher number.
std::string SessionStore::AllocateNumber() const {
    int n = 1;
    for (; n < 10000; ++n)
        if (!FileExists(PathOf(PadLeftTo(std::to_string(n), 4, '0'))))
            break;
    // If 0001 to 9998 are all taken, the loop ends at 9999 or 10000, and either value throws, so
    // 9999 is never handed out.
    if (n >= 9999)
        throw Error(Text(Msg::SessionCountOutOfRange));
    return PadLeftTo(std::to_string(n), 4, '0');
}

SessionRecord SessionStore::LoadSession(const std::string& number) const {
    std::string path = PathOf(number);
    TStringHolder h;
    // The existence check comes first, so a missing file always gets the not-found message.
    if (!FileExists(path) || !h.LoadFile(path))
        throw InputError(Message(Msg::SessionFileNotFound, {path}));
    SessionRecord r = ReadSessionFile(h);
    // The number is not kept in the file, so it comes from the caller's argument.
    r.number = number;
    return r;
}

void SessionStore::SaveSession(const SessionRecord& record) const {
    std::string path = PathOf(record.number);
    TStringHolder h = BuildSessionFile(record);
    // The content is built before the folder is created, so a record that BuildSessionFile rejects
    // leaves no new folder behind.
    ForceDirectories(folder_);
    h.SaveFile(path);
}

std::vector<ListedSession> SessionStore::ListSessions() const {
    std::vector<ListedSession> out;
    DIR* dir = ::opendir(folder_.c_str());
    // A folder that cannot be opened, including one that does not exist yet, gives an empty list.
    if (!dir)
        return out;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || !EndsWith(name, ".sss"))
            continue;
        if (!FileExists(JoinPath(folder_, name)))
            continue;
        out.push_back({name, {}});
    }
    ::closedir(dir);
    // The names are zero-padded, so name order is number order: sess0002.sss sorts before
    // sess0010.sss.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.fileName < b.fileName; });
    for (auto& s : out) {
        // For example, sess0042.sss yields 0042, while sessabc.sss or sess0000.sss keeps an empty
        // number.
        std::string rest = StripTrailing(StripLeading(s.fileName, "sess"), ".sss");
        long long v = 0;
        if (AllDigits(rest) && TryParseInt(rest, v) && v > 0)
            s.number = rest;
    }
    return out;
}

void SessionStore::DeleteSession(const std::string& number) const {
    std::string path = PathOf(number);
    if (FileExists(path))
        ::unlink(path.c_str());
    // A later session of the same number must not inherit the old policy.
    SaveSessionExtras(ExtrasPathOf(number), {});
}

std::string SessionStore::ExtrasPathOf(const std::string& number) const {
    return StripTrailing(PathOf(number), ".sss") + ".extra";
}

SessionExtras SessionStore::LoadExtras(const std::string& number) const {
    return LoadSessionExtras(ExtrasPathOf(number));
}

void SessionStore::SaveExtras(const std::string& number, const SessionExtras& extras) const {
    // The folder is created only when there is something to write.
    if (!extras.IsEmpty())
        ForceDirectories(folder_);
    SaveSessionExtras(ExtrasPathOf(number), extras);
}

}  // namespace pellmar
