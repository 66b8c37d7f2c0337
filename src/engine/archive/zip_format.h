#pragma once
// The byte layout of zip records: signatures, little-endian fields, the DOS
// date-time, the extra fields this build writes (extended timestamp, zip64)
// and the header builders shared by the writer and the raw member copy.

#include <cstdint>
#include <string>
#include <string_view>

namespace pellmar::archive {

inline constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
inline constexpr std::uint32_t kEndSig = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSig = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;

inline constexpr std::uint16_t kExtraZip64 = 0x0001;
inline constexpr std::uint16_t kExtraTimestamp = 0x5455;

// Host byte of "version made by": MS-DOS/FAT, NTFS, VFAT (names may use "\"),
// and Unix (external attributes carry the mode in the high 16 bits).
inline constexpr std::uint8_t kHostDos = 0;
inline constexpr std::uint8_t kHostUnix = 3;
inline constexpr std::uint8_t kHostNtfs = 11;
inline constexpr std::uint8_t kHostVfat = 14;
inline constexpr std::uint16_t kMadeByUnix = (kHostUnix << 8) | 63;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;

inline constexpr std::uint64_t kMax16 = 0xFFFF;
inline constexpr std::uint64_t kMax32 = 0xFFFFFFFF;

// What a local or central header says about one member besides its name
// (widest fields first: a writer keeps one of these for every member).
struct EntryFields {
    std::uint64_t packedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localHeaderOffset = 0;
    std::int64_t unixTime = 0;
    std::uint32_t crc = 0;
    std::uint32_t dosDateTime = 0;  // date in the high 16 bits
    std::uint32_t externalAttributes = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = kMethodStored;
    std::uint16_t madeBy = kMadeByUnix;
    bool hasUnixTime = false;  // write the extended timestamp
};

// Everything a local or central header says about one member.
struct EntryHeader : EntryFields {
    std::string rawName;  // the name bytes as stored
};

// Fills the time fields from a Unix time (the DOS time is local time,
// clamped to the range it can hold).
void SetEntryTime(EntryHeader& entry, std::int64_t unixTime);

// The DOS date-time (local time) of a Unix time, clamped to 1980..2107.
std::uint32_t ToDosDateTime(std::int64_t unixTime);
// The Unix time of a DOS date-time read as local time; -1 when impossible.
std::int64_t FromDosDateTime(std::uint32_t dosDateTime);

// Appends a local header. With zip64 the sizes go into a zip64 extra field
// (and the 32-bit fields hold the marker), so a header written before the
// sizes are known can be patched in place with the same length.
void AppendLocalHeader(std::string& out, const EntryHeader& entry, bool zip64);
bool LocalHeaderNeedsZip64(const EntryHeader& entry);
void AppendCentralHeader(std::string& out, const EntryHeader& entry);
// The end records: zip64 end and locator when the count, the offset or the
// size of the central directory need them, then the classic end record.
void AppendEndRecords(std::string& out, std::uint64_t count, std::uint64_t centralOffset,
                      std::uint64_t centralSize);

void PutU16(std::string& out, std::uint16_t v);
void PutU32(std::string& out, std::uint32_t v);
void PutU64(std::string& out, std::uint64_t v);

inline std::uint16_t GetU16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t GetU64(const unsigned char* p) {
    return static_cast<std::uint64_t>(GetU32(p)) |
           (static_cast<std::uint64_t>(GetU32(p + 4)) << 32);
}

}  // namespace pellmar::archive
