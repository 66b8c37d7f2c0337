#pragma once
// Where the zip writer's bytes go. The file sink appends through a buffer
// and starts write-back early so the final sync has little left to do, and
// lets the written pages leave the cache once they are on the disk; a
// failing sink lets tests inject a full disk at any byte.
// Failures throw std::system_error carrying the errno.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pellmar::archive {

class ArchiveSink {
  public:
    virtual ~ArchiveSink() = default;
    // Appends at the current position.
    virtual void Write(const void* data, std::size_t size) = 0;
    // Overwrites bytes already written (a header patched once its sizes are known).
    virtual void WriteAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
    // Cuts the output back to `size`; later writes append from there.
    virtual void Truncate(std::uint64_t size) = 0;
    // Appends `length` bytes of another file, read from `offset`.
    virtual void CopyFrom(int fd, std::uint64_t offset, std::uint64_t length) = 0;
    // Flushes and makes the bytes durable.
    virtual void Sync() = 0;
    virtual std::uint64_t Position() const = 0;
};

// The sink over an open file descriptor (not owned).
class FileSink : public ArchiveSink {
  public:
    explicit FileSink(int fd);
    void Write(const void* data, std::size_t size) override;
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override;
    void Truncate(std::uint64_t size) override;
    void CopyFrom(int fd, std::uint64_t offset, std::uint64_t length) override;
    void Sync() override;
    std::uint64_t Position() const override { return position_; }

  private:
    void Flush();
    void WriteOut(const void* data, std::size_t size);
    // Waits for a written range to reach the disk and lets its pages go.
    void DropBehind(std::uint64_t from, std::uint64_t to);

    int fd_;
    std::uint64_t position_ = 0;  // logical end, buffer included
    std::uint64_t flushed_ = 0;   // bytes handed to the kernel
    std::uint64_t writebackFrom_ = 0;
    std::uint64_t dropFrom_ = 0;  // start of the written-back range still cached
    bool dropBehind_ = true;
    std::vector<unsigned char> buffer_;
};

// Passes writes through until `limit` bytes were appended, then fails with
// ENOSPC, as a full disk would.
class FailingSink : public ArchiveSink {
  public:
    FailingSink(std::unique_ptr<ArchiveSink> inner, std::uint64_t limit)
        : inner_(std::move(inner)), limit_(limit) {}
    void Write(const void* data, std::size_t size) override;
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override;
    void Truncate(std::uint64_t size) override { inner_->Truncate(size); }
    void CopyFrom(int fd, std::uint64_t offset, std::uint64_t length) override;
    void Sync() override { inner_->Sync(); }
    std::uint64_t Position() const override { return inner_->Position(); }

  private:
    void Check(std::uint64_t size);
    std::unique_ptr<ArchiveSink> inner_;
    std::uint64_t limit_;
    std::uint64_t written_ = 0;
};

}  // namespace pellmar::archive
