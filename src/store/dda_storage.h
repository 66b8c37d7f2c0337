#pragma once
// Where a table's bytes live: a file on disk (with its lock) or a block of
// memory (tests, fuzzing, a table read from an archive member). Operations
// return errno values instead of throwing, so the table engine can word the
// failure with the table's name.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pellmar {

class DdaStorage {
  public:
    virtual ~DdaStorage() = default;
    // The name used in messages (the file path).
    virtual const std::string& Name() const = 0;
    // Reads up to `size` bytes at `offset`; the count read (short at the
    // end), or -errno.
    virtual long long ReadAt(uint64_t offset, void* buffer, std::size_t size) = 0;
    // Writes all bytes at `offset`; 0 or -errno.
    virtual int WriteAt(uint64_t offset, const void* buffer, std::size_t size) = 0;
    // Current length in bytes, or -errno.
    virtual long long Size() = 0;
    // Makes written bytes durable; 0 or -errno.
    virtual int Sync() = 0;
    // Takes the right to write: no other open of the table may hold it
    // meanwhile. 0 or -errno (EWOULDBLOCK when another open holds the table).
    virtual int LockForWriting() = 0;
};

// A table file. Shared opens hold a shared lock (flock), so they may read
// together; writing needs the exclusive lock, so two opens never write one
// table at once. An exclusive open holds the exclusive lock from the start.
class FileStorage final : public DdaStorage {
  public:
    enum class Mode { kOpenExisting, kCreate };
    // Opens the file; nullptr with *error set to an errno value (EWOULDBLOCK
    // when the lock cannot be had, EISDIR/EINVAL for a non-regular file).
    // kCreate opens or creates it read/write with the exclusive lock and
    // empties it.
    static std::unique_ptr<FileStorage> Open(const std::string& path, Mode mode, bool readOnly,
                                             bool exclusive, int* error);
    ~FileStorage() override;
    FileStorage(const FileStorage&) = delete;
    FileStorage& operator=(const FileStorage&) = delete;

    const std::string& Name() const override { return path_; }
    long long ReadAt(uint64_t offset, void* buffer, std::size_t size) override;
    int WriteAt(uint64_t offset, const void* buffer, std::size_t size) override;
    long long Size() override;
    int Sync() override;
    int LockForWriting() override;

  private:
    FileStorage(int fd, std::string path, bool exclusiveLock)
        : fd_(fd), path_(std::move(path)), exclusiveLock_(exclusiveLock) {}
    int fd_;
    std::string path_;
    bool exclusiveLock_;
};

// A table held in memory.
class MemoryStorage final : public DdaStorage {
  public:
    explicit MemoryStorage(std::vector<uint8_t> bytes, std::string name = "(memory)")
        : bytes_(std::move(bytes)), name_(std::move(name)) {}
    const std::string& Name() const override { return name_; }
    long long ReadAt(uint64_t offset, void* buffer, std::size_t size) override;
    int WriteAt(uint64_t offset, const void* buffer, std::size_t size) override;
    long long Size() override { return static_cast<long long>(bytes_.size()); }
    int Sync() override { return 0; }
    int LockForWriting() override { return 0; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    std::string name_;
};

// A table read once from its start to its end out of a stream (a table
// inside an archive member), so only the reader's block is in memory, not
// the whole table. Reads must not go back before what was already read
// (-ESPIPE); a gap is read and dropped; once the stream has ended every
// read gets nothing. Writing is refused (-EROFS).
class ForwardStorage final : public DdaStorage {
  public:
    // pull(into, size): up to size bytes, 0 at the end of the stream.
    using Pull = std::function<std::size_t(uint8_t* into, std::size_t size)>;
    ForwardStorage(Pull pull, uint64_t size, std::string name)
        : pull_(std::move(pull)), size_(size), name_(std::move(name)) {}
    const std::string& Name() const override { return name_; }
    long long ReadAt(uint64_t offset, void* buffer, std::size_t size) override;
    int WriteAt(uint64_t, const void*, std::size_t) override;
    long long Size() override { return static_cast<long long>(size_); }
    int Sync() override { return 0; }
    int LockForWriting() override;

  private:
    Pull pull_;
    uint64_t size_;
    std::string name_;
    uint64_t position_ = 0;  // bytes taken from the stream so far
    bool ended_ = false;
};

}  // namespace pellmar
