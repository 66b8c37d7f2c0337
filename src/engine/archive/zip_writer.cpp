/*
 * Builds a zip archive in a temporary file beside the target and renames it into place on Commit,
 * carrying over members of an existing archive at that path that were not written again. Members
 * are queued by AddFile, AddDirectory and AddBytes, where a repeated name replaces the queued
 * item. Pack or PackStream then feeds them to a PackPipeline. WriteWhole writes a member that
 * arrives as one job; a big file arrives as chunks that WriteChunk appends and FinishBig completes
 * by patching the local header. Commit marks repeated names, copies verified old members, writes
 * the central directory, syncs and renames. Failure, or destruction before Commit, unlinks the
 * temporary file.
 */
#include "engine/archive/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "engine/archive/codecs.h"
#include "engine/archive/member_path.h"
#include "engine/archive/pack_pipeline.h"
#include "engine/archive/zip_merge.h"
#include "engine/archive/zip_reader.h"
#include "engine/usable_cores.h"

namespace pellmar::archive {

namespace {

// Central directory entries collect in memory and are written in batches of at least this many
// bytes.
constexpr std::size_t kCentralFlush = 1u << 20;
// An archive is written as "<name>.XXXXXX.tmp" beside its final name.
constexpr const char* kTempSuffix = ".XXXXXX.tmp";
// Size of the pieces in which RestoreStored reads the source again.
constexpr std::size_t kRestorePiece = 1u << 20;

// Only names with a byte of 0x80 or above that also form valid UTF-8 get the UTF-8 flag; pure
// ASCII names need none.
bool HasHighBytes(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// A streamed member whose final sizes might reach the 32-bit limit gets
// room for zip64 sizes in its local header up front (deflate may expand
// incompressible data by a little).
bool StreamNeedsZip64(std::uint64_t planned) {
    // Raises planned by about 1.6% plus 1 MiB before the comparison, so a file slightly under the
    // limit still gets zip64 room.
    return planned + planned / 64 + (1u << 20) >= kMax32;
}

}  // namespace

// Deletes names in folder that match "*<extension>.*.tmp", the shape the temporary suffix gives an
// archive named with that extension.
void RemoveUnfinishedArchives(const std::string& folder, const std::string& extension) {
    DeletePathSilently(JoinPath(folder, "*" + extension + ".*.tmp"));
}

// A name passes only if SafeMemberPath returns it unchanged and it fits the 16-bit name length
// field; a folder's trailing slash is removed before the check.
void CheckMemberName(const std::string& member, bool directory) {
    std::string_view body(member);
    if (directory && !body.empty() && body.back() == '/')
        body.remove_suffix(1);
    auto safe = SafeMemberPath(body);
    if (!safe || *safe != body || member.size() > kMax16)
        throw InputError(Message(Msg::ArchiveBadMemberName, {member}));
}

// State of the one big file being written in chunks; it is reset at chunk 0 and after the last
// chunk.
struct ZipWriter::BigState {
    bool active = false;
    std::shared_ptr<BigFile> big;
    EntryHeader header;
    bool zip64 = false;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t packed = 0;
    bool changed = false;
    bool ended = false;  // the file ended early: later chunks are discarded
    std::string error;
    std::vector<unsigned char> tail;  // the last 32 KiB packed, the next chunk's dictionary
};

ZipWriter::ZipWriter(std::string archivePath, ZipWriterOptions options)
    : path_(std::move(archivePath)), options_(std::move(options)) {
    // A thread count of zero or below means every usable core.
    threads_ = options_.threads > 0 ? options_.threads : UsableCores();
    // The level is clamped to 1..12, the chunk size is raised to at least 64 KiB and the threshold
    // to at least 1.
    settings_.level = std::clamp(options_.level, 1, 12);
    settings_.bigFileThreshold = std::max<std::size_t>(options_.bigFileThreshold, 1);
    settings_.chunkSize = std::max<std::size_t>(options_.chunkSize, 64u << 10);
    // The compressors take their share of the budget first (at the thorough
    // levels they hold several MB each); jobs in flight and the buffers kept
    // for reuse share the rest. When the compressors leave little, every
    // thread still gets room for one chunk of a big file, so many cores at
    // a thorough level are not reduced to one job at a time (one thread
    // needs no such room: one job may always run).
    const std::size_t compressors = threads_ * CompressorFootprint(settings_.level);
    // left is zero, rather than wrapping, when the compressors need more than the budget.
    const std::size_t left =
        options_.memoryBudget > compressors ? options_.memoryBudget - compressors : 0;
    const std::size_t chunkForEach = threads_ > 1 ? threads_ * ChunkJobCost(settings_) : 0;
    // Example: 8 threads with a budget below the compressors' share still get 8 * ChunkJobCost;
    // one thread with nothing left gets 1, so the pool is never sized zero.
    buffersBudget_ = std::max({left, chunkForEach, std::size_t{1}});
    pool_ = std::make_unique<BufferPool>(buffersBudget_);

    struct stat st {};
    // An existing target must be a regular file. It is opened as the old archive, so a damaged one
    // throws here before any temporary file exists, and its permission bits are kept for the new
    // file.
    if (::stat(path_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw Error(Message(Msg::ArchiveCannotWrite, {path_, "not a regular file"}));
        old_ = std::make_unique<ZipReader>(path_);
        oldMode_ = st.st_mode & 0777;
        hasOldMode_ = true;
    }
    // The temporary name keeps the archive's folder (so the rename stays on
    // one file system) and does not end in the archive extension.
    tempPath_ = path_ + kTempSuffix;
    // mkostemps fills in the six X's, keeps the 4-byte ".tmp" suffix and writes the real name into
    // tempPath_ in place.
    fd_.Reset(::mkostemps(tempPath_.data(), 4, O_CLOEXEC));
    if (!fd_.Valid()) {
        // errno is saved before clear() and Message can overwrite it.
        int err = errno;
        // Cleared so that no later cleanup unlinks a name that was never created.
        tempPath_.clear();
        throw Error(Message(Msg::ArchiveCannotWrite, {path_, ErrnoText(err)}));
    }
    try {
        sink_ = options_.sinkFactory ? options_.sinkFactory(fd_.Get())
                                     : std::make_unique<FileSink>(fd_.Get());
    } catch (const std::exception& e) {
        // A constructor that throws gets no destructor call, so the temporary file is removed
        // here.
        Fail();
        throw Error(Message(Msg::ArchiveCannotWrite, {path_, e.what()}));
    }
}

// Any writer that was not committed removes its temporary file, so an exception anywhere leaves
// the old archive as it was.
ZipWriter::~ZipWriter() {
    if (state_ != State::Committed)
        Fail();
}

// The sink is released first, then the descriptor, then the file. Clearing tempPath_ means a
// second call unlinks nothing.
void ZipWriter::Fail() {
    state_ = State::Failed;
    sink_.reset();
    fd_.Reset();
    if (!tempPath_.empty())
        ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

// After Fail or Commit, every entry point that calls this throws logic_error.
void ZipWriter::CheckUsable() const {
    if (state_ != State::Open)
        throw std::logic_error("the archive writer of " + path_ + " is closed");
}

// Fail runs first in every case. A system_error code becomes the archive's write message, an Error
// is rethrown unchanged, and anything else is wrapped with its what() text.
void ZipWriter::ThrowWriteError(const std::exception& e) {
    Fail();
    if (auto* sys = dynamic_cast<const std::system_error*>(&e))
        throw Error(Message(Msg::ArchiveCannotWrite, {path_, WriteErrnoText(sys->code().value())}));
    if (dynamic_cast<const Error*>(&e))
        throw;
    throw Error(Message(Msg::ArchiveCannotWrite, {path_, e.what()}));
}

// A name already queued replaces the earlier item in its slot, so the member keeps its first
// position but takes the latest content.
void ZipWriter::Queue(PackItem item) {
    CheckUsable();
    auto it = queuedByName_.find(item.member);
    if (it != queuedByName_.end()) {
        items_[it->second] = std::move(item);
        return;
    }
    queuedByName_.emplace(item.member, items_.size());
    items_.push_back(std::move(item));
}

void ZipWriter::AddFile(const std::string& member, const std::string& sourcePath,
                        std::int64_t sizeHint) {
    CheckMemberName(member, false);
    PackItem item;
    item.kind = PackItem::Kind::File;
    item.member = member;
    item.source = sourcePath;
    item.sizeHint = sizeHint;
    Queue(std::move(item));
}

void ZipWriter::AddDirectory(const std::string& member, std::int64_t mtime, std::uint32_t mode) {
    std::string name = member;
    if (name.empty() || name.back() != '/')
        name += '/';
    CheckMemberName(name, true);
    PackItem item;
    item.kind = PackItem::Kind::Directory;
    item.member = std::move(name);
    item.mtime = mtime;
    // Only permission and special bits are kept; MakeHeader adds the file type.
    item.mode = mode & 07777;
    Queue(std::move(item));
}

void ZipWriter::AddBytes(const std::string& member, std::string bytes, std::int64_t mtime,
                         std::uint32_t mode) {
    CheckMemberName(member, false);
    PackItem item;
    item.kind = PackItem::Kind::Bytes;
    item.member = member;
    item.bytes = std::move(bytes);
    item.mtime = mtime;
    item.mode = mode & 07777;
    Queue(std::move(item));
}

void ZipWriter::Report(ZipProgress::Kind kind, const std::string& name, int percent) {
    if (!options_.progress)
        return;
    ZipProgress p;
    p.kind = kind;
    p.itemName = name;
    p.percent = percent;
    options_.progress(p);
}

// Every header says made on Unix. The external attributes carry the Unix type and mode in the
// upper 16 bits, plus the DOS folder bit 0x10 for folders, which is how ReadCentralDirectory reads
// them back. Example: a file with mode 0644 gives 0100644 << 16.
EntryHeader ZipWriter::MakeHeader(const PackItem& item, std::int64_t mtime,
                                  std::uint32_t mode) const {
    EntryHeader h;
    h.rawName = item.member;
    if (HasHighBytes(item.member) && IsValidUtf8(item.member))
        h.flags |= kFlagUtf8;
    SetEntryTime(h, mtime);
    h.madeBy = kMadeByUnix;
    const bool dir = item.kind == PackItem::Kind::Directory;
    h.externalAttributes = ((dir ? S_IFDIR : S_IFREG) | (mode & 07777)) << 16 | (dir ? 0x10 : 0);
    return h;
}

// Stores the header's fields and the name added to names_, with replaced false until MarkReplaced
// runs.
void ZipWriter::Record(const EntryHeader& header) {
    written_.push_back(Written{header, names_.Add(header.rawName), false});
}

// Example: entries "a", "b", "a" at 0, 1 and 2. Within the run of "a"'s hash, pairs sort by index,
// so entry 0 finds entry 2 after it and is marked, while entry 2 stays. Names are compared too, so
// different names that share a hash do not mark each other. The returned index is used for
// CopyOldMembers' lookups.
ZipWriter::NameIndex ZipWriter::MarkReplaced() {
    // Sorted by (name hash, index): the entries of one name sit together, in
    // the order they were written, so all but the last of them are replaced.
    NameIndex index;
    index.reserve(written_.size());
    for (std::size_t i = 0; i < written_.size(); ++i)
        index.emplace_back(std::hash<std::string_view>{}(written_[i].name),
                           static_cast<std::uint32_t>(i));
    std::sort(index.begin(), index.end());
    for (std::size_t i = 0; i < index.size(); ++i) {
        const std::string_view name = written_[index[i].second].name;
        for (std::size_t j = i + 1; j < index.size() && index[j].first == index[i].first; ++j)
            if (written_[index[j].second].name == name) {
                written_[index[i].second].replaced = true;
                break;
            }
    }
    return index;
}

// Cancellation removes the temporary file and is rethrown unchanged; other errors go through
// ThrowWriteError. On success the queue is emptied.
std::vector<PackResult> ZipWriter::Pack() {
    CheckUsable();
    try {
        // The name index only merges repeated queueing; packing needs none.
        queuedByName_ = {};
        auto results = PackQueued();
        items_ = {};
        packedUpTo_ = 0;
        return results;
    } catch (const SilentStop&) {
        Fail();
        throw;
    } catch (const std::exception& e) {
        ThrowWriteError(e);
    }
}

// Files without a size hint are stat'ed first so that progress totals are known before packing; a
// failed stat leaves the hint negative, and it counts as 0. Each result is stored under the index
// the pipeline reports for it.
std::vector<PackResult> ZipWriter::PackQueued() {
    std::uint64_t totalSize = 0;
    for (std::size_t i = packedUpTo_; i < items_.size(); ++i) {
        PackItem& item = items_[i];
        if (item.kind == PackItem::Kind::File && item.sizeHint < 0) {
            struct stat st {};
            if (::stat(item.source.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                item.sizeHint = st.st_size;
        }
        if (item.kind == PackItem::Kind::File)
            totalSize += static_cast<std::uint64_t>(std::max<std::int64_t>(item.sizeHint, 0));
        if (item.kind == PackItem::Kind::Bytes)
            totalSize += item.bytes.size();
    }
    if (options_.progress) {
        ZipProgress p;
        p.kind = ZipProgress::TotalCount;
        p.totalCount = items_.size() - packedUpTo_;
        options_.progress(p);
        p.kind = ZipProgress::TotalSize;
        p.totalSize = totalSize;
        options_.progress(p);
    }
    if (Cancelled())
        throw SilentStop();

    std::vector<PackResult> results(items_.size() - packedUpTo_);
    if (results.empty()) {
        Report(ZipProgress::BatchEnded, "");
        return results;
    }
    // Nothing reads the queue once packing has begun: the pipeline takes
    // the members over.
    std::size_t next = packedUpTo_;
    // Each item is moved out of items_ into the pipeline, and next only moves forward, so each
    // item is fed once.
    RunPipeline(
        [this, &next](PackItem& item) {
            if (next >= items_.size())
                return false;
            item = std::move(items_[next++]);
            return true;
        },
        [&results](std::size_t index, const PackItem&, PackResult& result) {
            results[index] = std::move(result);
        });
    return results;
}

// Refuses to run while queued items remain, so streamed members never mix with queued ones. Each
// fed item is name-checked as it arrives, because it has not passed through the Add calls.
void ZipWriter::PackStream(const std::function<bool(PackItem&)>& next,
                           const std::function<void(const PackItem&, PackResult&)>& done) {
    CheckUsable();
    if (packedUpTo_ < items_.size())
        throw std::logic_error("members are queued: pack them before streaming others");
    try {
        if (Cancelled())
            throw SilentStop();
        RunPipeline(
            [&next](PackItem& item) {
                if (!next(item))
                    return false;
                CheckMemberName(item.member, item.kind == PackItem::Kind::Directory);
                return true;
            },
            [&done](std::size_t, const PackItem& item, PackResult& result) { done(item, result); });
    } catch (const SilentStop&) {
        Fail();
        throw;
    } catch (const std::exception& e) {
        ThrowWriteError(e);
    }
}

// Jobs with chunk < 0 are whole members; the others are chunks of a big file, whose state lives in
// big across iterations. result collects a member's outcome until its last job, is handed to done
// and is then reset. Cancellation is checked before each job, and every job goes back to the
// pipeline once it has been written.
void ZipWriter::RunPipeline(
    std::function<bool(PackItem&)> feed,
    const std::function<void(std::size_t, const PackItem&, PackResult&)>& done) {
    PackPipeline pipeline(std::move(feed), settings_, threads_, buffersBudget_, *pool_);
    BigState big;
    PackResult result;
    while (auto job = pipeline.Next()) {
        if (Cancelled())
            throw SilentStop();
        const PackItem& item = *job->source;
        const bool last = job->chunk < 0 || job->chunk + 1 == job->chunkCount;
        if (job->chunk < 0) {
            Report(ZipProgress::ItemStarts, item.member);
            WriteWhole(item, *job, result);
            Report(ZipProgress::ItemEnded, item.member, 100);
        } else {
            WriteChunk(item, *job, big, result);
        }
        // The member's result is complete with its last job.
        if (last) {
            done(job->item, item, result);
            result = PackResult{};
        }
        pipeline.Done(std::move(job));
    }
    Report(ZipProgress::BatchEnded, "");
}

// A job with an error writes nothing and the member is left out. Otherwise the header, with final
// sizes, goes first, then the stored content or deflated output, so no patching is needed.
void ZipWriter::WriteWhole(const PackItem& item, Job& job, PackResult& result) {
    if (!job.error.empty()) {
        result.status = PackStatus::LeftOut;
        result.error = job.error;
        return;
    }
    EntryHeader h = MakeHeader(item, job.mtime, job.mode);
    h.crc = job.crc;
    h.size = job.contentSize;
    h.method = job.stored ? kMethodStored : kMethodDeflated;
    h.packedSize = job.stored ? job.contentSize : job.outputSize;
    h.localHeaderOffset = sink_->Position();
    std::string header;
    AppendLocalHeader(header, h, LocalHeaderNeedsZip64(h));
    sink_->Write(header.data(), header.size());
    if (job.stored)
        sink_->Write(job.content, job.contentSize);
    else
        sink_->Write(job.output.get(), job.outputSize);
    // A source that changed while it was read is still written, but it is reported with a message.
    result.status = job.changed ? PackStatus::PackedChanged : PackStatus::Packed;
    if (job.changed)
        result.error = Message(Msg::SourceChangedWhileRead, {item.source});
    result.crc = h.crc;
    result.size = h.size;
    result.packedSize = h.packedSize;
    result.stored = job.stored;
    Record(h);
}

// Chunk 0 resets the state and writes a local header with blank sizes; later chunks append. The
// first failing chunk truncates the sink back to the header offset and every later chunk is
// discarded, so the member leaves no bytes. A file that ended early keeps what was written and
// drops the later chunks.
void ZipWriter::WriteChunk(const PackItem& item, Job& job, BigState& state, PackResult& result) {
    if (job.chunk == 0) {
        state = BigState{};
        state.active = true;
        state.big = job.big;
        Report(ZipProgress::ItemStarts, item.member);
        const struct stat& st = job.big->opened;
        state.header = MakeHeader(item, st.st_mtim.tv_sec, st.st_mode & 07777);
        state.header.method = job.big->store ? kMethodStored : kMethodDeflated;
        state.header.localHeaderOffset = sink_->Position();
        // zip64 is decided from the planned size up front, because the patched header must keep
        // the length this one has.
        state.zip64 = StreamNeedsZip64(job.big->planned);
        // Written now with blank sizes and patched once they are known.
        std::string header;
        AppendLocalHeader(header, state.header, state.zip64);
        sink_->Write(header.data(), header.size());
    }
    if (!state.error.empty() || state.ended) {
        // Discarded: the member failed or the file ended before this chunk.
    } else if (!job.error.empty()) {
        state.error = job.error;
        sink_->Truncate(state.header.localHeaderOffset);
    } else {
        const bool store = job.big->store;
        // A tail shorter than prefix means fewer bytes were packed before this chunk than the
        // worker read, which also counts as a change.
        if (!store && job.prefix > 0) {
            // The bytes the worker read before the chunk must be the bytes
            // packed just before: when the file changed between the two
            // reads the member is marked changed, and a chunk deflated
            // against those bytes as its dictionary is compressed again
            // against what was really packed.
            const std::size_t n = std::min(job.prefix, state.tail.size());
            if (n != job.prefix ||
                std::memcmp(job.input.get(), state.tail.data() + state.tail.size() - n, n) != 0) {
                state.changed = true;
                if (job.usesDictionary)
                    DeflateChunk(settings_.level,
                                 std::string_view(reinterpret_cast<const char*>(state.tail.data()),
                                                  state.tail.size()),
                                 std::string_view(reinterpret_cast<const char*>(job.content),
                                                  job.contentSize),
                                 job.chunkOutput);
            }
        }
        // Writes the stored content, the dictionary-deflated chunk (possibly deflated again
        // above), or output deflated without a dictionary; an empty deflated chunk writes nothing.
        if (store) {
            sink_->Write(job.content, job.contentSize);
            state.packed += job.contentSize;
        } else if (job.contentSize > 0 && job.usesDictionary) {
            sink_->Write(job.chunkOutput.data(), job.chunkOutput.size());
            state.packed += job.chunkOutput.size();
        } else if (job.contentSize > 0) {
            sink_->Write(job.output.get(), job.outputSize);
            state.packed += job.outputSize;
        }
        // Crc32Combine joins the chunk's CRC to the running one using the chunk length, so no
        // content is scanned twice.
        state.crc = Crc32Combine(state.crc, job.crc, job.contentSize);
        state.size += job.contentSize;
        // tail keeps the last kDeflateWindow bytes of packed content; chunks shorter than the
        // window are joined and the oldest bytes are dropped once it overflows.
        if (job.contentSize >= kDeflateWindow) {
            state.tail.assign(job.content + job.contentSize - kDeflateWindow,
                              job.content + job.contentSize);
        } else {
            state.tail.insert(state.tail.end(), job.content, job.content + job.contentSize);
            if (state.tail.size() > kDeflateWindow)
                state.tail.erase(state.tail.begin(), state.tail.end() - kDeflateWindow);
        }
        state.changed = state.changed || job.changed;
        state.ended = job.truncated;
    }
    // Example: chunk index 2 of 4 reports 75 percent.
    Report(ZipProgress::ItemProgress, item.member, (job.chunk + 1) * 100 / job.chunkCount);
    if (job.chunk + 1 == job.chunkCount) {
        FinishBig(item, state, result);
        Report(ZipProgress::ItemEnded, item.member, 100);
        state = BigState{};
    }
}

// Deflated members get a final empty block that closes the stream built from the chunks. If
// deflate did not shrink the member, it is written again as stored. The header is then patched in
// place at its offset with the same zip64 choice, so its length is unchanged.
void ZipWriter::FinishBig(const PackItem& item, BigState& state, PackResult& result) {
    if (!state.error.empty()) {
        result.status = PackStatus::LeftOut;
        result.error = state.error;
        return;
    }
    if (state.header.method == kMethodDeflated) {
        sink_->Write(kFinalEmptyBlock, sizeof kFinalEmptyBlock);
        state.packed += sizeof kFinalEmptyBlock;
        // Example: 1000 content bytes packed into 1003 bytes, final block included, are written
        // again as stored.
        if (state.packed >= state.size)
            RestoreStored(item, state, result);
        if (!state.error.empty()) {
            result.status = PackStatus::LeftOut;
            result.error = state.error;
            return;
        }
    }
    EntryHeader& h = state.header;
    h.crc = state.crc;
    h.size = state.size;
    h.packedSize = state.packed;
    std::string header;
    AppendLocalHeader(header, h, state.zip64);
    sink_->WriteAt(h.localHeaderOffset, header.data(), header.size());
    result.status = state.changed ? PackStatus::PackedChanged : PackStatus::Packed;
    if (state.changed)
        result.error = Message(Msg::SourceChangedWhileRead, {item.source});
    result.crc = h.crc;
    result.size = h.size;
    result.packedSize = h.packedSize;
    result.stored = h.method == kMethodStored;
    Record(h);
}

// Truncates back to the header and reads the source again from offset 0 through the big file's
// open descriptor, taking the CRC and size from the bytes actually read. A short read marks the
// member changed; a read error leaves it out and removes its bytes.
void ZipWriter::RestoreStored(const PackItem& item, BigState& state, PackResult&) {
    // Deflate did not shrink the member: it is written again, stored.
    (void)item;
    EntryHeader& h = state.header;
    sink_->Truncate(h.localHeaderOffset);
    h.method = kMethodStored;
    std::string header;
    AppendLocalHeader(header, h, state.zip64);
    sink_->Write(header.data(), header.size());
    std::vector<unsigned char> piece(kRestorePiece);
    std::uint64_t done = 0;
    std::uint32_t crc = 0;
    const std::uint64_t want = state.size;
    while (done < want) {
        if (Cancelled())
            throw SilentStop();
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(want - done, piece.size()));
        ssize_t got = PreadFull(state.big->fd.Get(), piece.data(), n, done);
        if (got < 0) {
            state.error = Message(Msg::CannotReadFile, {state.big->path, ErrnoText(errno)});
            sink_->Truncate(h.localHeaderOffset);
            return;
        }
        sink_->Write(piece.data(), static_cast<std::size_t>(got));
        crc = Crc32(crc, piece.data(), static_cast<std::size_t>(got));
        done += static_cast<std::uint64_t>(got);
        if (static_cast<std::size_t>(got) < n) {
            state.changed = true;
            break;
        }
    }
    state.crc = crc;
    state.size = state.packed = done;
}

// Skips old members whose raw name this writer wrote, found by binary search on the sorted hash
// pairs and then a name comparison. Each carried member is verified, gets a fresh local header,
// and has its packed bytes copied without being inflated again.
void ZipWriter::CopyOldMembers(const NameIndex& written) {
    if (!old_)
        return;
    auto isWritten = [&](const std::string& name) {
        const std::uint64_t hash = std::hash<std::string_view>{}(name);
        auto it = std::lower_bound(written.begin(), written.end(), std::make_pair(hash, 0u));
        for (; it != written.end() && it->first == hash; ++it)
            if (written_[it->second].name == name)
                return true;
        return false;
    };
    for (const ZipMember& m : old_->Members()) {
        if (isWritten(m.rawName))
            continue;
        // A member is checked before it is carried over: a damaged one must
        // fail the rewrite loudly, not be copied on as if it were whole.
        old_->VerifyMember(m);
        EntryHeader h = StoredHeaderOf(m);
        // Sizes and CRC go into the new local header, so no data descriptor.
        h.flags = m.flags & (kFlagEncrypted | 0x0006 | kFlagUtf8);
        const std::uint64_t data = old_->DataOffset(m);
        h.localHeaderOffset = sink_->Position();
        std::string header;
        AppendLocalHeader(header, h, LocalHeaderNeedsZip64(h));
        sink_->Write(header.data(), header.size());
        sink_->CopyFrom(old_->Fd(), data, m.packedSize);
        kept_.push_back(std::move(h));
    }
}

// The carried-over members come first and this writer's after them, so of
// two members for one path (a folder and a file of the same name) the later
// is the newer: the full restore relies on that order.
void ZipWriter::WriteCentralDirectory() {
    // start and size, measured around the entries, go into the end records together with count.
    const std::uint64_t start = sink_->Position();
    std::uint64_t count = 0;
    std::string buffer;
    auto add = [&](const EntryHeader& h) {
        AppendCentralHeader(buffer, h);
        ++count;
        if (buffer.size() >= kCentralFlush) {
            sink_->Write(buffer.data(), buffer.size());
            buffer.clear();
        }
    };
    for (const auto& h : kept_)
        add(h);
    // Only the fields are assigned to h, so its name string keeps its capacity from entry to
    // entry.
    EntryHeader h;  // one at a time, its name's room reused
    for (const auto& w : written_) {
        if (w.replaced)
            continue;
        static_cast<EntryFields&>(h) = w.fields;
        h.rawName.assign(w.name);
        add(h);
    }
    // Writes the last batch, smaller than kCentralFlush, before the directory size is measured.
    sink_->Write(buffer.data(), buffer.size());
    buffer.clear();
    const std::uint64_t size = sink_->Position() - start;
    AppendEndRecords(buffer, count, start, size);
    sink_->Write(buffer.data(), buffer.size());
}

// Queued items are packed first. Old members are copied after MarkReplaced because their lookup
// needs its index, and the central directory comes after both. Data is synced before the rename
// and the folder after it. The new file takes the old archive's permissions, or 0666 under the
// umask.
void ZipWriter::Commit() {
    CheckUsable();
    if (packedUpTo_ < items_.size())
        Pack();
    pool_->Release();  // nothing more is packed: the memory goes back now
    try {
        CopyOldMembers(MarkReplaced());
        WriteCentralDirectory();
        sink_->Sync();
        const mode_t mode = hasOldMode_ ? oldMode_ : (0666 & ~CurrentUmask());
        ::fchmod(fd_.Get(), mode);
        sink_.reset();
        // A failed close is turned into a write error, since it can mean data was not written.
        if (fd_.Close() != 0)
            throw std::system_error(errno, std::generic_category());
        if (::rename(tempPath_.c_str(), path_.c_str()) != 0)
            throw std::system_error(errno, std::generic_category());
        // Cleared once the temporary name no longer exists, so a failure while syncing the folder
        // makes Fail unlink nothing.
        tempPath_.clear();
        std::string folder = FolderOf(path_);
        SyncDirectory(folder.empty() ? "." : folder);
        state_ = State::Committed;
    } catch (const SilentStop&) {
        Fail();
        throw;
    } catch (const std::exception& e) {
        ThrowWriteError(e);
    }
}

}  // namespace pellmar::archive
