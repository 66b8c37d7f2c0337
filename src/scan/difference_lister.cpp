#include "scan/difference_lister.h"

#include <sys/stat.h>

#include "common/errors.h"
#include "common/text.h"

namespace pellmar {

namespace {
std::string CrcKey(std::int32_t dirNumber, const std::string& storedName) {
    std::string k = std::to_string(dirNumber);
    k += '/';
    k += storedName;
    return k;
}
}  // namespace

void TFileDiffLister::Report(TFDType type, TFDProgressType detail, std::uint32_t position,
                             std::uint32_t max, const std::string& from,
                             const std::string& to) const {
    if (OnDiffListProgress)
        OnDiffListProgress(type, detail, position, max, from, to);
}

bool TFileDiffLister::Exists(const std::string& path) const {
    if (SourceExists)
        return SourceExists(path);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

DirTree TFileDiffLister::BuildDirTree(const std::vector<CatalogueDir>& dirs) const {
    Report(TFDType::fdlMakin, TFDProgressType::fdlBeforeRun);
    struct AfterRun {
        const TFileDiffLister* self;
        ~AfterRun() { self->Report(TFDType::fdlMakin, TFDProgressType::fdlAfterRun); }
    } after{this};
    return DirTree::Build(dirs, DecodeName, [this](std::uint32_t pos, std::uint32_t max) {
        Report(TFDType::fdlMakin, TFDProgressType::fdlOnRun, pos, max);
    });
}

void TFileDiffLister::OfferRows(TFDType type, const CatalogueData& catalogue, const DirTree& tree,
                                const std::function<bool(std::size_t, int)>& decide,
                                const std::function<void(const FileOffer&)>& offer) const {
    const std::string origin = StripTrailing(OriginDir, "/");
    const auto total = static_cast<std::uint32_t>(catalogue.files.size());
    const std::string* previousKey = nullptr;
    int node = DirTree::kNone;
    bool passes = false;
    std::string folder;
    for (std::size_t i = 0; i < catalogue.files.size(); ++i) {
        const CatalogueFile& row = catalogue.files[i];
        if (!previousKey || row.key != *previousKey) {
            // File rows of one folder are consecutive: look the folder up only
            // when the key changes.
            std::int32_t number = tree.DirNumberOfKey(row.key);
            if (number == -1)
                return;  // a row without a folder ends the pass
            node = tree.NodeOfNumber(number);
            if (node == DirTree::kNone)
                return;
            previousKey = &row.key;
            folder = tree.RelativeFolder(node);
            passes = !DirFilter || DirFilter(tree.RelativeText(node));
        }
        if (passes && decide(i, node)) {
            std::string name = DecodeName ? DecodeName(row.storedName) : row.storedName;
            std::string member = folder.empty() ? name : folder + "/" + name;
            std::string source = origin + "/" + member;
            if (Exists(source)) {
                FileOffer o{source, member, i};
                Report(type, TFDProgressType::fdlOnFind, 0, 0, o.source, o.member);
                try {
                    offer(o);
                } catch (const SilentStop&) {
                    throw;
                } catch (...) {
                    // A failure while a file is offered ends the pass as a stop.
                    throw SilentStop();
                }
            }
        }
        Report(type, TFDProgressType::fdlOnRun, static_cast<std::uint32_t>(i), total);
    }
}

void TFileDiffLister::CollectAll(const CatalogueData& catalogue,
                                 const std::function<void(const FileOffer&)>& offer) const {
    if (IsBlank(OriginDir))
        return;
    struct AfterRun {
        const TFileDiffLister* self;
        ~AfterRun() { self->Report(TFDType::fdlCopin, TFDProgressType::fdlAfterRun); }
    } after{this};
    Report(TFDType::fdlCopin, TFDProgressType::fdlBeforeBuildSrcTree);
    DirTree tree = BuildDirTree(catalogue.dirs);
    Report(TFDType::fdlCopin, TFDProgressType::fdlBeforeRun);
    OfferRows(
        TFDType::fdlCopin, catalogue, tree, [](std::size_t, int) { return true; }, offer);
}

void TFileDiffLister::CompareCatalogues(const CatalogueData& old, const CatalogueData& fresh,
                                        const std::function<void(const FileOffer&)>& offer) const {
    if (IsBlank(OriginDir))
        return;
    Report(TFDType::fdlDiffin, TFDProgressType::fdlBeforeRun);
    struct AfterRun {
        const TFileDiffLister* self;
        ~AfterRun() { self->Report(TFDType::fdlDiffin, TFDProgressType::fdlAfterRun); }
    } after{this};
    Report(TFDType::fdlDiffin, TFDProgressType::fdlBeforeBuildDestTree);
    DirTree freshTree = BuildDirTree(fresh.dirs);
    Report(TFDType::fdlDiffin, TFDProgressType::fdlBeforeBuildSrcTree);
    DirTree oldTree = BuildDirTree(old.dirs);
    OldCrcIndex index(old, oldTree);
    Report(TFDType::fdlDiffin, TFDProgressType::fdlBeforeRun);
    OfferRows(
        TFDType::fdlDiffin, fresh, freshTree,
        [&](std::size_t row, int node) {
            long long previous =
                index.OldCrcOf(freshTree.RelativeFolder(node), fresh.files[row].storedName);
            return previous == -1 || static_cast<std::uint32_t>(previous) != fresh.files[row].crc;
        },
        offer);
}

OldCrcIndex::OldCrcIndex(const CatalogueData& old, const DirTree& oldTree) : tree_(oldTree) {
    crcs_.reserve(old.files.size());
    for (const auto& f : old.files) {
        std::int32_t number = oldTree.DirNumberOfKey(f.key);
        if (number != -1)
            crcs_.emplace(CrcKey(number, f.storedName), f.crc);
    }
}

long long OldCrcIndex::OldCrcOf(const std::string& relativeFolder,
                                const std::string& storedName) const {
    int node = tree_.FindNodeByPath(relativeFolder);
    if (node == DirTree::kNone)
        return -1;
    auto it = crcs_.find(CrcKey(tree_.At(node).number, storedName));
    return it == crcs_.end() ? -1 : static_cast<long long>(it->second);
}

}  // namespace pellmar
