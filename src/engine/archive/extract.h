#pragma once
// Writing members out as files: one at a time, or many in parallel for a
// full restore.
//
// A file is written under a temporary name in its target folder and renamed
// over the target once its CRC checked out, so a damaged member never
// replaces a file, and a symbolic link planted at the target is replaced,
// never written through. The file gets the member's modification time and
// its permission bits masked by the umask (set-id bits dropped). Whole
// blocks of zeros are left as holes, so a sparse file comes back sparse.

#include <string>
#include <vector>

#include "engine/archive/progress_events.h"
#include "engine/archive/written_files.h"
#include "engine/archive/zip_reader.h"

namespace pellmar::archive {

// Extracts one member to `target` (a full path). A folder member creates
// the folder. Parent folders are created. Throws CorruptError for a damaged
// member, Error for a target that cannot be written, and SilentStop when
// `cancel` turns true while a big member is written (its temporary file is
// removed, the target left as it was). With `written` (the files a restore
// of several files wrote so far), a target that is one of them under
// another name is not replaced: Error.
void ExtractMember(const ZipReader& archive, const ZipMember& member, const std::string& target,
                   const CancelCheck& cancel = {}, WrittenFiles* written = nullptr);

struct ExtractTask {
    const ZipReader* archive = nullptr;
    const ZipMember* member = nullptr;
    std::string target;  // full path
};

struct ExtractOutcome {
    bool ok = false;
    std::string error;  // why the member was not written
};

struct ExtractOptions {
    unsigned threads = 0;  // 0: every core the process may use
    // Progress (counts and sizes first, then per member) and the cancel
    // check are called from the worker threads, one call at a time.
    ZipProgressCallback progress;
    CancelCheck cancel;
    // The files written so far by the restore these tasks belong to, shared
    // by its batches: a target that is one of them under another name (a
    // file system that does not tell letter case apart) is not replaced,
    // and its task fails saying so. nullptr: targets are simply replaced.
    WrittenFiles* written = nullptr;
};

// Extracts the tasks using every core; one outcome per task, in task order.
// When two tasks name the same target, only the last one is written (the
// earlier ones report ok without writing). Folder times are set at the end,
// after their files were written. A cancel throws SilentStop once the
// running members are finished or, for big members, stopped part way
// (their temporary files removed).
std::vector<ExtractOutcome> ExtractMany(const std::vector<ExtractTask>& tasks,
                                        const ExtractOptions& options = {});

// Checks every member's data and CRC using every core; one text per damaged
// member (empty when the archive is sound).
std::vector<std::string> VerifyArchive(const ZipReader& archive, unsigned threads = 0);

}  // namespace pellmar::archive
