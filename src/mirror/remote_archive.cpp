/*
 * Reads the member list of a zip archive on the mirror without downloading it whole. It fetches
 * the tail that holds the end of central directory record, follows the zip64 locator when present,
 * and fetches any part of the central directory lying before the tail. Those byte ranges are
 * placed at their own offsets in a memory file of the archive's full size, from which a ZipReader
 * reads the members. HoldsEveryMemberOf compares two member lists by raw name, size and CRC.
 */
#include "mirror/remote_archive.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <tuple>

#include "common/errors.h"
#include "common/unique_fd.h"
#include "engine/archive/zip_format.h"

namespace pellmar {

namespace {

using namespace archive;

constexpr std::uint64_t kMaxTail = kEndSize + 0xFFFF;  // the end record and the longest comment

// Reads bytes little-endian from offset at: the bytes 0x50 0x4B give 0x4B50.
std::uint64_t Get(const std::string& s, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

[[noreturn]] void Damaged(const std::string& rel, const char* what) {
    throw CorruptError("\"" + rel + "\" on the mirror: " + what);
}

void Place(int fd, const std::string& bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n <= 0)
            throw Error(std::string("memory file: ") + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::vector<ZipMember> RemoteArchiveMembers(const Rclone& rclone, const std::string& rel,
                                            std::uint64_t size, ProgressObserver& observer) {
    if (size < kEndSize)
        Damaged(rel, "too short for a zip archive");
    // For an archive shorter than kMaxTail, the tail is the whole file from offset 0.
    const std::uint64_t tailStart = size - std::min(size, kMaxTail);
    const std::string tail = rclone.Cat(rel, tailStart, size - tailStart, observer);
    if (tail.size() != size - tailStart)
        Damaged(rel, "shorter than listed");
    // The end record, and the zip64 one where the archive has it.
    std::size_t end = std::string::npos;
    // Scans backward from the last offset where a whole end record fits. A signature is accepted
    // only when its record plus its stated comment length (at offset 20) fits inside the tail.
    for (std::size_t p = tail.size() - kEndSize + 1; p-- > 0;)
        if (Get(tail, p, 4) == kEndSig && p + kEndSize + Get(tail, p + 20, 2) <= tail.size()) {
            end = p;
            break;
        }
    if (end == std::string::npos)
        Damaged(rel, "no end of central directory record");
    // These are 32-bit fields at offsets 12 and 16, replaced below by the 64-bit ones at 40 and 48
    // when a zip64 locator is present.
    std::uint64_t centralSize = Get(tail, end + 12, 4), centralOffset = Get(tail, end + 16, 4);
    std::string zip64;  // the zip64 end record when it lies before the tail
    std::uint64_t zip64At = 0;
    // The locator lies directly before the end record, and its offset 8 holds the absolute
    // position of the zip64 end record.
    if (end >= kZip64LocatorSize && Get(tail, end - kZip64LocatorSize, 4) == kZip64LocatorSig) {
        zip64At = Get(tail, end - kZip64LocatorSize + 8, 8);
        if (zip64At + kZip64EndSize > size)
            Damaged(rel, "bad zip64 end record offset");
        std::string record;
        // A record inside the tail is cut from it; otherwise it is fetched and kept in zip64 so it
        // can be placed in the memory file.
        if (zip64At >= tailStart) {
            record = tail.substr(static_cast<std::size_t>(zip64At - tailStart), kZip64EndSize);
        } else {
            zip64 = rclone.Cat(rel, zip64At, kZip64EndSize, observer);
            record = zip64;
        }
        if (record.size() != kZip64EndSize || Get(record, 0, 4) != kZip64EndSig)
            Damaged(rel, "bad zip64 end record");
        centralSize = Get(record, 40, 8);
        centralOffset = Get(record, 48, 8);
    }
    // Written as a subtraction so that an offset plus a size cannot overflow.
    if (centralOffset > size || centralSize > size - centralOffset)
        Damaged(rel, "bad central directory offset or size");
    // The part of the central directory the tail does not hold.
    std::string central;
    if (centralOffset < tailStart) {
        // Only the part before tailStart is fetched, since the rest is already in the tail.
        const std::uint64_t upTo = std::min(centralOffset + centralSize, tailStart);
        central = rclone.Cat(rel, centralOffset, upTo - centralOffset, observer);
        if (central.size() != upTo - centralOffset)
            Damaged(rel, "shorter than listed");
    }

    // The memory file has the archive's full size, and each range is written at its own offset, so
    // the reader finds every record where the archive holds it.
    UniqueFd fd(::memfd_create("pellmar-mirror-archive", MFD_CLOEXEC));
    if (!fd.Valid() || ::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0)
        throw Error(std::string("memory file: ") + std::strerror(errno));
    Place(fd.Get(), tail, tailStart);
    if (!zip64.empty())
        Place(fd.Get(), zip64, zip64At);
    if (!central.empty())
        Place(fd.Get(), central, centralOffset);
    ZipReader reader(std::move(fd), rel);
    return reader.Members();
}

// Each (rawName, size, crc) of older must appear among newer. Duplicates collapse in the set, and
// an empty older list gives true.
bool HoldsEveryMemberOf(const std::vector<ZipMember>& newer, const std::vector<ZipMember>& older) {
    std::set<std::tuple<std::string, std::uint64_t, std::uint32_t>> held;
    for (const auto& m : newer)
        held.emplace(m.rawName, m.size, m.crc);
    return std::all_of(older.begin(), older.end(), [&](const ZipMember& m) {
        return held.count({m.rawName, m.size, m.crc}) > 0;
    });
}

}  // namespace pellmar
