#pragma once
// What this application folder remembers of one session's mirror, in its
// own folder (never in the backup folder, never on the mirror):
// <home>/mirror/<NNNN>-<tag of the mirror>.state. Per mirrored file: the
// local file it was sent or confirmed from, the hash it was compared by,
// and when `mirror verify` last checked it (the rotating sample takes the
// least recently checked first). Losing the file costs time only: the next
// mirror compares hashes again.
//
// File format (UTF-8, LF): a first line "pellmar-mirror-state 1", then one
// line per file, fields separated by one TAB:
//   REL SIZE MTIME_NS INODE FLAGS VERIFIED HASHTYPE HASH
// FLAGS is "-" or "c" (the local file's change since it was mirrored was
// already said); VERIFIED "YYYY.MM.DD hh:nn:ss" or "-"; HASHTYPE/HASH "-"
// when none.

#include <cstdint>
#include <map>
#include <string>

#include "mirror/local_backups.h"

namespace pellmar {

struct MirrorRecord {
    LocalFile local;             // the local file as it was sent or confirmed
    bool changeNoted = false;    // its later change was said once
    std::string verified;        // when verify last compared it; empty: never
    std::string hashType, hash;  // the content's hash, once one was taken

    bool operator==(const MirrorRecord&) const = default;
};

class MirrorState {
  public:
    // The state file of a session's mirror below the application folder.
    static std::string PathFor(const std::string& home, const std::string& number,
                               const std::string& mirror);
    // The file's records; none when it is missing or does not read (lines
    // that do not read are skipped).
    static MirrorState Load(const std::string& path);
    // Atomic replacement; Error naming the file when it cannot be written.
    void Save() const;

    std::map<std::string, MirrorRecord> records;  // by relative path

  private:
    std::string path_;
};

// Holds the right to work on one session's mirror from this application
// folder (an flock beside the state file) for as long as it lives, so a
// `mirror` command and the step after a run never send at once.
class MirrorLock {
  public:
    // RefusedError when another process or thread holds it.
    MirrorLock(const std::string& statePath, const std::string& number, const std::string& mirror);
    ~MirrorLock();
    MirrorLock(const MirrorLock&) = delete;
    MirrorLock& operator=(const MirrorLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace pellmar
