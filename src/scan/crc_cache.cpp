/*
 * Keeps CRC-32s of files between runs, keyed by a hash of the path and used only while the file's
 * stamp is unchanged. Load fills the map from this session's cache file or, when that is absent,
 * from the earlier session's. During a scan, Lookup and Remember read and update the map and mark
 * the entries met. Save then writes only those entries, so files not seen this run drop out, and
 * it removes the earlier file.
 */
#include "scan/crc_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/errors.h"
#include "common/files.h"
#include "scan/crc32.h"

namespace pellmar {
namespace {

constexpr std::string_view kMagic = "PMCRCCA\n";
// Per entry: path hash, device, inode, size, mtime and ctime at 8 bytes each, then the CRC at 4,
// making 52 bytes.
constexpr std::size_t kEntryBytes = 8 * 6 + 4;

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

class Reader {
  public:
    explicit Reader(std::string_view b) : b_(b) {}
    // Get itself does not check the length, so every Get in Parse follows Has or a size check.
    bool Has(std::size_t n) const { return b_.size() - pos_ >= n; }
    uint64_t Get(int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(b_[pos_ + i])) << (8 * i);
        pos_ += static_cast<std::size_t>(bytes);
        return v;
    }
    bool AtEnd() const { return pos_ == b_.size(); }

  private:
    std::string_view b_;
    std::size_t pos_ = 0;
};

}  // namespace

CrcCache::CrcCache(std::string folder, std::string name, std::string earlierName)
    : folder_(std::move(folder)), path_(JoinPath(folder_, name + ".crccache")) {
    // With the same name there is no earlier path, so Save never unlinks the file it has just
    // written.
    if (!earlierName.empty() && earlierName != name)
        earlierPath_ = JoinPath(folder_, earlierName + ".crccache");
}

std::string CrcCache::SessionCacheName(std::string_view number, std::string_view sourceDir) {
    return EarlierSessionCacheName(number) + "-" + FolderTag(sourceDir);
}

std::string CrcCache::EarlierSessionCacheName(std::string_view number) {
    return "sess" + std::string(number);
}

int64_t CrcCache::NowNs() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Nanoseconds since the epoch, the scale of the stamps' mtimeNs and ctimeNs that Remember
    // compares with.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

CrcCache::LoadStatus CrcCache::Load(std::string* why) {
    entries_.clear();
    struct stat st {};
    std::string from = path_;
    // Only a missing file leads to the earlier one; any other stat failure goes on to read path_
    // and ends as Damaged.
    if (::stat(from.c_str(), &st) != 0 && errno == ENOENT) {
        // An update keeps what the earlier file knew: no tree is read again
        // in full just because the file got a new name.
        if (earlierPath_.empty() || (::stat(earlierPath_.c_str(), &st) != 0 && errno == ENOENT))
            return LoadStatus::Missing;
        from = earlierPath_;
    }
    std::string reason;
    try {
        if (Parse(ReadWholeFile(from), reason))
            return LoadStatus::Loaded;
    } catch (const Error& e) {
        reason = e.what();
    }
    // A damaged file leaves the cache empty, so every file is read again.
    entries_.clear();
    if (why)
        *why = reason;
    return LoadStatus::Damaged;
}

std::optional<uint32_t> CrcCache::Lookup(const std::string& path, const FileStamp& stamp) {
    auto it = entries_.find(PathHash(path));
    if (it == entries_.end() || !(it->second.stamp == stamp))
        return std::nullopt;
    // Marking the entry kept is what makes Serialize write it again.
    it->second.kept = true;
    return it->second.crc;
}

void CrcCache::Remember(const std::string& path, const FileStamp& stamp, uint32_t crc,
                        int64_t readStartNs) {
    const int64_t settled = readStartNs - racyWindowNs_;
    // A file changed at or after readStartNs minus the racy window may change again without its
    // stamp moving, so its CRC is not stored and any older entry for the path is dropped.
    if (stamp.mtimeNs >= settled || stamp.ctimeNs >= settled) {
        entries_.erase(PathHash(path));
        return;
    }
    entries_[PathHash(path)] = Entry{stamp, crc, true};
}

std::string CrcCache::Serialize() const {
    std::string out(kMagic);
    PutU32(out, kFormatVersion);
    uint32_t count = 0;
    for (const auto& [p, e] : entries_)
        if (e.kept)
            ++count;
    PutU32(out, count);
    out.reserve(out.size() + std::size_t{count} * kEntryBytes + 4);
    for (const auto& [key, e] : entries_) {
        if (!e.kept)
            continue;
        PutU64(out, key);
        PutU64(out, e.stamp.dev);
        PutU64(out, e.stamp.ino);
        PutU64(out, e.stamp.size);
        PutU64(out, static_cast<uint64_t>(e.stamp.mtimeNs));
        PutU64(out, static_cast<uint64_t>(e.stamp.ctimeNs));
        PutU32(out, e.crc);
    }
    // The trailer is the CRC-32 of everything before it, magic included.
    PutU32(out, Crc32(0, out.data(), out.size()));
    return out;
}

bool CrcCache::Parse(std::string_view bytes, std::string& why) {
    entries_.clear();
    // The 12 bytes are the version and count words and the 4-byte trailer.
    if (bytes.size() < kMagic.size() + 12 || bytes.substr(0, kMagic.size()) != kMagic) {
        why = "not a CRC cache file";
        return false;
    }
    const std::string_view body = bytes.substr(0, bytes.size() - 4);
    Reader trailer(bytes.substr(bytes.size() - 4));
    if (static_cast<uint32_t>(trailer.Get(4)) != Crc32(0, body.data(), body.size())) {
        why = "checksum mismatch";
        return false;
    }
    Reader r(body.substr(kMagic.size()));
    const uint32_t version = static_cast<uint32_t>(r.Get(4));
    if (version != kFormatVersion) {
        why = "unknown format version " + std::to_string(version);
        return false;
    }
    const uint32_t count = static_cast<uint32_t>(r.Get(4));
    // The count is only trusted as far as the bytes go.
    entries_.reserve(std::min<std::size_t>(count, body.size() / kEntryBytes));
    for (uint32_t i = 0; i < count; ++i) {
        // A count larger than the entries present ends the loop here and fails below.
        if (!r.Has(kEntryBytes))
            break;
        const uint64_t key = r.Get(8);
        Entry e;
        e.stamp.dev = r.Get(8);
        e.stamp.ino = r.Get(8);
        e.stamp.size = r.Get(8);
        e.stamp.mtimeNs = static_cast<int64_t>(r.Get(8));
        e.stamp.ctimeNs = static_cast<int64_t>(r.Get(8));
        e.crc = static_cast<uint32_t>(r.Get(4));
        entries_[key] = e;
        // Success needs the last counted entry to end exactly at the trailer: count 2 followed by
        // three entries' bytes fails.
        if (i + 1 == count && r.AtEnd())
            return true;
    }
    // A count of 0 is valid only when nothing follows it.
    if (count == 0 && r.AtEnd())
        return true;
    entries_.clear();
    why = "entries do not match their count";
    return false;
}

void CrcCache::Save() {
    ForceDirectories(folder_);
    WriteFileAtomic(path_, Serialize());
    // Removed only after the new file is written; a failed unlink is ignored.
    if (!earlierPath_.empty())
        ::unlink(earlierPath_.c_str());  // what it held is in the new file now
}

}  // namespace pellmar
