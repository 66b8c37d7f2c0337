#pragma once
// Reads zip archives: the central directory once at opening, members on
// demand through pread (one reader may serve several threads at once).
// Every damage (truncation, bad offsets, a bad central directory, bad
// compressed data, a CRC mismatch) throws CorruptError naming the archive;
// nothing is read outside the file.
//
// Looking members up: Find takes either the stored name bytes (what a Linux
// file name is; our own archives round-trip any name byte for byte) or the
// display name (UTF-8; names of Windows archives read as Windows-1250).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/archive/unix_file.h"

namespace pellmar::archive {

class StreamInflater;

struct ZipMember {
    std::string name;     // display name, UTF-8, "/" between folders
    std::string rawName;  // the name bytes as stored
    bool isDirectory = false;
    std::uint64_t size = 0;
    std::uint64_t packedSize = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::int64_t mtime = 0;  // Unix time
    // Permission bits; from the archive when made on Unix, else 0644 for
    // files and 0755 for folders (read-only members lose the write bits).
    std::uint32_t mode = 0644;
    bool madeOnUnix = false;
    // As stored, for carrying the member over into a rewritten archive.
    std::uint16_t madeBy = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t dosDateTime = 0;
    bool hasUnixTime = false;
    std::uint64_t localHeaderOffset = 0;
};

// The relative name to give the member on disk (pass it through
// SafeMemberPath before use): the stored bytes for archives made on Unix, so
// any Linux name comes back byte for byte; the display name otherwise
// (Windows archives: Windows-1250 read as such, "\" between folders).
inline const std::string& DiskName(const ZipMember& member) {
    return member.madeOnUnix ? member.rawName : member.name;
}

class ZipReader {
  public:
    // Throws Error when the file cannot be opened, CorruptError when it is
    // not a readable zip archive.
    explicit ZipReader(const std::string& path);
    // Reads an already open file; `path` names it in messages.
    ZipReader(UniqueFd fd, std::string path);

    const std::string& Path() const { return path_; }
    const std::vector<ZipMember>& Members() const { return members_; }
    // By stored name bytes or display name; nullptr when absent. The first
    // call builds a name index (thread-safe); when several members share
    // a name, the last one counts.
    const ZipMember* Find(std::string_view name) const;
    // The same answer by a scan from the end, without the index: for the
    // few members a caller looks up in an archive it otherwise walks (the
    // catalogue and the log come last).
    const ZipMember* FindFromEnd(std::string_view name) const;

    // Where the member's data starts (its local header checked).
    std::uint64_t DataOffset(const ZipMember& member) const;
    // Streams the member's content in pieces and checks its size and CRC at
    // the end (the consumer may have seen damaged bytes by then: callers
    // writing files keep them under a temporary name until this returns).
    void ReadContent(const ZipMember& member,
                     const std::function<void(const unsigned char*, std::size_t)>& consumer) const;
    std::string ReadMember(const ZipMember& member) const;
    // The same as bytes, in one allocation of the member's size (a
    // catalogue table of a million rows is hundreds of megabytes).
    std::vector<unsigned char> ReadMemberBytes(const ZipMember& member) const;
    // Inflates and checks the CRC without keeping the bytes.
    void VerifyMember(const ZipMember& member) const;

    int Fd() const { return fd_.Get(); }
    // Members up to this size are inflated in one piece, bigger ones stream
    // (tests and the fuzzer lower it to reach the streaming path).
    void SetWholeMemberLimit(std::uint64_t bytes) { wholeLimit_ = bytes; }
    std::uint64_t CentralDirectoryOffset() const { return centralOffset_; }

  private:
    friend class MemberStream;
    void ReadCentralDirectory();
    [[noreturn]] void Damaged(const std::string& detail) const;
    [[noreturn]] void MemberDamaged(const ZipMember& member, const std::string& detail) const;

    std::string path_;
    UniqueFd fd_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t centralOffset_ = 0;
    std::uint64_t wholeLimit_ = 16u << 20;
    std::vector<ZipMember> members_;
    mutable std::once_flag indexBuilt_;
    mutable std::unordered_map<std::string_view, std::size_t> index_;  // into members_
};

// One member's content pulled front to back in pieces of the caller's
// size, so a member of hundreds of megabytes (the file table of a million
// rows) is never held whole. The size and CRC are checked when the end is
// reached; Finish reads up to it. The reader must outlive the stream.
class MemberStream {
  public:
    // Throws Error for an encrypted member or an unknown method,
    // CorruptError for a damaged local header.
    MemberStream(const ZipReader& reader, const ZipMember& member);
    ~MemberStream();
    MemberStream(const MemberStream&) = delete;
    MemberStream& operator=(const MemberStream&) = delete;

    // Up to `size` bytes of content into `into`; 0 only at the end, after
    // the checks passed. Throws CorruptError when the member is damaged.
    std::size_t Read(unsigned char* into, std::size_t size);
    // Reads and checks what is left.
    void Finish();
    std::uint64_t Size() const { return member_.size; }

  private:
    std::size_t Inflate(unsigned char* into, std::size_t size);
    void CheckEnd();

    const ZipReader& reader_;
    const ZipMember& member_;
    std::uint64_t data_ = 0;      // where the member's data starts
    std::uint64_t taken_ = 0;     // packed bytes read from the archive
    std::uint64_t produced_ = 0;  // content bytes handed out
    std::uint32_t crc_ = 0;
    bool ended_ = false;
    std::vector<unsigned char> in_;  // packed bytes not yet inflated: [at_, have_)
    std::size_t at_ = 0, have_ = 0;
    std::unique_ptr<StreamInflater> inflater_;
};

}  // namespace pellmar::archive
