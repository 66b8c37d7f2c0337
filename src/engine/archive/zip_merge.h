#pragma once
// Adds members of other archives to an archive, their compressed bytes
// copied as they are: no member is inflated or compressed again, so the
// work is a copy of bytes and the members keep their CRC, sizes, times and
// modes.
//
// The archive is written again under a temporary name beside it (one that
// does not end in the archive extension), synced, renamed over it and its
// folder synced: a crash leaves the old archive or the new one, never a mix.
// The new archive is the old one's bytes up to its central directory (its
// members keep their places), then the added members, then a central
// directory that lists the added members first: they come from older
// archives, and of two entries for one path a reader takes the later.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive/progress_events.h"
#include "engine/archive/zip_format.h"

namespace pellmar::archive {

class ZipReader;
struct ZipMember;

// A member's headers as its archive's central directory states them, for
// writing it elsewhere.
EntryHeader StoredHeaderOf(const ZipMember& member);

struct IncomingMember {
    const ZipReader* from = nullptr;
    const ZipMember* member = nullptr;
};

class ArchiveMerge {
  public:
    // Lays out `into` with `incoming` added, in the order given (oldest
    // archive first): each incoming member's local record (its header, its
    // data and any data descriptor) is copied as it stands. Reads nothing
    // but what the readers hold. Throws Error when a member's name is
    // already in `into` or comes twice, CorruptError naming the archive
    // whose member records overlap.
    ArchiveMerge(const ZipReader& into, std::vector<IncomingMember> incoming);

    // The size the archive will have.
    std::uint64_t MergedSize() const { return mergedSize_; }
    // The bytes of members copied in (their local records).
    std::uint64_t IncomingBytes() const { return incomingBytes_; }

    // Writes the archive and renames it into place. Throws Error naming the
    // archive when it cannot be written, CorruptError naming the giving
    // archive when a copied member does not start with its own local header,
    // SilentStop when `cancel` says so; in every case the temporary file is
    // gone and the archive is as it was.
    void Write(const CancelCheck& cancel = {}) const;

  private:
    // One piece of the new file: a range of a source file.
    struct Piece {
        int fd = -1;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    void AddRange(int fd, std::uint64_t offset, std::uint64_t length);

    const ZipReader& into_;
    std::vector<IncomingMember> incoming_;
    std::vector<std::uint64_t> newOffsets_;   // of the incoming members' local headers
    std::vector<std::uint64_t> recordSizes_;  // of their local records
    std::vector<Piece> pieces_;               // what goes before the central directory
    std::uint64_t centralOffset_ = 0;
    std::uint64_t centralSize_ = 0;
    std::uint64_t mergedSize_ = 0;
    std::uint64_t incomingBytes_ = 0;
};

}  // namespace pellmar::archive
