#pragma once
// The structure of one backup point: its catalogue, read straight from the
// point's own archive into memory (no temporary folder, so nothing a running
// backup uses is touched), its directory tree with decoded names, and the
// files of each directory. A LoadedPoint carries the path of the archive it
// was read from, so it can never describe another point than the one loaded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/catalogue_data.h"
#include "scan/dir_tree.h"

namespace pellmar {

namespace archive {
class ZipReader;
}

struct PointFile {
    int node = DirTree::kNone;  // the folder's node in the tree
    std::string name;           // the file-system name (decoded)
    std::uint32_t crc = 0;      // CRCNUM: the content the point lists
    // False for a file the point lists although the session's filters left
    // it out and no archive holds it: it cannot be restored from this point.
    bool held = true;
};

class LoadedPoint {
  public:
    // Throws Error naming the archive when it cannot be read or holds no
    // readable catalogue.
    static LoadedPoint FromArchive(const std::string& archivePath);
    static LoadedPoint FromReader(const archive::ZipReader& reader);
    static LoadedPoint FromCatalogue(std::string archivePath, const CatalogueData& catalogue);

    const std::string& ArchivePath() const { return archivePath_; }
    // The information text of the point (the tree's hint).
    std::string InfoText() const;

    const DirTree& Tree() const { return tree_; }
    // Every file the point lists whose folder is in the tree, in catalogue order.
    const std::vector<PointFile>& Files() const { return files_; }
    // Indexes into Files() of one folder's files, in catalogue order.
    const std::vector<std::size_t>& FilesOf(int node) const;
    // "a/b" below the source root; "" for the root.
    std::string RelativeFolder(int node) const { return tree_.RelativeFolder(node); }
    // "a/b/" (the file grid's folder column and the directory filter's
    // text for the files of a folder); "" for the root.
    std::string FolderText(int node) const;
    // "a/b/name", or "name" in the root.
    std::string RelativePath(const PointFile& file) const;
    // The file of a relative path, or nullptr.
    const PointFile* FindFile(std::string_view relativePath) const;
    // File rows whose folder key the directory table does not hold.
    std::size_t OrphanRows() const { return orphans_; }

  private:
    static CatalogueData ReadPointCatalogue(const archive::ZipReader& reader);

    std::string archivePath_;
    DirTree tree_;
    std::vector<PointFile> files_;
    std::vector<std::vector<std::size_t>> byNode_;
    std::size_t orphans_ = 0;
};

// SetPointInfo: "Mentés információ: " CR LF, then "Év: ", "Hónap: ", "Nap: "
// lines when the name yields a year, and "Időpont: " when it yields a time.
std::string PointInfoText(std::string_view archiveName);

// LoadedPointArchive: the archive an information text names, below the
// session folder ("<session folder>/Data/YYYYMMDD_hhmm.prt"); empty when the
// text has four lines or fewer.
std::string LoadedPointArchive(std::string_view infoText, const std::string& sessionFolder);

}  // namespace pellmar
