#pragma once
// The snapshot: walks a source folder and hands every folder and file to a
// catalogue sink as rows with their numbers, keys and stored names. Memory
// grows with the depth of the tree, not with the number of rows or the
// size of files. Folders and names the catalogue fields cannot hold are
// reported and left out, never cut or merged.

#include <cstdint>
#include <string>
#include <vector>

#include "common/progress.h"
#include "scan/catalogue_sink.h"

namespace pellmar {

class CrcCache;

// A file or folder as the file system knows it, whatever path reaches it.
struct EntryId {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator==(const EntryId&) const = default;
};

struct SnapshotOptions {
    // false: file rows carry no CRC (status Deferred); the caller computes
    // it while packing, so a first run reads every file once.
    bool computeCrcs = true;
    // When set (and computing): unchanged files take their CRC from it, and
    // the CRCs read are remembered in it. The caller loads and saves it.
    CrcCache* crcCache = nullptr;
    // Asked after every row and between CRC blocks; a stop ends the walk
    // with SilentStop.
    ProgressObserver* observer = nullptr;
    // The backup folders of the run's own destination, met when that lies
    // inside the source: each is left out with a note (packing a run's
    // archives into the next run would grow every archive by all the ones
    // before it); the lock files beside them are left out quietly.
    std::vector<EntryId> ownBackupFolders;
    std::vector<EntryId> ownBackupFiles;
};

struct SnapshotTotals {
    int32_t directories = 0;  // rows, the root row included
    int32_t files = 0;        // rows
    uint64_t bytesRead = 0;
    uint64_t cacheHits = 0;
    uint64_t issues = 0;
};

class SnapshotWalk {
  public:
    SnapshotWalk(CatalogueSink& sink, SnapshotOptions options = {});

    // Throws Error naming the folder when the source folder cannot be read
    // (before any row); a failure of the sink or a stop ends the walk with
    // the rows given so far.
    SnapshotTotals Run(const std::string& sourceDir);

  private:
    CatalogueSink& sink_;
    SnapshotOptions options_;
};

}  // namespace pellmar
