#pragma once
// CRCs of earlier runs, so that a later run need not read a file whose
// inode, size, modification time and change time are all unchanged. Kept
// outside the repository (the caller passes e.g. $XDG_CACHE_HOME/pellmar);
// losing or damaging the file only costs the time of reading again.
//
// File format (little-endian), version 2:
//   8 bytes  magic "PMCRCCA\n"
//   u32      format version (2)
//   u32      entry count
//   entries  u64 path key, u64 device, u64 inode, u64 size,
//            i64 mtime ns, i64 ctime ns, u32 CRC
//   u32      CRC-32 of every byte before it
// The path key is the 64-bit FNV-1a hash of the path bytes, not the path:
// a million paths would cost tens of megabytes in memory and on disk. Two
// paths sharing a key cannot mislead a lookup, which also needs the same
// device and inode (then it is the same file, reached by another link).
// A file that breaks any of this is ignored as a whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "scan/file_info.h"

namespace pellmar {

class CrcCache {
  public:
    static constexpr uint32_t kFormatVersion = 2;
    // A file changed less than this long before it was read might change
    // again within the same timestamp tick; its CRC is not kept.
    static constexpr int64_t kRacyWindowNs = 2'000'000'000;

    // folder: the cache folder; name: one cache per source tree (see
    // SessionCacheName). The file is folder/name.crccache. earlierName, when
    // given, names a file this one replaces: it is read while the file of
    // `name` is missing, and removed once that file is written.
    CrcCache(std::string folder, std::string name, std::string earlierName = {});

    // The cache of a session's source tree. Session numbers repeat across
    // application folders (--home), so the source folder is part of the
    // name: two sessions "0001" over different trees would otherwise drop
    // each other's entries at every run, and every run would read every
    // file again.
    static std::string SessionCacheName(std::string_view number, std::string_view sourceDir);
    // The name builds before this one used: the session number alone.
    static std::string EarlierSessionCacheName(std::string_view number);

    const std::string& Path() const { return path_; }

    enum class LoadStatus { Missing, Loaded, Damaged };
    // Reads the file; a missing or damaged one leaves the cache empty (why
    // gets the reason, for the log). Never throws for the file's content.
    LoadStatus Load(std::string* why = nullptr);

    // The CRC recorded for the path when its stamp is unchanged; the entry
    // is then kept for the next run.
    std::optional<uint32_t> Lookup(const std::string& path, const FileStamp& stamp);

    // Records the CRC read from the file with this stamp (taken before the
    // reading began at readStartNs, wall clock). Skipped when the file had
    // changed within the racy window before the reading.
    void Remember(const std::string& path, const FileStamp& stamp, uint32_t crc,
                  int64_t readStartNs);

    // Writes the entries looked up or remembered since Load (files no
    // longer seen drop out), atomically, and removes the earlier file.
    // Throws Error naming the file.
    void Save();

    std::size_t Size() const { return entries_.size(); }

    // The racy window (tests shorten it; files they create are always new).
    void SetRacyWindowNs(int64_t ns) { racyWindowNs_ = ns; }

    // The bytes of the file for the kept entries, and their reading back.
    std::string Serialize() const;
    bool Parse(std::string_view bytes, std::string& why);

    // The wall clock in nanoseconds (for readStartNs).
    static int64_t NowNs();

  private:
    struct Entry {
        FileStamp stamp;
        uint32_t crc = 0;
        bool kept = false;
    };
    std::string folder_;
    std::string path_;
    std::string earlierPath_;                      // empty when there is none
    std::unordered_map<uint64_t, Entry> entries_;  // by path key
    int64_t racyWindowNs_ = kRacyWindowNs;
};

}  // namespace pellmar
