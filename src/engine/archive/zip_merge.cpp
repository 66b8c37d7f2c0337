#include "engine/archive/zip_merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "engine/archive/archive_sink.h"
#include "engine/archive/unix_file.h"
#include "engine/archive/zip_reader.h"

namespace pellmar::archive {

namespace {

// As the writer names its temporary files, so a run's or a later merge's
// clean-up (RemoveUnfinishedArchives) finds what a crash left.
constexpr const char* kTempSuffix = ".XXXXXX.tmp";
// Copies are cut into pieces of this size so a cancel is heard in time.
constexpr std::uint64_t kCopyStep = 64u << 20;
constexpr std::size_t kCentralFlush = 1u << 20;

// Removes the temporary file unless it was renamed into place.
struct TempFile {
    std::string path;
    UniqueFd fd;
    ~TempFile() {
        fd.Reset();
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

// A member copied in starts with its own local header and holds its data
// within its record; read from the new file right after the copy, so the
// pages are still in memory.
void CheckCopied(int fd, std::uint64_t at, std::uint64_t record, const ZipMember& m,
                 const std::string& from) {
    const std::size_t want = kLocalHeaderSize + m.rawName.size();
    thread_local std::vector<unsigned char> header;
    header.resize(want);
    const ssize_t got = PreadFull(fd, header.data(), want, at);
    if (got < 0)
        throw std::system_error(errno, std::generic_category());
    const bool whole =
        static_cast<std::size_t>(got) == want && GetU32(header.data()) == kLocalHeaderSig &&
        GetU16(header.data() + 26) == m.rawName.size() &&
        std::memcmp(header.data() + kLocalHeaderSize, m.rawName.data(), m.rawName.size()) == 0;
    const std::uint64_t data = want + GetU16(header.data() + 28);
    if (!whole || data + m.packedSize > record)
        throw CorruptError(Message(Msg::ArchiveMemberDamaged, {m.name, from, "bad local header"}));
}

}  // namespace

EntryHeader StoredHeaderOf(const ZipMember& m) {
    EntryHeader h;
    h.rawName = m.rawName;
    h.flags = m.flags;
    h.method = m.method;
    h.crc = m.crc;
    h.packedSize = m.packedSize;
    h.size = m.size;
    h.dosDateTime = m.dosDateTime;
    h.hasUnixTime = m.hasUnixTime;
    h.unixTime = m.mtime;
    h.madeBy = m.madeBy;
    h.externalAttributes = m.externalAttributes;
    h.localHeaderOffset = m.localHeaderOffset;
    return h;
}

void ArchiveMerge::AddRange(int fd, std::uint64_t offset, std::uint64_t length) {
    if (!pieces_.empty()) {
        Piece& last = pieces_.back();
        if (last.fd == fd && last.offset + last.length == offset) {
            last.length += length;
            return;
        }
    }
    pieces_.push_back({fd, offset, length});
}

namespace {

// Where the local records of an archive's members start, in file order: a
// record runs up to the next one (or to the central directory), so its
// length is known without reading its header, which on a cold disk costs a
// seek per member.
std::vector<std::uint64_t> RecordStarts(const ZipReader& reader) {
    std::vector<std::uint64_t> starts;
    starts.reserve(reader.Members().size());
    for (const ZipMember& m : reader.Members())
        starts.push_back(m.localHeaderOffset);
    std::sort(starts.begin(), starts.end());
    return starts;
}

}  // namespace

ArchiveMerge::ArchiveMerge(const ZipReader& into, std::vector<IncomingMember> incoming)
    : into_(into), incoming_(std::move(incoming)) {
    std::unordered_set<std::string_view> names;
    names.reserve(into.Members().size() + incoming_.size());
    for (const ZipMember& m : into.Members())
        names.insert(m.rawName);
    // The archive's own members stay where they are.
    std::uint64_t position = into.CentralDirectoryOffset();
    if (position > 0)
        AddRange(into.Fd(), 0, position);
    std::unordered_map<const ZipReader*, std::vector<std::uint64_t>> starts;
    newOffsets_.reserve(incoming_.size());
    for (const IncomingMember& in : incoming_) {
        const ZipMember& m = *in.member;
        if (!names.insert(m.rawName).second)
            throw Error(Message(Msg::MergeNameTaken, {m.name, into.Path()}));
        auto [it, made] = starts.try_emplace(in.from);
        if (made)
            it->second = RecordStarts(*in.from);
        const std::vector<std::uint64_t>& from = it->second;
        auto next = std::upper_bound(from.begin(), from.end(), m.localHeaderOffset);
        const std::uint64_t end = next == from.end() ? in.from->CentralDirectoryOffset() : *next;
        // The record, header and data (and a data descriptor after it), as it stands.
        const std::uint64_t record = end - m.localHeaderOffset;
        if (end <= m.localHeaderOffset ||
            record < kLocalHeaderSize + m.rawName.size() + m.packedSize)
            throw CorruptError(
                Message(Msg::ArchiveMemberDamaged,
                        {m.name, in.from->Path(), "its data overlaps another member"}));
        newOffsets_.push_back(position);
        recordSizes_.push_back(record);
        AddRange(in.from->Fd(), m.localHeaderOffset, record);
        position += record;
        incomingBytes_ += record;
    }
    centralOffset_ = position;
    std::string entry;
    for (std::size_t i = 0; i < incoming_.size(); ++i) {
        EntryHeader h = StoredHeaderOf(*incoming_[i].member);
        h.localHeaderOffset = newOffsets_[i];
        entry.clear();
        AppendCentralHeader(entry, h);
        centralSize_ += entry.size();
    }
    for (const ZipMember& m : into.Members()) {
        entry.clear();
        AppendCentralHeader(entry, StoredHeaderOf(m));
        centralSize_ += entry.size();
    }
    entry.clear();
    AppendEndRecords(entry, into.Members().size() + incoming_.size(), centralOffset_, centralSize_);
    mergedSize_ = centralOffset_ + centralSize_ + entry.size();
}

void ArchiveMerge::Write(const CancelCheck& cancel) const {
    const std::string& path = into_.Path();
    auto cancelled = [&] { return cancel && cancel(); };
    TempFile temp;
    temp.path = path + kTempSuffix;
    temp.fd.Reset(::mkostemps(temp.path.data(), 4, O_CLOEXEC));
    if (!temp.fd.Valid()) {
        const int err = errno;
        temp.path.clear();
        throw Error(Message(Msg::ArchiveCannotWrite, {path, ErrnoText(err)}));
    }
    // The pieces are read in file order with gaps between them (members no
    // kept point needs): the kernel is told to read them all ahead, as a
    // plain copy of the whole file would be.
    for (const Piece& piece : pieces_)
        ::posix_fadvise(piece.fd, static_cast<off_t>(piece.offset),
                        static_cast<off_t>(piece.length), POSIX_FADV_WILLNEED);
    try {
        FileSink sink(temp.fd.Get());
        for (const Piece& piece : pieces_) {
            if (cancelled())
                throw SilentStop();
            for (std::uint64_t done = 0; done < piece.length;) {
                const std::uint64_t step = std::min(kCopyStep, piece.length - done);
                sink.CopyFrom(piece.fd, piece.offset + done, step);
                done += step;
                if (done < piece.length && cancelled())
                    throw SilentStop();
            }
        }
        for (std::size_t i = 0; i < incoming_.size(); ++i)
            CheckCopied(temp.fd.Get(), newOffsets_[i], recordSizes_[i], *incoming_[i].member,
                        incoming_[i].from->Path());
        std::string buffer;
        auto add = [&](const EntryHeader& h) {
            AppendCentralHeader(buffer, h);
            if (buffer.size() >= kCentralFlush) {
                sink.Write(buffer.data(), buffer.size());
                buffer.clear();
            }
        };
        for (std::size_t i = 0; i < incoming_.size(); ++i) {
            EntryHeader h = StoredHeaderOf(*incoming_[i].member);
            h.localHeaderOffset = newOffsets_[i];
            add(h);
        }
        for (const ZipMember& m : into_.Members())
            add(StoredHeaderOf(m));
        std::string end;
        AppendEndRecords(end, into_.Members().size() + incoming_.size(), centralOffset_,
                         centralSize_);
        buffer += end;
        sink.Write(buffer.data(), buffer.size());
        sink.Sync();
        // What is renamed into place must end as the archive it stands for
        // (a reader finds everything else from there): its size and its end
        // records read back as written.
        std::string back(end.size(), '\0');
        struct stat written {};
        if (sink.Position() != mergedSize_ || ::fstat(temp.fd.Get(), &written) != 0 ||
            static_cast<std::uint64_t>(written.st_size) != mergedSize_ ||
            PreadFull(temp.fd.Get(), back.data(), back.size(), mergedSize_ - end.size()) !=
                static_cast<ssize_t>(back.size()) ||
            back != end)
            throw Error(Message(Msg::ArchiveCannotWrite, {path, "it does not read back"}));
        struct stat st {};
        if (::fstat(into_.Fd(), &st) == 0)
            ::fchmod(temp.fd.Get(), st.st_mode & 07777);
        if (temp.fd.Close() != 0)
            throw std::system_error(errno, std::generic_category());
        if (::rename(temp.path.c_str(), path.c_str()) != 0)
            throw std::system_error(errno, std::generic_category());
        temp.path.clear();
        const std::string folder = FolderOf(path);
        SyncDirectory(folder.empty() ? "." : folder);
    } catch (const std::system_error& e) {
        throw Error(Message(Msg::ArchiveCannotWrite, {path, WriteErrnoText(e.code().value())}));
    }
}

}  // namespace pellmar::archive
