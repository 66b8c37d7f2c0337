#pragma once
// The streaming zip writer of the backup runs.
//
//   ZipWriter w(archivePath, options);
//   w.AddFile("sub/a.txt", "/src/sub/a.txt", size);   // queued
//   w.AddDirectory("sub/", mtime, 0755);
//   auto results = w.Pack();   // reads, checksums and compresses the queue
//   w.AddFile("filenames.dda", ...);                  // more may follow
//   w.Pack();
//   w.Commit();                // central directory, sync, rename into place
//
// The archive is written under a temporary name in its folder and renamed
// over the final name by Commit, so a crash never leaves a partial archive
// under that name. When the archive already exists, the committed archive
// holds its members that were not replaced (copied as they are, without
// recompression) and the new ones; a member of the same name is replaced,
// never duplicated. Destroying a writer that was not committed discards the
// temporary file and leaves any old archive untouched.
//
// Failures: a source file that cannot be read leaves only that member out
// (reported in its PackResult); a write failure throws Error naming the
// archive and makes the writer unusable (nothing is left behind); a cancel
// throws SilentStop after discarding the temporary file.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/archive/archive_sink.h"
#include "engine/archive/name_arena.h"
#include "engine/archive/pack_job.h"
#include "engine/archive/progress_events.h"
#include "engine/archive/unix_file.h"
#include "engine/archive/zip_format.h"

namespace pellmar::archive {

class ZipReader;

struct ZipWriterOptions {
    unsigned threads = 0;          // 0: every core the process may use
    int level = 4;                 // deflate level, 1..12 (see the benchmark notes)
    ZipProgressCallback progress;  // called on the thread that runs Pack
    CancelCheck cancel;            // asked between members and between chunks of big ones
    // Files above this size are streamed in chunks instead of read whole:
    // jobs of similar size keep both cores busy (one long member would stop
    // the others at the memory budget while the writer waits for it) and
    // buffers of few sizes are reused.
    std::size_t bigFileThreshold = 4u << 20;
    std::size_t chunkSize = 4u << 20;
    // Bytes that packing may hold in all: its compressors (one per thread,
    // see CompressorFootprint) and its buffers (read-ahead,
    // compressed-but-unwritten members, buffers kept for reuse). The run's
    // memory beside its catalogue, whatever the level.
    std::size_t memoryBudget = 32u << 20;
    // Wraps the output file (tests inject write failures here).
    std::function<std::unique_ptr<ArchiveSink>(int fd)> sinkFactory;
};

enum class PackStatus {
    Packed,
    PackedChanged,  // the file changed while it was read: packed as read
    LeftOut,        // could not be read: not in the archive
};

// One per member of a Pack, in the order the members were added (names are
// not repeated here: a run packs a million of them).
struct PackResult {
    PackStatus status = PackStatus::Packed;
    std::uint32_t crc = 0;         // of the bytes actually packed
    std::uint64_t size = 0;        // bytes actually packed
    std::uint64_t packedSize = 0;  // bytes in the archive
    bool stored = true;            // stored rather than deflated
    std::string error;             // LeftOut: why; PackedChanged: what changed
};

class ZipWriter {
  public:
    // Opens the old archive (when there is one) and creates the temporary
    // file. Throws Error (cannot create) or CorruptError (the existing
    // archive is damaged, so its members cannot be carried over).
    explicit ZipWriter(std::string archivePath, ZipWriterOptions options = {});
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Member names are relative, with "/" between folders; folder names end
    // with "/" (added when missing). A name that is empty, absolute or holds
    // "." or ".." parts throws InputError. A queued member of the same name
    // is replaced.
    // sizeHint: the file's size when listed (saves a stat); -1 when unknown.
    void AddFile(const std::string& member, const std::string& sourcePath,
                 std::int64_t sizeHint = -1);
    void AddDirectory(const std::string& member, std::int64_t mtime, std::uint32_t mode = 0755);
    void AddBytes(const std::string& member, std::string bytes, std::int64_t mtime,
                  std::uint32_t mode = 0644);

    // Packs everything queued since the last Pack; one result per member,
    // in the order they were added. The queue is then released, so a caller
    // with many members keeps memory low by packing them in batches.
    std::vector<PackResult> Pack();

    // Packs the members `next` hands out (false: no more) as the workers
    // need them, so that no queue of every member is held and the workers
    // stay busy to the last one; `next` is called on the packing threads,
    // one call at a time. `done` gets each member's result, in the order
    // handed out, on this thread. Nothing may be queued when it is called.
    // A member name that is not allowed fails the archive.
    void PackStream(const std::function<bool(PackItem&)>& next,
                    const std::function<void(const PackItem&, PackResult&)>& done);

    // Packs what is still queued, carries over the old members, writes the
    // central directory and renames the archive into place.
    void Commit();

    const std::string& ArchivePath() const { return path_; }

  private:
    // A member written by this writer: a compact record, its name in
    // the arena (a central directory entry is made from it at the end).
    struct Written {
        EntryFields fields;
        std::string_view name;
        bool replaced = false;
    };
    struct BigState;

    void Queue(PackItem item);
    void CheckUsable() const;
    void Fail();
    [[noreturn]] void ThrowWriteError(const std::exception& e);
    void Report(ZipProgress::Kind kind, const std::string& name, int percent = 0);
    bool Cancelled() const { return options_.cancel && options_.cancel(); }
    std::vector<PackResult> PackQueued();
    void RunPipeline(std::function<bool(PackItem&)> feed,
                     const std::function<void(std::size_t, const PackItem&, PackResult&)>& done);
    void WriteWhole(const PackItem& item, Job& job, PackResult& result);
    void WriteChunk(const PackItem& item, Job& job, BigState& state, PackResult& result);
    void FinishBig(const PackItem& item, BigState& state, PackResult& result);
    void RestoreStored(const PackItem& item, BigState& state, PackResult& result);
    EntryHeader MakeHeader(const PackItem& item, std::int64_t mtime, std::uint32_t mode) const;
    void Record(const EntryHeader& header);
    using NameIndex = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
    NameIndex MarkReplaced();
    void CopyOldMembers(const NameIndex& written);
    void WriteCentralDirectory();

    std::string path_;
    std::string tempPath_;
    ZipWriterOptions options_;
    PackSettings settings_;
    unsigned threads_ = 1;
    // Kept across batches, so each batch does not map its buffers afresh.
    std::unique_ptr<BufferPool> pool_;
    std::size_t buffersBudget_ = 0;  // the memory budget less the compressors' share
    UniqueFd fd_;
    std::unique_ptr<ArchiveSink> sink_;
    std::unique_ptr<ZipReader> old_;
    mode_t oldMode_ = 0;
    bool hasOldMode_ = false;
    std::vector<PackItem> items_;
    std::size_t packedUpTo_ = 0;
    std::unordered_map<std::string, std::size_t> queuedByName_;  // index in items_, not yet packed
    std::vector<EntryHeader> kept_;  // members carried over from the old archive
    NameArena names_;
    std::deque<Written> written_;  // no doubling: grows by blocks
    enum class State { Open, Failed, Committed } state_ = State::Open;
};

// Removes the temporary files of archives named "*<extension>" in `folder`
// whose writing a crash cut off (they never got their final name). Only
// while no writer works there.
void RemoveUnfinishedArchives(const std::string& folder, const std::string& extension);

// Checks a member name for writing; throws InputError when it is not one.
void CheckMemberName(const std::string& member, bool directory);

}  // namespace pellmar::archive
