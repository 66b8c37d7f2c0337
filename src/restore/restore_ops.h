#pragma once
// Bringing files back from a point's chain: one file, the point's exact
// structure, or everything the chain holds up to the point.
//
// Every operation opens each archive of the chain at most once, decides per
// file which archive holds its newest version before anything is written,
// applies the filters before extraction (so nothing is written and then
// deleted, and no file the user already had is deleted), and writes each
// file once, in parallel, under a temporary name renamed over the target:
// a stale copy in the target is replaced, never counted as restored. Member
// names that would leave the target are refused and logged. An archive that
// cannot be read is logged and the others are still used.
//
// Event lines (the restore window's event list) go to the observer's
// LogLine; a cancel (the observer's StopRequested) throws SilentStop.

#include <cstdint>
#include <optional>
#include <string>

#include "common/progress.h"
#include "engine/archive/written_files.h"
#include "restore/chain_archives.h"
#include "restore/loaded_point.h"

namespace pellmar {

class TFFWorkFilters;

struct RestoreRequest {
    std::string target;                    // created when missing
    TFFWorkFilters* filters = nullptr;     // directory and file-name filters; nullptr: all pass
    ProgressObserver* observer = nullptr;  // nullptr: nothing reported, never cancelled
    unsigned threads = 0;                  // 0: every core
    // Files extracted at a time: bounds the memory of their target paths
    // and outcomes.
    std::size_t batch = 8192;
};

struct RestoreOutcome {
    std::size_t restored = 0;     // files written from an archive
    std::size_t notFound = 0;     // files no archive of the chain holds
    std::size_t failed = 0;       // files, folders or names that could not be written
    std::size_t filteredOut = 0;  // files the filters left out
    bool Complete() const { return notFound == 0 && failed == 0; }
};

struct FileRestoreResult {
    bool restored = false;
    std::string archivePath;  // the archive it was taken from
    // "%s állomány sikeres kibontása a %s állományból!", "Nem sikerült
    // megtalálni a %s állományt!", or why it could not be written.
    std::string message;
};

// RestoreFile: one file ("a/b/name") into target/a/b/name, from the newest
// archive of the chain that holds it. With the point's CRC given, the
// newest copy with that CRC is taken; when the chain holds only other
// copies (an archive of it is gone or damaged), nothing is written and the
// message names the newest of them. Archives are opened newest first and
// the search stops at the first that holds the wanted copy. `written` is
// shared by the calls of one restore of several files: a file that the
// target's disk takes for one of them under another name is not written
// (its message says so).
FileRestoreResult RestoreFile(const std::string& target, ChainArchives& chain,
                              const std::string& relativeFile,
                              std::optional<std::uint32_t> expectedCrc = std::nullopt,
                              ProgressObserver* observer = nullptr,
                              archive::WrittenFiles* written = nullptr);

// One file of a loaded point, in the version the point lists. A path the
// point does not list, or lists without a version any archive holds (left
// out by the session's filters), is not found.
FileRestoreResult RestorePointFile(const std::string& target, ChainArchives& chain,
                                   const LoadedPoint& point, const std::string& relativeFile,
                                   ProgressObserver* observer = nullptr,
                                   archive::WrittenFiles* written = nullptr);

// ForceStructure: creates the point's folders below the target whose
// relative folder ("a/b") passes the directory filter.
RestoreOutcome ForceStructure(const LoadedPoint& point, const RestoreRequest& request);

// The structure restore: exactly the files of the point's structure that
// pass the filters (the folder test on "a/b/", the file test on the name),
// folders forced; a file no archive holds gets "Nem sikerült megtalálni a %s
// állományt!".
RestoreOutcome RestoreStructure(const LoadedPoint& point, ChainArchives& chain,
                                const RestoreRequest& request);

// The full restore: every file any archive of the chain holds (the
// catalogue tables and the run log excepted), each in its newest version up
// to the point, and the point's folders.
RestoreOutcome RestoreAllArchives(const LoadedPoint& point, ChainArchives& chain,
                                  const RestoreRequest& request);

}  // namespace pellmar
