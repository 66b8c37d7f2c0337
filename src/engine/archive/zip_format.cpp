/*
 * Serializes zip records into byte strings: little-endian fields, DOS and Unix times, and the
 * zip64 and extended-timestamp extras. An EntryHeader whose time was set by SetEntryTime feeds
 * AppendLocalHeader before a member's data and AppendCentralHeader in the directory, and
 * AppendEndRecords closes the archive. Any value too wide for its 16- or 32-bit slot is written
 * there as the all-ones marker, and its real value goes into a zip64 record.
 */
#include "engine/archive/zip_format.h"

#include <ctime>

namespace pellmar::archive {

void PutU16(std::string& out, std::uint16_t v) {
    // Low byte first: 0x1234 appends 0x34, then 0x12.
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, std::uint32_t v) {
    PutU16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    PutU16(out, static_cast<std::uint16_t>(v >> 16));
}

void PutU64(std::string& out, std::uint64_t v) {
    PutU32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
    PutU32(out, static_cast<std::uint32_t>(v >> 32));
}

std::uint32_t ToDosDateTime(std::int64_t unixTime) {
    std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm tm{};
    // tm_year counts from 1900, so a value below 80 is before 1980, where the year field starts. A
    // failed conversion is clamped there too.
    if (::localtime_r(&t, &tm) == nullptr || tm.tm_year < 80)
        return 0x00210000u;  // 1980-01-01
    if (tm.tm_year > 207)
        return 0xFF9FBF7Du;  // 2107-12-31 23:59:58
    std::uint32_t date =
        static_cast<std::uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Seconds are halved, so 10:30:45 packs as (10<<11)|(30<<5)|22 = 21462 and reads back as
    // 10:30:44.
    std::uint32_t time =
        static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return (date << 16) | time;
}

std::int64_t FromDosDateTime(std::uint32_t dosDateTime) {
    std::uint32_t date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
    std::tm tm{};
    tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    tm.tm_mday = static_cast<int>(date & 0x1F);
    tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
    // The DOS value carries no daylight-saving flag, so mktime decides it for that date.
    tm.tm_isdst = -1;
    // The bit widths allow values no clock has (month 0 or 13-15, day 0, hour 24-31, minute 60-63,
    // second 60-62), and any of them gives -1.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return -1;
    return static_cast<std::int64_t>(::mktime(&tm));
}

void SetEntryTime(EntryHeader& entry, std::int64_t unixTime) {
    entry.dosDateTime = ToDosDateTime(unixTime);
    // The extended timestamp holds a signed 32-bit count; outside it the DOS
    // time alone has to do.
    entry.hasUnixTime = unixTime >= 0 && unixTime <= 0x7FFFFFFF;
    entry.unixTime = unixTime;
}

namespace {

void AppendTimestampExtra(std::string& out, const EntryHeader& entry) {
    if (!entry.hasUnixTime)
        return;
    PutU16(out, kExtraTimestamp);
    PutU16(out, 5);
    out.push_back(1);  // modification time present
    PutU32(out, static_cast<std::uint32_t>(entry.unixTime));
}

std::uint16_t VersionNeeded(const EntryHeader& entry, bool zip64) {
    // This is the version needed to extract: 45 for zip64, 20 for deflate, 10 for stored data.
    if (zip64)
        return 45;
    return entry.method == kMethodDeflated ? 20 : 10;
}

}  // namespace

bool LocalHeaderNeedsZip64(const EntryHeader& entry) {
    // The test is at the limit, not above it, because a field of all ones means "see the zip64
    // extra"; a real size of exactly kMax32 must go there too.
    return entry.size >= kMax32 || entry.packedSize >= kMax32;
}

void AppendLocalHeader(std::string& out, const EntryHeader& entry, bool zip64) {
    std::string extra;
    if (zip64) {
        PutU16(extra, kExtraZip64);
        // The local extra always holds both sizes, uncompressed first, so its length does not
        // depend on the values.
        PutU16(extra, 16);
        PutU64(extra, entry.size);
        PutU64(extra, entry.packedSize);
    }
    AppendTimestampExtra(extra, entry);
    PutU32(out, kLocalHeaderSig);
    PutU16(out, VersionNeeded(entry, zip64));
    PutU16(out, entry.flags);
    PutU16(out, entry.method);
    PutU32(out, entry.dosDateTime);
    PutU32(out, entry.crc);
    PutU32(out, zip64 ? static_cast<std::uint32_t>(kMax32)
                      : static_cast<std::uint32_t>(entry.packedSize));
    PutU32(out,
           zip64 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(entry.size));
    PutU16(out, static_cast<std::uint16_t>(entry.rawName.size()));
    PutU16(out, static_cast<std::uint16_t>(extra.size()));
    out += entry.rawName;
    out += extra;
}

void AppendCentralHeader(std::string& out, const EntryHeader& entry) {
    std::string zip64;
    // Only the fields that overflow go into the central zip64 extra, in this order. For example, a
    // 5 GiB member packed to 3 GiB puts 8 bytes (the size) there, and its packed-size field keeps
    // its real value.
    const bool bigSize = entry.size >= kMax32, bigPacked = entry.packedSize >= kMax32,
               bigOffset = entry.localHeaderOffset >= kMax32;
    if (bigSize)
        PutU64(zip64, entry.size);
    if (bigPacked)
        PutU64(zip64, entry.packedSize);
    if (bigOffset)
        PutU64(zip64, entry.localHeaderOffset);
    std::string extra;
    if (!zip64.empty()) {
        PutU16(extra, kExtraZip64);
        PutU16(extra, static_cast<std::uint16_t>(zip64.size()));
        extra += zip64;
    }
    AppendTimestampExtra(extra, entry);
    PutU32(out, kCentralHeaderSig);
    PutU16(out, entry.madeBy);
    PutU16(out, VersionNeeded(entry, !zip64.empty()));
    PutU16(out, entry.flags);
    PutU16(out, entry.method);
    PutU32(out, entry.dosDateTime);
    PutU32(out, entry.crc);
    PutU32(out, bigPacked ? static_cast<std::uint32_t>(kMax32)
                          : static_cast<std::uint32_t>(entry.packedSize));
    PutU32(out,
           bigSize ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(entry.size));
    PutU16(out, static_cast<std::uint16_t>(entry.rawName.size()));
    PutU16(out, static_cast<std::uint16_t>(extra.size()));
    PutU16(out, 0);  // comment
    PutU16(out, 0);  // disk
    PutU16(out, 0);  // internal attributes
    PutU32(out, entry.externalAttributes);
    PutU32(out, bigOffset ? static_cast<std::uint32_t>(kMax32)
                          : static_cast<std::uint32_t>(entry.localHeaderOffset));
    out += entry.rawName;
    out += extra;
}

void AppendEndRecords(std::string& out, std::uint64_t count, std::uint64_t centralOffset,
                      std::uint64_t centralSize) {
    const bool zip64 = count >= kMax16 || centralOffset >= kMax32 || centralSize >= kMax32;
    if (zip64) {
        // The zip64 end record starts right after the central directory, and the locator that
        // follows points back at it.
        const std::uint64_t zip64EndOffset = centralOffset + centralSize;
        PutU32(out, kZip64EndSig);
        // The stored size leaves out the signature and this 8-byte field itself: 56 - 12 = 44.
        PutU64(out, kZip64EndSize - 12);
        PutU16(out, kMadeByUnix);
        PutU16(out, 45);
        PutU32(out, 0);
        PutU32(out, 0);
        PutU64(out, count);
        PutU64(out, count);
        PutU64(out, centralSize);
        PutU64(out, centralOffset);
        PutU32(out, kZip64LocatorSig);
        PutU32(out, 0);
        PutU64(out, zip64EndOffset);
        PutU32(out, 1);
    }
    PutU32(out, kEndSig);
    PutU16(out, 0);
    PutU16(out, 0);
    // These are the entries on this disk and in total. A value too wide saturates to the marker:
    // 70000 members write 0xFFFF here, and the zip64 record holds 70000.
    PutU16(out, static_cast<std::uint16_t>(count >= kMax16 ? kMax16 : count));
    PutU16(out, static_cast<std::uint16_t>(count >= kMax16 ? kMax16 : count));
    PutU32(out, static_cast<std::uint32_t>(centralSize >= kMax32 ? kMax32 : centralSize));
    PutU32(out, static_cast<std::uint32_t>(centralOffset >= kMax32 ? kMax32 : centralOffset));
    PutU16(out, 0);  // comment
}

}  // namespace pellmar::archive
