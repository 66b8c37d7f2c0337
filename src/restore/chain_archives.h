#pragma once
// The archives of a point's chain, each opened at most once: the central
// directory of an archive is read the first time a restore asks for it and
// kept while the chain object lives, so every lookup after that is a hash
// lookup and extraction can use the same readers from several threads.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/zip_reader.h"

namespace pellmar {

class ChainArchives {
  public:
    // The chain of the point archive (ArchiveChain): oldest first, ending
    // with the point; empty when the archive is not in its Data folder.
    explicit ChainArchives(const std::string& pointArchive);

    std::size_t Size() const { return names_.size(); }
    bool Empty() const { return names_.empty(); }
    const std::vector<std::string>& Names() const { return names_; }
    std::string PathAt(std::size_t i) const;
    const std::string& PointArchive() const { return point_; }

    // The reader of archive i, opened on first use; nullptr when it cannot
    // be read (ErrorAt tells why; the attempt is not repeated).
    const archive::ZipReader* Reader(std::size_t i);
    const std::string& ErrorAt(std::size_t i) const { return slots_[i].error; }
    // Closes a reader nothing refers to any more (long chains keep few
    // files open). A later Reader(i) opens it again.
    void Release(std::size_t i);

    // How many times a central directory was read (each archive once).
    std::size_t OpenCount() const { return opens_; }

  private:
    struct Slot {
        std::unique_ptr<archive::ZipReader> reader;
        bool tried = false;
        std::string error;
    };
    std::string folder_;
    std::string point_;
    std::vector<std::string> names_;
    std::vector<Slot> slots_;
    std::size_t opens_ = 0;
};

}  // namespace pellmar
