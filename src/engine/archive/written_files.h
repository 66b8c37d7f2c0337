#pragma once
// The files one restore has written, known by device and inode, so that a
// target which a file system takes for one of them under another name
// ("Docs/x" and "docs/x" on a FAT or exFAT disk) is never silently
// replaced: the later file is reported instead, and the first one stays.
//
// Shared by the threads and the batches of one restore. An open-addressing
// table of inode numbers per device, at most half full: a million files
// take 16 to 32 MB.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace pellmar::archive {

class WrittenFiles {
  public:
    void Add(dev_t device, ino_t inode);
    bool Holds(dev_t device, ino_t inode) const;

    // Held while a target that already exists is checked and replaced, so
    // two names of one file never both pass the check.
    std::mutex& ReplaceMutex() { return replaceMutex_; }

  private:
    struct Device {
        dev_t id = 0;
        std::vector<std::uint64_t> table;  // 0: empty (no file has inode 0)
        std::size_t count = 0;
    };

    mutable std::mutex mutex_;
    std::mutex replaceMutex_;
    std::vector<Device> devices_;
};

}  // namespace pellmar::archive
