#pragma once
// What an archive on the mirror holds, read without downloading it: its
// end records and then its central directory, two ranged reads laid at
// their offsets into a sparse in-memory file of the archive's size, which
// the zip reader takes as it takes an archive here. A keep policy rewrites
// an archive by adding the members of a dropped point to it, so a local
// archive that holds every member of the mirror's copy grew that way; one
// that lacks some changed otherwise.

#include <cstdint>
#include <string>
#include <vector>

#include "common/progress.h"
#include "engine/archive/zip_reader.h"
#include "mirror/rclone.h"

namespace pellmar {

// The members of the archive `rel` (of `size` bytes) on the mirror.
// CorruptError when it does not read as a zip archive; Error as Rclone's
// calls when the mirror cannot be read.
std::vector<archive::ZipMember> RemoteArchiveMembers(const Rclone& rclone, const std::string& rel,
                                                     std::uint64_t size,
                                                     ProgressObserver& observer);

// Whether every member of `older` is among `newer` with the same name,
// size and CRC-32.
bool HoldsEveryMemberOf(const std::vector<archive::ZipMember>& newer,
                        const std::vector<archive::ZipMember>& older);

}  // namespace pellmar
