#pragma once
// The difference lister: offers every file of a catalogue (first run) or the
// new and changed files of a new catalogue against the base (later runs).
// Linear in the number of rows: trees and hash maps are built once per pass.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/catalogue_data.h"
#include "scan/dir_tree.h"

namespace pellmar {

enum class TFDType {
    fdlCreatin = 0,
    fdlMakin = 1,
    fdlCopin = 2,
    fdlForceDir = 3,
    fdlDiffin = 4,
    fdlListin = 5
};

enum class TFDProgressType {
    fdlBeforeRun = 0,
    fdlBeforeBuildSrcTree = 1,
    fdlBeforeBuildDestTree = 2,
    fdlOnRun = 3,
    fdlOnFind = 4,
    fdlAfterRun = 5,
};

// One offered file: where it is read from and its member name below the run
// folder ("A/B/name", or "name" in the root); `row` indexes the file row of
// the catalogue that offered it.
struct FileOffer {
    std::string source;
    std::string member;
    std::size_t row = 0;
    // The CRC of the version the base holds of this path; -1 when the base
    // does not list it or lists it without a version (always -1 in CollectAll).
    long long previous = -1;
};

// (runtype, details, position, max, valuefrom, valueto)
using TFDProgressEvent = std::function<void(TFDType, TFDProgressType, std::uint32_t, std::uint32_t,
                                            const std::string&, const std::string&)>;

class TFileDiffLister {
  public:
    std::string OriginDir;  // the source folder the catalogue describes
    std::function<bool(const std::string&)>
        DirFilter;                    // the session's directory filter on relative texts
    DirTree::NameDecoder DecodeName;  // stored name -> file-system name
    TFDProgressEvent OnDiffListProgress;
    // Whether a source file still exists when it is offered (default: stat).
    std::function<bool(const std::string&)> SourceExists;
    // When set, told of every row whose folder the directory filter refuses,
    // with the base's CRC of its path as in FileOffer::previous: the run
    // settles what such a row lists.
    std::function<void(std::size_t row, long long previous)> OnDirFilteredOut;

    // BuildDirTree with the lister's events (runtype fdlMakin).
    DirTree BuildDirTree(const std::vector<CatalogueDir>& dirs) const;

    // Every file of the catalogue whose folder passes the directory filter and
    // that still exists in the source.
    void CollectAll(const CatalogueData& catalogue,
                    const std::function<void(const FileOffer&)>& offer) const;

    // The files of `fresh` that the base `old` lacks or holds with another CRC.
    void CompareCatalogues(const CatalogueData& old, const CatalogueData& fresh,
                           const std::function<void(const FileOffer&)>& offer) const;

  private:
    void Report(TFDType type, TFDProgressType detail, std::uint32_t position = 0,
                std::uint32_t max = 0, const std::string& from = {},
                const std::string& to = {}) const;
    bool Exists(const std::string& path) const;
    // Walks the file rows. `previous` gives the base's CRC of a row (with its
    // folder node), or is empty when there is no base; a row is offered when
    // the base holds no version of it or another one.
    void OfferRows(TFDType type, const CatalogueData& catalogue, const DirTree& tree,
                   const std::function<long long(std::size_t, int)>& previous,
                   const std::function<void(const FileOffer&)>& offer) const;
};

// The CRC of a file of the base catalogue: its folder found by relative path,
// then the file by stored name; -1 when the base has no such file or lists
// it without a version any archive holds. Of two
// rows of one folder and name, the first counts. The catalogue and tree
// must outlive the index, which keeps only row numbers (an open-addressing
// table, each candidate compared with its row): a few bytes a row instead
// of a copy of every name.
class OldCrcIndex {
  public:
    OldCrcIndex(const CatalogueData& old, const DirTree& oldTree);
    long long OldCrcOf(const std::string& relativeFolder, const std::string& storedName) const;

  private:
    std::size_t Start(std::int32_t dirNumber, std::string_view storedName) const;
    // The row of this folder and name, or npos.
    std::size_t Find(std::int32_t dirNumber, std::string_view storedName) const;

    const CatalogueData& old_;
    const DirTree& tree_;
    std::vector<std::int32_t> dirNumbers_;  // by row: its folder's number, -1 without one
    std::vector<std::uint32_t> slots_;      // row + 1; 0: free
    std::size_t mask_ = 0;
};

}  // namespace pellmar
