/*
 * Opens a zip archive, reads and checks its central directory once, then reads member content on
 * demand with positioned reads, checking each member's size and CRC. Both ZipReader constructors
 * end in ReadCentralDirectory. It finds the end record in the file's tail, follows a zip64 locator
 * when there is one, and fills members_ with decoded names, modes and times after bounds checks
 * against the central directory offset. Find builds a name index lazily under call_once.
 * DataOffset checks a member's local header and is shared by ReadContent and MemberStream.
 * ReadContent copies stored data, inflates small members whole or streams large ones through
 * thread-local scratch buffers; MemberStream instead hands out content in caller-sized pieces and
 * checks it at the end.
 */
#include "engine/archive/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/errors.h"
#include "common/messages.h"
#include "engine/archive/buffer.h"
#include "engine/archive/codecs.h"
#include "engine/archive/member_path.h"
#include "engine/archive/zip_format.h"

namespace pellmar::archive {

namespace {

// Bigger members stream through zlib in pieces of this size, so memory never
// follows member sizes.
constexpr std::size_t kPiece = 1u << 20;
// Deflate cannot expand more than this (a 258-byte match in two bits).
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// The tail read at opening must hold the longest end-record comment, the end record itself and a
// zip64 locator just before it, so one read finds all of them.
constexpr std::size_t kMaxTail = kMax16 + kEndSize + kZip64LocatorSize;

// Input and output buffers and a decompressor reused across ReadContent calls, so threads reading
// through one ZipReader never share scratch memory.
struct ThreadBuffers {
    Buffer in;
    Buffer out;
    BufferDecompressor decompressor;
};

// thread_local gives each thread its own set, created on that thread's first call; the returned
// reference stays valid for the thread's lifetime.
ThreadBuffers& Scratch() {
    thread_local ThreadBuffers buffers;
    return buffers;
}

// Frees scratch buffers that grew large for one member.
void TrimScratch(ThreadBuffers& b) {
    // Buffers over 4 MiB are dropped after a member and smaller ones are kept for the next.
    // Example: after streaming, in and out hold kPiece (1 MiB) each and stay; after a 10 MiB
    // member inflated whole, out is freed.
    if (b.in.capacity > (4u << 20))
        b.in = {};
    if (b.out.capacity > (4u << 20))
        b.out = {};
}

}  // namespace

ZipReader::ZipReader(const std::string& path) : path_(path) {
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd_.Valid())
        throw Error(Message(Msg::ArchiveCannotOpen, {path_, ErrnoText(errno)}));
    ReadCentralDirectory();
}

// Takes over an already open descriptor; the same checks apply as for a path, including that it
// refers to a regular file.
ZipReader::ZipReader(UniqueFd fd, std::string path) : path_(std::move(path)), fd_(std::move(fd)) {
    ReadCentralDirectory();
}

// Both helpers are noreturn, so callers use them as a throwing branch with nothing after it.
void ZipReader::Damaged(const std::string& detail) const {
    throw CorruptError(Message(Msg::ArchiveDamaged, {path_, detail}));
}

void ZipReader::MemberDamaged(const ZipMember& member, const std::string& detail) const {
    throw CorruptError(Message(Msg::ArchiveMemberDamaged, {member.name, path_, detail}));
}

// Reads in up to three positioned reads: the tail, the zip64 end record when a locator is present,
// then the whole central directory into one buffer. Each stated offset and size is checked against
// the file before it is used for a read or an allocation.
void ZipReader::ReadCentralDirectory() {
    struct stat st {};
    if (::fstat(fd_.Get(), &st) != 0)
        throw Error(Message(Msg::ArchiveCannotOpen, {path_, ErrnoText(errno)}));
    // The end record is found by counting back from the file size, so pipes, devices and folders
    // cannot be read.
    if (!S_ISREG(st.st_mode))
        throw Error(Message(Msg::ArchiveCannotOpen, {path_, "not a regular file"}));
    fileSize_ = static_cast<std::uint64_t>(st.st_size);
    // Every archive holds at least an end record, so a shorter file cannot be one.
    if (fileSize_ < kEndSize)
        Damaged("too short for a zip archive");

    // The end record lies in the last 64 KiB (its comment can be that long).
    const std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, kMaxTail));
    // Example: a 1000-byte file gives tailSize 1000 and tailStart 0; a large file gives tailStart
    // = fileSize_ - kMaxTail.
    const std::uint64_t tailStart = fileSize_ - tailSize;
    std::vector<unsigned char> tail(tailSize);
    ssize_t got = PreadFull(fd_.Get(), tail.data(), tailSize, tailStart);
    if (got < 0)
        throw Error(Message(Msg::ArchiveCannotOpen, {path_, ErrnoText(errno)}));
    // A short read here means the file ended before the size fstat reported.
    if (static_cast<std::size_t>(got) != tailSize)
        Damaged("the file ended while it was read");
    std::size_t endPos = tailSize;
    // Scans backward from the last position where a whole end record fits, so the record nearest
    // the end wins. A candidate counts only if its stated comment length, at offset 20, fits in
    // the rest of the tail. Example: if tailSize equals kEndSize, only position 0 is tried.
    for (std::size_t p = tailSize - kEndSize + 1; p-- > 0;) {
        if (GetU32(&tail[p]) == kEndSig && p + kEndSize + GetU16(&tail[p + 20]) <= tailSize) {
            endPos = p;
            break;
        }
    }
    // Every match lies below tailSize, so endPos keeps that value only when nothing matched.
    if (endPos == tailSize)
        Damaged("no end of central directory record");
    const unsigned char* end = &tail[endPos];
    const std::uint64_t endOffset = tailStart + endPos;
    // The disk numbers at offsets 4 and 6 must both be zero; only archives held in one file are
    // read.
    if (GetU16(end + 4) != 0 || GetU16(end + 6) != 0)
        Damaged("archives split over several disks are not supported");
    // The 16- and 32-bit count, size and offset; the zip64 end record replaces them when a locator
    // precedes the end record.
    std::uint64_t count = GetU16(end + 10);
    std::uint64_t centralSize = GetU32(end + 12);
    std::uint64_t centralOffset = GetU32(end + 16);
    // Without zip64 the directory must end by the end record; with zip64 it must end by the zip64
    // end record.
    std::uint64_t centralLimit = endOffset;  // the central directory must end before this

    // The locator sits directly before the end record; endPos >= kZip64LocatorSize keeps this read
    // inside the tail buffer.
    const bool hasLocator =
        endPos >= kZip64LocatorSize && GetU32(end - kZip64LocatorSize) == kZip64LocatorSig;
    if (hasLocator) {
        const std::uint64_t zip64End = GetU64(end - kZip64LocatorSize + 8);
        // The whole zip64 end record must fit before the locator. The first test runs before the
        // difference is taken, so the subtraction cannot wrap.
        if (zip64End > endOffset - kZip64LocatorSize ||
            endOffset - kZip64LocatorSize - zip64End < kZip64EndSize)
            Damaged("bad zip64 end record offset");
        unsigned char rec[kZip64EndSize];
        // A short read and a wrong signature are both reported as damage here; the other reads
        // report I/O errors separately.
        if (PreadFull(fd_.Get(), rec, sizeof rec, zip64End) != static_cast<ssize_t>(sizeof rec) ||
            GetU32(rec) != kZip64EndSig)
            Damaged("bad zip64 end record");
        count = GetU64(rec + 32);
        centralSize = GetU64(rec + 40);
        centralOffset = GetU64(rec + 48);
        centralLimit = zip64End;
    } else if (count == kMax16 || centralSize == kMax32 || centralOffset == kMax32) {
        Damaged("the zip64 end record is missing");
    }
    // Written as a subtraction so that a huge size cannot overflow a sum. Example: centralOffset
    // 100 and centralLimit 500 allow centralSize up to 400.
    if (centralOffset > centralLimit || centralSize > centralLimit - centralOffset)
        Damaged("bad central directory offset or size");
    // Each entry takes at least kCentralHeaderSize bytes. This bounds count before it sizes the
    // reserve below, so a forged count cannot cause a huge allocation.
    if (count > centralSize / kCentralHeaderSize)
        Damaged("bad central directory entry count");
    centralOffset_ = centralOffset;

    std::vector<unsigned char> cd(static_cast<std::size_t>(centralSize));
    got = PreadFull(fd_.Get(), cd.data(), cd.size(), centralOffset);
    if (got < 0)
        throw Error(Message(Msg::ArchiveCannotOpen, {path_, ErrnoText(errno)}));
    if (static_cast<std::size_t>(got) != cd.size())
        Damaged("the file ended while it was read");

    members_.reserve(static_cast<std::size_t>(count));
    std::size_t pos = 0;
    // Stops after count entries; any bytes left after them are not examined.
    for (std::uint64_t i = 0; i < count; ++i) {
        // pos never passes cd.size(), because the length check below bounds each step, so these
        // subtractions never wrap.
        if (cd.size() - pos < kCentralHeaderSize || GetU32(&cd[pos]) != kCentralHeaderSig)
            Damaged("bad central directory entry");
        const unsigned char* h = &cd[pos];
        const std::size_t nameLen = GetU16(h + 28), extraLen = GetU16(h + 30),
                          commentLen = GetU16(h + 32);
        // The name, extra field and comment must all fit in the bytes after the fixed header.
        if (cd.size() - pos - kCentralHeaderSize < nameLen + extraLen + commentLen)
            Damaged("bad central directory entry");
        ZipMember m;
        m.madeBy = GetU16(h + 4);
        m.flags = GetU16(h + 8);
        m.method = GetU16(h + 10);
        m.dosDateTime = GetU32(h + 12);
        m.crc = GetU32(h + 16);
        m.packedSize = GetU32(h + 20);
        m.size = GetU32(h + 24);
        const std::uint16_t diskStart = GetU16(h + 34);
        m.externalAttributes = GetU32(h + 38);
        m.localHeaderOffset = GetU32(h + 42);
        m.rawName.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), nameLen);

        // Each 32-bit field holding kMax32 takes a 64-bit value from the zip64 extra field, read
        // in the fixed order size, packed size, offset.
        bool needSize = m.size == kMax32, needPacked = m.packedSize == kMax32,
             needOffset = m.localHeaderOffset == kMax32;
        std::int64_t unixTime = 0;
        const unsigned char* x = h + kCentralHeaderSize + nameLen;
        const unsigned char* xEnd = x + extraLen;
        // Walks tag-length records of at least 4 bytes each; fewer than 4 trailing bytes are
        // ignored.
        while (xEnd - x >= 4) {
            const std::uint16_t tag = GetU16(x), len = GetU16(x + 2);
            const unsigned char* data = x + 4;
            if (xEnd - data < len)
                break;  // a cut extra field: ignore the rest
            if (tag == kExtraZip64) {
                const unsigned char* z = data;
                // take reads the next 8 bytes only for flagged fields, so the extra field holds
                // just the values that overflowed. Example: if only needOffset is set, the first 8
                // bytes are the offset.
                auto take = [&](bool needed, std::uint64_t& field) {
                    if (!needed)
                        return;
                    if (data + len - z < 8)
                        Damaged("bad zip64 extra field");
                    field = GetU64(z);
                    z += 8;
                };
                take(needSize, m.size);
                take(needPacked, m.packedSize);
                take(needOffset, m.localHeaderOffset);
                // Cleared after the first zip64 field, so a repeated one reads nothing and the
                // missing-field check below passes.
                needSize = needPacked = needOffset = false;
            } else if (tag == kExtraTimestamp && len >= 5 && (data[0] & 1)) {
                unixTime = static_cast<std::int32_t>(GetU32(data + 1));
                m.hasUnixTime = true;
            }
            x = data + len;
        }
        if (needSize || needPacked || needOffset)
            Damaged("the zip64 extra field is missing");
        // A start disk of 0 or kMax16 is accepted; any other value is refused.
        if (diskStart != 0 && diskStart != kMax16)
            Damaged("archives split over several disks are not supported");

        // The upper byte of madeBy names the host; it decides how the name is decoded and how the
        // mode is read below.
        const std::uint8_t host = static_cast<std::uint8_t>(m.madeBy >> 8);
        const bool windowsHost = host == kHostDos || host == kHostNtfs || host == kHostVfat;
        m.name = DecodeMemberName(m.rawName, (m.flags & kFlagUtf8) != 0, windowsHost);
        m.madeOnUnix = host == kHostUnix;
        const std::uint32_t unixMode = m.externalAttributes >> 16;
        // A trailing slash marks a folder whatever the host.
        m.isDirectory = !m.name.empty() && m.name.back() == '/';
        // Unix hosts keep st_mode in the upper 16 bits, and zero means none was stored. 0170000
        // masks the file type and 0040000 is a directory. Example: 0100644 << 16 gives a regular
        // file with mode 0644.
        if (m.madeOnUnix && unixMode != 0) {
            if ((unixMode & 0170000) == 0040000)
                m.isDirectory = true;
            m.mode = unixMode & 07777;
        } else {
            // Otherwise the low byte holds DOS attributes: 0x10 marks a folder and 0x01 read-only.
            // Example: a read-only file gets 0644 & ~0222 = 0444.
            m.mode = m.isDirectory || (m.externalAttributes & 0x10) ? 0755 : 0644;
            if (m.externalAttributes & 0x10)
                m.isDirectory = true;
            if (m.externalAttributes & 0x01)
                m.mode &= ~0222u;
        }
        // A stored Unix time wins over the DOS date. A negative time from the DOS date is clamped
        // to 0, while a negative Unix time is kept.
        m.mtime = m.hasUnixTime ? unixTime : FromDosDateTime(m.dosDateTime);
        if (m.mtime < 0 && !m.hasUnixTime)
            m.mtime = 0;

        // The local header and packed data must fit before the central directory; the first test
        // stops the later subtractions from wrapping. DataOffset repeats this with the real length
        // of the local extra field.
        if (m.localHeaderOffset > centralOffset ||
            centralOffset - m.localHeaderOffset < kLocalHeaderSize ||
            m.packedSize > centralOffset - m.localHeaderOffset - kLocalHeaderSize)
            Damaged("member \"" + m.name + "\" lies outside the archive data");
        const bool encrypted = (m.flags & kFlagEncrypted) != 0;
        // A stored member's content is its packed bytes, so both sizes must be equal unless it is
        // encrypted.
        if (m.method == kMethodStored && !encrypted && m.size != m.packedSize)
            Damaged("member \"" + m.name + "\" has impossible sizes");
        // Refuses a stated size that deflate cannot reach from the packed size. Because the
        // division rounds down, packedSize 10 allows sizes up to 10*1032+1031 = 11351.
        if (m.method == kMethodDeflated && !encrypted && m.size / kMaxDeflateRatio > m.packedSize)
            Damaged("member \"" + m.name + "\" has impossible sizes");

        // The length check above keeps pos within cd after this step.
        pos += kCentralHeaderSize + nameLen + extraLen + commentLen;
        members_.push_back(std::move(m));
    }
}

// The index is built once; call_once makes concurrent first calls wait for it. Keys are views into
// members_ and stay valid only because members_ never changes after construction. Later members
// overwrite earlier keys, so the last member of a name wins, including when one member's display
// name equals another's raw name.
const ZipMember* ZipReader::Find(std::string_view name) const {
    std::call_once(indexBuilt_, [this] {
        // Views into members_, which no longer changes.
        index_.reserve(members_.size());
        for (std::size_t i = 0; i < members_.size(); ++i) {
            index_[members_[i].rawName] = i;
            if (members_[i].name != members_[i].rawName)
                index_[members_[i].name] = i;
        }
    });
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &members_[it->second];
}

// Scanning backward, the first match found is the last one in the directory, the same member Find
// would return.
const ZipMember* ZipReader::FindFromEnd(std::string_view name) const {
    for (std::size_t i = members_.size(); i-- > 0;)
        if (members_[i].rawName == name || members_[i].name == name)
            return &members_[i];
    return nullptr;
}

std::uint64_t ZipReader::DataOffset(const ZipMember& member) const {
    // Reads the fixed header plus as many bytes as the central name has, so the name comparison
    // below needs no second read.
    const std::size_t want = kLocalHeaderSize + member.rawName.size();
    // Reused across calls on one thread and never shared between threads.
    thread_local std::vector<unsigned char> header;
    header.resize(want);
    unsigned char* fixed = header.data();
    ssize_t got = PreadFull(fd_.Get(), fixed, want, member.localHeaderOffset);
    if (got < 0)
        throw Error(Message(Msg::ArchiveCannotOpen, {path_, ErrnoText(errno)}));
    if (static_cast<std::size_t>(got) != want || GetU32(fixed) != kLocalHeaderSig)
        MemberDamaged(member, "bad local header");
    const std::size_t nameLen = GetU16(fixed + 26), extraLen = GetU16(fixed + 28);
    // The local name must equal the central name byte for byte; the local extra length may differ
    // from the central one and is used as stated.
    if (nameLen != member.rawName.size() ||
        std::memcmp(fixed + kLocalHeaderSize, member.rawName.data(), nameLen) != 0)
        MemberDamaged(member, "the local header names another member");
    // Example: a local header at offset 0 with a 10-byte name and a 28-byte extra field puts the
    // data at kLocalHeaderSize + 38.
    const std::uint64_t data = member.localHeaderOffset + kLocalHeaderSize + nameLen + extraLen;
    // The packed data must end before the central directory; the test is written as a subtraction
    // so it cannot overflow.
    if (data > centralOffset_ || member.packedSize > centralOffset_ - data)
        MemberDamaged(member, "its data runs into the central directory");
    return data;
}

// Encryption and the method are checked before anything is read. Stored members are copied in
// pieces, deflated members within wholeLimit_ are inflated in one call, and larger ones stream
// through StreamInflater. All three paths end in the same size and CRC checks, which run only
// after the consumer has seen every byte.
void ZipReader::ReadContent(
    const ZipMember& member,
    const std::function<void(const unsigned char*, std::size_t)>& consumer) const {
    if (member.flags & kFlagEncrypted)
        throw Error(
            Message(Msg::ArchiveMemberUnsupported, {member.name, path_, "it is encrypted"}));
    if (member.method != kMethodStored && member.method != kMethodDeflated)
        throw Error(
            Message(Msg::ArchiveMemberUnsupported,
                    {member.name, path_, "compression method " + std::to_string(member.method)}));
    const std::uint64_t data = DataOffset(member);
    // Separates I/O failures, which carry errno, from short reads, which mean the member is
    // damaged.
    auto readAt = [&](unsigned char* into, std::size_t size, std::uint64_t offset) {
        ssize_t got = PreadFull(fd_.Get(), into, size, offset);
        if (got < 0)
            throw Error(Message(Msg::ArchiveCannotOpen, {path_, ErrnoText(errno)}));
        if (static_cast<std::size_t>(got) != size)
            MemberDamaged(member, "the archive is cut short");
    };
    ThreadBuffers& scratch = Scratch();
    // The CRC is carried across pieces starting from zero, so it equals one CRC over the whole
    // content.
    std::uint32_t crc = 0;
    std::uint64_t produced = 0;

    if (member.method == kMethodStored) {
        // Example: a 2.5 MiB stored member is read as 1 MiB, 1 MiB and 0.5 MiB; an empty one runs
        // no loop at all.
        scratch.in.Reserve(static_cast<std::size_t>(std::min<std::uint64_t>(member.size, kPiece)));
        while (produced < member.size) {
            auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(member.size - produced, kPiece));
            readAt(scratch.in.get(), n, data + produced);
            crc = Crc32(crc, scratch.in.get(), n);
            consumer(scratch.in.get(), n);
            produced += n;
        }
    } else if (member.size <= wholeLimit_ && member.packedSize <= wholeLimit_) {
        const auto packed = static_cast<std::size_t>(member.packedSize);
        const auto size = static_cast<std::size_t>(member.size);
        scratch.in.Reserve(packed);
        scratch.out.Reserve(size);
        readAt(scratch.in.get(), packed, data);
        if (!scratch.decompressor.Decompress(scratch.in.get(), packed, scratch.out.get(), size))
            MemberDamaged(member, "bad compressed data");
        // produced is set to the stated size, so only the CRC check below can fail on this path.
        crc = Crc32(0, scratch.out.get(), size);
        produced = size;
        consumer(scratch.out.get(), size);
    } else {
        StreamInflater inflater;
        scratch.in.Reserve(kPiece);
        scratch.out.Reserve(kPiece);
        std::uint64_t taken = 0;
        std::size_t have = 0, at = 0;
        bool ended = false;
        while (!ended) {
            // Input is refilled only once it has all been consumed. After the last packed byte is
            // taken, Step still runs with empty input so the inflater can hand out output it still
            // holds.
            if (at == have && taken < member.packedSize) {
                have = static_cast<std::size_t>(
                    std::min<std::uint64_t>(member.packedSize - taken, kPiece));
                readAt(scratch.in.get(), have, data + taken);
                taken += have;
                at = 0;
            }
            std::size_t consumed = 0, made = 0;
            auto status = inflater.Step(scratch.in.get() + at, have - at, consumed,
                                        scratch.out.get(), kPiece, made);
            at += consumed;
            if (status == StreamInflater::Status::Bad)
                MemberDamaged(member, "bad compressed data");
            if (made > 0) {
                produced += made;
                // Checked after every step, so an oversized stream stops before its extra bytes
                // reach the consumer.
                if (produced > member.size)
                    MemberDamaged(member, "more data than its size says");
                crc = Crc32(crc, scratch.out.get(), made);
                consumer(scratch.out.get(), made);
            }
            // The loop ends only when the inflater reports the end of the deflate stream; packed
            // bytes after that point are not read.
            ended = status == StreamInflater::Status::End;
        }
    }
    // Trimming comes before the final checks, so a size or CRC mismatch still frees oversized
    // buffers; a throw inside the loops leaves them for this thread's next member.
    TrimScratch(scratch);
    if (produced != member.size)
        MemberDamaged(member, "its size does not match");
    if (crc != member.crc)
        MemberDamaged(member, "CRC mismatch");
}

namespace {

// A member's content in one container. The central directory already
// refused sizes deflate cannot reach; room is made for the stated size up
// to a cap, and a bigger member still reads, growing as it goes.
template <class Container>
Container ReadInto(const ZipReader& reader, const ZipMember& member) {
    // Caps the reserve at 1 GiB, so a stated size alone never allocates more; larger content grows
    // the container as insert appends.
    constexpr std::uint64_t kReserveCap = 1ull << 30;
    Container out;
    out.reserve(static_cast<std::size_t>(std::min(member.size, kReserveCap)));
    reader.ReadContent(
        member, [&](const unsigned char* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

}  // namespace

std::string ZipReader::ReadMember(const ZipMember& member) const {
    return ReadInto<std::string>(*this, member);
}

std::vector<unsigned char> ZipReader::ReadMemberBytes(const ZipMember& member) const {
    return ReadInto<std::vector<unsigned char>>(*this, member);
}

// Inflates in full through ReadContent, but the consumer drops every piece, so only the checks
// have an effect.
void ZipReader::VerifyMember(const ZipMember& member) const {
    ReadContent(member, [](const unsigned char*, std::size_t) {});
}

}  // namespace pellmar::archive

namespace pellmar::archive {

namespace {
// Packed bytes read from the archive at a time by a member stream.
constexpr std::size_t kStreamPiece = 256u << 10;
}  // namespace

// Refuses the same members that ReadContent refuses, then checks the local header once. Only
// deflated members get an inflater, and Read uses its absence to take the stored path.
MemberStream::MemberStream(const ZipReader& reader, const ZipMember& member)
    : reader_(reader), member_(member) {
    if (member.flags & kFlagEncrypted)
        throw Error(Message(Msg::ArchiveMemberUnsupported,
                            {member.name, reader.Path(), "it is encrypted"}));
    if (member.method != kMethodStored && member.method != kMethodDeflated)
        throw Error(Message(
            Msg::ArchiveMemberUnsupported,
            {member.name, reader.Path(), "compression method " + std::to_string(member.method)}));
    data_ = reader.DataOffset(member);
    if (member.method == kMethodDeflated)
        inflater_ = std::make_unique<StreamInflater>();
}

MemberStream::~MemberStream() = default;

// Stored content is read straight into the caller's buffer at data_ + produced_. The stream ends
// on the read that returns the last bytes, so the checks run then and the next call returns 0. A
// zero-size stored member ends, and is checked, on its first call.
std::size_t MemberStream::Read(unsigned char* into, std::size_t size) {
    if (ended_ || size == 0)
        return 0;
    std::size_t made = 0;
    if (!inflater_) {
        const std::uint64_t left = member_.size - produced_;
        made = static_cast<std::size_t>(std::min<std::uint64_t>(left, size));
        if (made > 0) {
            ssize_t got = PreadFull(reader_.Fd(), into, made, data_ + produced_);
            if (got < 0)
                throw Error(Message(Msg::ArchiveCannotOpen, {reader_.Path(), ErrnoText(errno)}));
            if (static_cast<std::size_t>(got) != made)
                reader_.MemberDamaged(member_, "the archive is cut short");
        }
        if (produced_ + made == member_.size)
            ended_ = true;
    } else {
        made = Inflate(into, size);
    }
    // The CRC is carried over pieces in the same way as in ReadContent.
    produced_ += made;
    crc_ = Crc32(crc_, into, made);
    // On a mismatch, the final Read throws instead of returning its bytes.
    if (ended_)
        CheckEnd();
    return made;
}

// Inflates until some output is made or the deflate stream ends.
std::size_t MemberStream::Inflate(unsigned char* into, std::size_t size) {
    for (;;) {
        if (at_ == have_ && taken_ < member_.packedSize) {
            have_ = static_cast<std::size_t>(
                std::min<std::uint64_t>(member_.packedSize - taken_, kStreamPiece));
            // in_ grows but never shrinks: its size is room, and have_ is the valid length.
            in_.resize(std::max(in_.size(), have_));
            ssize_t got = PreadFull(reader_.Fd(), in_.data(), have_, data_ + taken_);
            if (got < 0)
                throw Error(Message(Msg::ArchiveCannotOpen, {reader_.Path(), ErrnoText(errno)}));
            if (static_cast<std::size_t>(got) != have_)
                reader_.MemberDamaged(member_, "the archive is cut short");
            taken_ += have_;
            at_ = 0;
        }
        std::size_t consumed = 0, made = 0;
        auto status = inflater_->Step(in_.data() + at_, have_ - at_, consumed, into, size, made);
        at_ += consumed;
        if (status == StreamInflater::Status::Bad)
            reader_.MemberDamaged(member_, "bad compressed data");
        // Runs before Read adds made to produced_: any output beyond the bytes the size still
        // allows means the stream is longer than stated.
        if (made > member_.size - produced_)
            reader_.MemberDamaged(member_, "more data than its size says");
        // Setting ended_ here is what makes Read run CheckEnd after it counts made.
        ended_ = status == StreamInflater::Status::End;
        if (made > 0 || ended_)
            return made;
    }
}

void MemberStream::CheckEnd() {
    if (produced_ != member_.size)
        reader_.MemberDamaged(member_, "its size does not match");
    if (crc_ != member_.crc)
        reader_.MemberDamaged(member_, "CRC mismatch");
}

// Read returns 0 only after ended_ is set and the checks have passed, so this loop ends there; on
// a stream that has already ended it returns at once.
void MemberStream::Finish() {
    unsigned char scratch[16384];
    while (Read(scratch, sizeof scratch) > 0) {
    }
}

}  // namespace pellmar::archive
