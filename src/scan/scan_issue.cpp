/*
 * Builds the log line of a ScanIssue by choosing the message for its kind and passing it the path
 * plus, where that message takes one, the detail or a fixed limit.
 */
#include "scan/scan_issue.h"

#include "common/messages.h"
#include "scan/catalogue_codec.h"

namespace pellmar {

std::string ScanIssue::Text() const {
    switch (kind) {
        case ScanIssueKind::FolderUnreadable:
            return Message(Msg::ScanFolderUnreadable, {path, detail});
        case ScanIssueKind::EntryUnreadable:
            return Message(Msg::ScanEntryUnreadable, {path, detail});
        case ScanIssueKind::DirLink:
            return Message(Msg::ScanDirLinkSkipped, {path});
        case ScanIssueKind::BrokenLink:
            return Message(Msg::ScanBrokenLink, {path, detail});
        case ScanIssueKind::SpecialFile:
            return Message(Msg::ScanSpecialSkipped, {path, detail});
        case ScanIssueKind::FolderCycle:
            return Message(Msg::ScanFolderCycle, {path});
        case ScanIssueKind::ReadError:
            // The detail is appended after a space only when it is not empty.
            return Message(Msg::FileReadError, {path}) + (detail.empty() ? "" : " " + detail);
        case ScanIssueKind::TooDeep:
            // TooDeep and NameTooLong ignore detail and show the constant limit instead.
            return Message(Msg::ScanTooDeep, {path, std::to_string(kMaxDirDepth)});
        case ScanIssueKind::TooManySubfolders:
            return Message(Msg::ScanTooManySubfolders, {path, detail});
        case ScanIssueKind::NameTooLong:
            return Message(Msg::ScanNameTooLong, {path, std::to_string(kStoredNameFieldSize)});
        case ScanIssueKind::OwnBackups:
            return Message(Msg::ScanOwnBackupsSkipped, {path});
        case ScanIssueKind::SystemFileSystem:
            return Message(Msg::ScanSystemFileSystemSkipped, {path, detail});
    }
    // Reached only for a kind value outside the enum: the path alone.
    return path;
}

}  // namespace pellmar
