#pragma once
// The data of one directory entry as the scanner reports it, and the
// mapping of a Linux stat onto it.

#include <cstdint>
#include <string>

#include "common/datetime.h"

namespace pellmar {

// Attribute bits of TCustomFileInfo::Attr. On Linux: hidden = the name
// starts with "."; read-only = the owner may not write; system and archive
// are never set.
enum TFileAttr : uint8_t {
    attrArchive = 1,
    attrReadOnly = 2,
    attrHidden = 4,
    attrSystem = 8,
};

// What identifies one version of a file's content without reading it: a
// CRC taken earlier is still good while all of these are unchanged.
struct FileStamp {
    uint64_t dev = 0;
    uint64_t ino = 0;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

enum class EntryType { Other, File, Directory, Fifo, Socket, CharDevice, BlockDevice, Symlink };

// What a listing learns about an entry (from statx).
struct EntryStat {
    EntryType type = EntryType::Other;
    uint32_t mode = 0;
    uint64_t size = 0;
    int64_t mtimeSec = 0;
    uint32_t mtimeNsec = 0;
    int64_t ctimeSec = 0;
    uint32_t ctimeNsec = 0;
    bool hasBirthTime = false;
    int64_t btimeSec = 0;
    uint64_t dev = 0;
    uint64_t ino = 0;

    FileStamp Stamp() const;
};

// How the CRC32Num of the current entry came about.
enum class CrcStatus {
    None,       // a directory, or a file whose CRC was not asked for yet
    Read,       // computed from the content just read
    FromCache,  // taken from an earlier reading of the unchanged file
    Deferred,   // left for later (the caller computes it while packing)
    ReadError,  // the file could not be opened or read; CRC32Num is 0
};

struct TCustomFileInfo {
    uint32_t CRC32Num = 0;
    DateTime Time = 0;          // last write, local, two-second resolution
    DateTime CreationTime = 0;  // birth time where the file system keeps one, else change time
    double Size = 0;            // kilobytes, fraction kept
    uint8_t Attr = 0;           // TFileAttr bits
    std::string FileName;
    std::string FileDir;
    std::string ShortName;  // always empty on Linux
    std::string FileExt;    // ".txt"; empty for a directory or a name without a dot

    // Beyond the fields above: the exact size, the identity for the CRC
    // cache, how the CRC was obtained, and why reading failed.
    uint64_t ByteSize = 0;
    FileStamp Stamp;
    CrcStatus CRCStatus = CrcStatus::None;
    std::string CRCError;

    // Clears every property except CRC32Num.
    void ClearKeepingCrc();
    // folder + "/" + FileName.
    std::string FullPath() const;
};

// Fills the record from one listing entry found in folder.
void FillFileInfo(TCustomFileInfo& info, const std::string& folder, const std::string& name,
                  const EntryStat& st);

// Stats a path (flags: AT_SYMLINK_NOFOLLOW or 0) relative to a folder
// descriptor (AT_FDCWD for a plain path). Returns 0 or an errno value.
int StatEntry(int dirFd, const char* path, int flags, EntryStat& out);

// The name of the kernel's own file system that holds the folder (proc,
// sysfs, cgroup, ...): views of the running system, no files, some of which
// read on without end. nullptr for any other file system, or when the
// folder cannot be examined.
const char* SystemFileSystemOf(const std::string& folder);

// A Unix time as a local date-time value, cut to two seconds (the packed
// time's resolution). Times the calendar cannot hold give 0.
DateTime LocalDateTimeTwoSeconds(int64_t unixSeconds);

// The extension of a file name with its dot, empty when it has none.
std::string ExtensionOf(const std::string& name);

// Kilobytes for the size test: bytes / 1024 rounded to the nearest whole
// number, ties to the even number.
long long RoundedKilobytes(uint64_t bytes);

const char* EntryTypeName(EntryType type);

}  // namespace pellmar
