/*
 * Keeps one lazily opened ZipReader slot per chain archive, indexed like names_; Reader makes at
 * most one attempt per slot, and Release frees a reader for reopening.
 */
#include "restore/chain_archives.h"

#include "common/errors.h"
#include "common/files.h"
#include "restore/backup_points.h"

namespace pellmar {

ChainArchives::ChainArchives(const std::string& pointArchive)
    : folder_(FolderOf(pointArchive)), point_(pointArchive), names_(ArchiveChain(pointArchive)) {
    slots_.resize(names_.size());
}

std::string ChainArchives::PathAt(std::size_t i) const {
    return JoinPath(folder_, names_[i]);
}

const archive::ZipReader* ChainArchives::Reader(std::size_t i) {
    Slot& slot = slots_[i];
    if (!slot.reader && !slot.tried) {
        slot.tried = true;
        ++opens_;
        try {
            slot.reader = std::make_unique<archive::ZipReader>(PathAt(i));
        } catch (const Error& e) {
            slot.error = e.what();
        }
    }
    return slot.reader.get();
}

void ChainArchives::Release(std::size_t i) {
    // Only a slot that holds a reader is reset, so a failed open keeps its error and is never
    // retried.
    if (slots_[i].reader) {
        slots_[i].reader.reset();
        slots_[i].tried = false;
    }
}

}  // namespace pellmar
