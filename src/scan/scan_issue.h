#pragma once
// Something a walk met and could not record as asked: the caller logs it
// (with the path) instead of the walk skipping it silently.

#include <string>

namespace pellmar {

enum class ScanIssueKind {
    FolderUnreadable,   // a folder could not be listed; detail: the reason
    EntryUnreadable,    // an entry could not be examined; detail: the reason
    DirLink,            // a link to a folder: recorded as nothing, not followed
    BrokenLink,         // a link whose target cannot be reached; detail: the reason
    SpecialFile,        // a FIFO, socket or device: never opened; detail: its type
    FolderCycle,        // a folder that is one of its own ancestors (bind mounts)
    ReadError,          // a file could not be opened or read; detail: the reason
    TooDeep,            // a folder deeper than a directory key can hold
    TooManySubfolders,  // a folder beyond the sub-folders a key group can count
    NameTooLong,        // a stored name longer than its catalogue field
    OwnBackups,         // a folder of the destination's own backups inside the source
    SystemFileSystem,   // the kernel's own file system mounted there; detail: its name
};

struct ScanIssue {
    ScanIssueKind kind;
    std::string path;
    std::string detail;

    // The log line for the issue, from the message table.
    std::string Text() const;
};

}  // namespace pellmar
