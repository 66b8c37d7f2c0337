/*
 * Turns catalogue file rows into offers of source files: CollectAll offers every row whose folder
 * passes DirFilter, and CompareCatalogues offers only the rows the base lacks or holds with
 * another CRC. Each pass builds a DirTree over the catalogue's folders and walks the rows in
 * OfferRows. A row's source path joins OriginDir, its relative folder and its decoded name, and
 * the file is offered only if it still exists. OldCrcIndex finds a fresh row's base CRC by
 * relative folder and stored name. After-run events come from guard destructors, so they are sent
 * after an exception too.
 */
#include "scan/difference_lister.h"

#include <sys/stat.h>

#include "common/errors.h"
#include "common/text.h"

namespace pellmar {

void TFileDiffLister::Report(TFDType type, TFDProgressType detail, std::uint32_t position,
                             std::uint32_t max, const std::string& from,
                             const std::string& to) const {
    if (OnDiffListProgress)
        OnDiffListProgress(type, detail, position, max, from, to);
}

bool TFileDiffLister::Exists(const std::string& path) const {
    // A set SourceExists replaces this check; the default stat follows links, so a link to a
    // regular file counts as existing.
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

namespace {

// A failure while a row is handed over ends the pass as a stop.
template <typename Call>
void HandOver(Call&& call) {
    // SilentStop passes through unchanged; anything else the handler throws becomes a SilentStop.
    try {
        call();
    } catch (const SilentStop&) {
        throw;
    } catch (...) {
        throw SilentStop();
    }
}

}  // namespace

void TFileDiffLister::OfferRows(TFDType type, const CatalogueData& catalogue, const DirTree& tree,
                                const std::function<long long(std::size_t, int)>& previous,
                                const std::function<void(const FileOffer&)>& offer) const {
    // Trailing slashes are cut so each join gets one slash: OriginDir "/src/", folder "A" and name
    // "x" give member "A/x" and source "/src/A/x".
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
        // Rows of a refused folder are never offered; only OnDirFilteredOut hears of them.
        if (!passes) {
            if (OnDirFilteredOut) {
                const long long old = previous ? previous(i, node) : -1;
                HandOver([&] { OnDirFilteredOut(i, old); });
            }
        } else if (const long long old = previous ? previous(i, node) : -1;
                   old == -1 || static_cast<std::uint32_t>(old) != row.crc) {
            // Reached when the base holds no version (-1) or one whose CRC differs, compared in
            // its low 32 bits. Without a base, every row that passes the filter gets here.
            std::string name = DecodeName ? DecodeName(row.storedName) : row.storedName;
            std::string member = folder.empty() ? name : folder + "/" + name;
            std::string source = origin + "/" + member;
            // A file that has gone from the source is skipped, with no fdlOnFind.
            if (Exists(source)) {
                FileOffer o{source, member, i, old};
                Report(type, TFDProgressType::fdlOnFind, 0, 0, o.source, o.member);
                HandOver([&] { offer(o); });
            }
        }
        // Sent for each row reached, offered or not; an early return above ends the pass without
        // the remaining events.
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
    OfferRows(TFDType::fdlCopin, catalogue, tree, nullptr, offer);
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
            // The fresh row's folder is matched in the base by relative path, so folder numbers
            // need not agree between the two catalogues.
            return index.OldCrcOf(freshTree.RelativeFolder(node), fresh.files[row].storedName);
        },
        offer);
}

OldCrcIndex::OldCrcIndex(const CatalogueData& old, const DirTree& oldTree)
    : old_(old), tree_(oldTree) {
    // Capacity is the smallest power of two, at least 16, that is not below twice the row count.
    // For example, 20 rows give 64 slots (16, then 32, then 64 against 40). The table therefore
    // stays at most half full, probing always meets a free slot, and mask_ picks the low bits.
    std::size_t capacity = 16;
    while (capacity < old.files.size() * 2)
        capacity *= 2;
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    dirNumbers_.resize(old.files.size(), -1);
    const std::string* lastKey = nullptr;
    std::int32_t number = -1;
    for (std::size_t row = 0; row < old.files.size(); ++row) {
        const CatalogueFile& f = old.files[row];
        if (!lastKey || *lastKey != f.key) {
            number = oldTree.DirNumberOfKey(f.key);
            lastKey = &f.key;
        }
        // Rows without a folder are left out, as is a later row whose folder and name are already
        // in the table, so the first row wins.
        if (number == -1 || Find(number, f.storedName) != std::string::npos)
            continue;
        dirNumbers_[row] = number;
        std::size_t s = Start(number, f.storedName);
        while (slots_[s] != 0)
            s = (s + 1) & mask_;
        // Stored as row + 1 so that 0 still marks a free slot.
        slots_[s] = static_cast<std::uint32_t>(row + 1);
    }
}

std::size_t OldCrcIndex::Start(std::int32_t dirNumber, std::string_view storedName) const {
    const std::size_t h = std::hash<std::string_view>()(storedName);
    // The folder number, scaled by a fixed multiplier, is XORed into the name's hash, so one name
    // in many folders spreads over the table.
    return (h ^ (static_cast<std::size_t>(dirNumber) * 0x9E3779B97F4A7C15ull)) & mask_;
}

std::size_t OldCrcIndex::Find(std::int32_t dirNumber, std::string_view storedName) const {
    // Probing ends at the first free slot. Slots hold no key, so each candidate row is checked for
    // both its folder number and its stored name.
    for (std::size_t s = Start(dirNumber, storedName); slots_[s] != 0; s = (s + 1) & mask_) {
        const std::size_t row = slots_[s] - 1;
        if (dirNumbers_[row] == dirNumber && old_.files[row].storedName == storedName)
            return row;
    }
    return std::string::npos;
}

long long OldCrcIndex::OldCrcOf(const std::string& relativeFolder,
                                const std::string& storedName) const {
    int node = tree_.FindNodeByPath(relativeFolder);
    // A folder the base lacks, a name it lacks in that folder, or a row listed without a held
    // version all give -1, so the file counts as new.
    if (node == DirTree::kNone)
        return -1;
    const std::size_t row = Find(tree_.At(node).number, storedName);
    if (row == std::string::npos || !old_.files[row].held)
        return -1;
    return static_cast<long long>(old_.files[row].crc);
}

}  // namespace pellmar
