/*
 * Tests TFileDiffLister, which turns catalogues of folder rows and file rows into offers. Each
 * offer is a source path under OriginDir plus a member name. CollectAll offers every file, and
 * CompareCatalogues offers only files that are new or changed against a base catalogue. The Lister
 * fixture routes both calls through lambdas that record each offer as a (source, member) pair,
 * answers SourceExists from a set of paths marked missing, and logs every progress event.
 * Catalogues are built from folder rows (number, key, stored name) and file rows (number, folder
 * key, stored name, CRC). The last two tests cover OldCrcIndex and DirTree on their own.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/errors.h"
#include "scan/difference_lister.h"

namespace pellmar {
namespace {

using Offers = std::vector<std::pair<std::string, std::string>>;

// Moves both vectors into the result, so callers can pass braced lists directly.
CatalogueData Catalogue(std::vector<CatalogueDir> dirs, std::vector<CatalogueFile> files) {
    return CatalogueData{std::move(dirs), std::move(files)};
}

// Base: /src/a.txt (CRC 1), /src/Sub/b.txt (CRC 2).
CatalogueData Base() {
    // Folder key "00" is the root and "01" its sub-folder, so b.txt, whose row carries key "01",
    // lies at Sub/b.txt.
    return Catalogue({{1, "00", "root"}, {2, "01", "Sub"}},
                     {{1, "00", "a.txt", 1}, {2, "01", "b.txt", 2}});
}

// New: a.txt (1), Sub/b.txt (3), Sub/c.txt (4).
CatalogueData Fresh(const std::string& subName = "Sub", const std::string& bName = "b.txt") {
    // The parameters rename the sub-folder or b.txt so tests can vary letter case. Against Base(),
    // b.txt changed its CRC from 2 to 3 and c.txt has no base row, while a.txt keeps CRC 1.
    return Catalogue({{1, "00", "root"}, {2, "01", subName}},
                     {{1, "00", "a.txt", 1}, {2, "01", bName, 3}, {3, "01", "c.txt", 4}});
}

// One lister with OriginDir "/src/", which prefixes every offered source path; a path put in
// missing makes SourceExists answer false for it.
struct Lister {
    TFileDiffLister lister;
    std::set<std::string> missing;
    std::vector<std::pair<TFDType, TFDProgressType>> events;
    Lister() {
        lister.OriginDir = "/src/";
        lister.SourceExists = [this](const std::string& p) { return !missing.count(p); };
        // Only the event type and progress step are kept; the counters and texts are ignored.
        lister.OnDiffListProgress = [this](TFDType t, TFDProgressType d, std::uint32_t,
                                           std::uint32_t, const std::string&,
                                           const std::string&) { events.emplace_back(t, d); };
    }
    // Reduces each FileOffer to its source and member, in the order the lister gives them.
    Offers Compare(const CatalogueData& old, const CatalogueData& fresh) {
        Offers out;
        lister.CompareCatalogues(old, fresh,
                                 [&](const FileOffer& o) { out.emplace_back(o.source, o.member); });
        return out;
    }
    Offers Collect(const CatalogueData& c) {
        Offers out;
        lister.CollectAll(c, [&](const FileOffer& o) { out.emplace_back(o.source, o.member); });
        return out;
    }
};

// a.txt has CRC 1 in both catalogues and is skipped; b.txt changed from 2 to 3 and c.txt is new.
TEST(DifferenceLister, CompareOffersNewAndChangedFilesOnly) {
    Lister l;
    EXPECT_EQ(l.Compare(Base(), Fresh()),
              (Offers{{"/src/Sub/b.txt", "Sub/b.txt"}, {"/src/Sub/c.txt", "Sub/c.txt"}}));
}

// CollectAll ignores CRCs: all three files are offered in row order, each member being its source
// path without OriginDir.
TEST(DifferenceLister, CollectAllOffersEveryFileWithItsMemberName) {
    Lister l;
    EXPECT_EQ(l.Collect(Fresh()), (Offers{{"/src/a.txt", "a.txt"},
                                          {"/src/Sub/b.txt", "Sub/b.txt"},
                                          {"/src/Sub/c.txt", "Sub/c.txt"}}));
}

TEST(DifferenceLister, NamesCompareByteForByte) {
    Lister l;
    // A folder renamed in letter case is another folder on Linux: all its files are new.
    EXPECT_EQ(l.Compare(Base(), Fresh("SUB")).size(), 2u);
    EXPECT_EQ(l.Compare(Base(), Fresh("SUB"))[0].second, "SUB/b.txt");
    // A file renamed in letter case is offered as new even with the same CRC.
    CatalogueData fresh = Base();
    // Index 1 is Sub/b.txt; its CRC stays 2, so only the name differs from the base.
    fresh.files[1].storedName = "B.txt";
    EXPECT_EQ(l.Compare(Base(), fresh), (Offers{{"/src/Sub/B.txt", "Sub/B.txt"}}));
}

TEST(DifferenceLister, DirectoryFilterAndVanishedFilesAreNotOffered) {
    Lister l;
    std::vector<std::string> tested;
    // The filter receives each folder's relative text: an empty string for the root and "Sub///"
    // for Sub. Answering false for Sub drops both of its files.
    l.lister.DirFilter = [&](const std::string& rel) {
        tested.push_back(rel);
        return rel != "Sub///";
    };
    EXPECT_EQ(l.Collect(Fresh()), (Offers{{"/src/a.txt", "a.txt"}}));
    EXPECT_EQ(tested, (std::vector<std::string>{"", "Sub///"}));  // once per folder, not per file
    // With the filter cleared, c.txt is left out only because SourceExists reports it missing,
    // while the changed b.txt is still offered.
    l.lister.DirFilter = nullptr;
    l.missing.insert("/src/Sub/c.txt");
    EXPECT_EQ(l.Compare(Base(), Fresh()), (Offers{{"/src/Sub/b.txt", "Sub/b.txt"}}));
}

TEST(DifferenceLister, ABaseRowHoldingNoVersionIsNewAndOffersCarryTheBasesCrc) {
    Lister l;
    // The base lists Sub/b.txt with the CRC the new catalogue has, but held
    // by no archive (the session's filters left it out): it is offered.
    CatalogueData base = Base();
    // An unheld base row counts as absent, so its matching CRC does not make b.txt unchanged, and
    // previous is -1 for it as for the new c.txt.
    base.files[1].crc = 3;
    base.files[1].held = false;
    std::vector<std::pair<std::string, long long>> offered;
    l.lister.CompareCatalogues(
        base, Fresh(), [&](const FileOffer& o) { offered.emplace_back(o.member, o.previous); });
    EXPECT_EQ(offered, (std::vector<std::pair<std::string, long long>>{{"Sub/b.txt", -1},
                                                                       {"Sub/c.txt", -1}}));
    // Held again with the old CRC 2, b.txt is a change and its offer carries 2 as previous; c.txt
    // has no base row and keeps -1.
    base.files[1].held = true;
    base.files[1].crc = 2;
    offered.clear();
    l.lister.CompareCatalogues(
        base, Fresh(), [&](const FileOffer& o) { offered.emplace_back(o.member, o.previous); });
    EXPECT_EQ(offered, (std::vector<std::pair<std::string, long long>>{{"Sub/b.txt", 2},
                                                                       {"Sub/c.txt", -1}}));

    // Rows of a refused folder are told with the base's CRC, never offered.
    std::vector<std::pair<std::size_t, long long>> refused;
    l.lister.DirFilter = [](const std::string& rel) { return rel != "Sub///"; };
    // Receives the file's row index in the new catalogue and the base CRC: row 1 (b.txt) gives 2,
    // row 2 (c.txt) gives -1.
    l.lister.OnDirFilteredOut = [&](std::size_t row, long long previous) {
        refused.emplace_back(row, previous);
    };
    EXPECT_EQ(l.Compare(base, Fresh()), Offers{});
    EXPECT_EQ(refused, (std::vector<std::pair<std::size_t, long long>>{{1, 2}, {2, -1}}));
    refused.clear();
    // CollectAll has no base, so every refused row reports -1.
    EXPECT_EQ(l.Collect(Fresh()), (Offers{{"/src/a.txt", "a.txt"}}));
    EXPECT_EQ(refused, (std::vector<std::pair<std::size_t, long long>>{{1, -1}, {2, -1}}));
}

TEST(DifferenceLister, AFolderNamedRootIsAnOrdinaryFolder) {
    Lister l;
    // The second folder row is literally named "root" but has key "01"; key "0001" puts x inside
    // it, so the name alone does not make a folder the source root.
    CatalogueData c = Catalogue({{1, "00", "root"}, {2, "01", "root"}, {3, "0001", "x"}},
                                {{1, "01", "in-root-folder.txt", 5}, {2, "0001", "deep.txt", 6}});
    EXPECT_EQ(l.Collect(c), (Offers{{"/src/root/in-root-folder.txt", "root/in-root-folder.txt"},
                                    {"/src/root/x/deep.txt", "root/x/deep.txt"}}));
}

TEST(DifferenceLister, EmptyNewFileTableReportsOnlyTheFrameEvents) {
    Lister l;
    CatalogueData empty = Catalogue({{1, "00", "root"}}, {});
    // Every base file is absent from the empty table, yet nothing is offered: files present only
    // in the base produce no offers.
    EXPECT_TRUE(l.Compare(Base(), empty).empty());
    std::vector<std::pair<TFDType, TFDProgressType>> diffEvents;
    // Only fdlDiffin events are compared; events of other types the run may send are not checked
    // here.
    for (auto& e : l.events)
        if (e.first == TFDType::fdlDiffin)
            diffEvents.push_back(e);
    using P = TFDProgressType;
    EXPECT_EQ(diffEvents, (std::vector<std::pair<TFDType, TFDProgressType>>{
                              {TFDType::fdlDiffin, P::fdlBeforeRun},
                              {TFDType::fdlDiffin, P::fdlBeforeBuildDestTree},
                              {TFDType::fdlDiffin, P::fdlBeforeBuildSrcTree},
                              {TFDType::fdlDiffin, P::fdlBeforeRun},
                              {TFDType::fdlDiffin, P::fdlAfterRun}}));
}

TEST(DifferenceLister, RowWithUnknownFolderEndsThePassQuietly) {
    Lister l;
    CatalogueData c = Fresh();
    // The orphan row's key "77" matches no folder. Inserted at index 1, it cuts off the Sub files
    // after it, and CollectAll still returns normally with a.txt alone.
    c.files.insert(c.files.begin() + 1, CatalogueFile{9, "77", "orphan", 0});
    EXPECT_EQ(l.Collect(c), (Offers{{"/src/a.txt", "a.txt"}}));
}

TEST(DifferenceLister, AFailingConsumerBecomesAStop) {
    Lister l;
    // The consumer's std::runtime_error does not escape as itself; CollectAll turns it into
    // SilentStop.
    EXPECT_THROW(
        l.lister.CollectAll(Fresh(), [](const FileOffer&) { throw std::runtime_error("disk"); }),
        SilentStop);
}

// The base's CRCs by folder and stored name: a folder of many files (so
// lookups probe past other rows), one name in two folders, a name given
// twice in one folder (the first row counts), a row whose folder key is not
// in the table (never found), and names that differ only in case.
TEST(OldCrcIndex, FindsEachRowByFolderAndNameOnly) {
    // Folder keys are "00" root, "01" A and "02" B. No folder has key "07", so lost.txt is
    // unreachable, and lookups for "C" find no folder.
    CatalogueData old = Catalogue({{1, "00", "root"}, {2, "01", "A"}, {3, "02", "B"}}, {});
    std::int32_t number = 0;
    auto add = [&](const std::string& key, const std::string& name, std::uint32_t crc) {
        old.files.push_back({++number, key, name, crc});
    };
    // 3000 rows with one folder key make the index tell a name apart from many rows of the same
    // folder.
    for (std::uint32_t i = 0; i < 3000; ++i)
        add("01", "f" + std::to_string(i), 10000 + i);
    add("00", "same.txt", 1);
    add("02", "same.txt", 2);
    add("02", "twice.txt", 3);
    add("02", "twice.txt", 4);
    add("07", "lost.txt", 5);
    add("00", "Case.txt", 6);
    add("00", "unheld.txt", 7);
    old.files.back().held = false;  // listed, but no archive holds a version
    DirTree tree = DirTree::Build(old.dirs, nullptr);
    // OldCrcIndex answers a folder's relative path plus a stored name with the base CRC, or -1
    // when no held row matches.
    OldCrcIndex index(old, tree);
    struct Case {
        std::string folder, name;
        long long crc;
    };
    // f3000 was never added, same.txt differs per folder, and twice.txt gives the first row's 3,
    // not 4. case.txt misses the row named Case.txt, and unheld.txt is -1 despite having a row.
    const std::vector<Case> cases = {
        {"A", "f0", 10000},     {"A", "f2999", 12999}, {"A", "f3000", -1},    {"", "same.txt", 1},
        {"B", "same.txt", 2},   {"A", "same.txt", -1}, {"B", "twice.txt", 3}, {"", "lost.txt", -1},
        {"C", "f0", -1},        {"", "case.txt", -1},  {"", "Case.txt", 6},   {"B", "f0", -1},
        {"", "unheld.txt", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(index.OldCrcOf(c.folder, c.name), c.crc) << c.folder << "/" << c.name;
    // Every seventh name is checked again to cover the whole folder, stopping at the first
    // failure.
    for (std::uint32_t i = 0; i < 3000; i += 7)
        ASSERT_EQ(index.OldCrcOf("A", "f" + std::to_string(i)), 10000 + i);
}

TEST(DirTree, KeysNumbersAndPathsOfTheWalkExample) {
    // root "00", A "01", A/B "0001", A/C "0101", D "02"
    DirTree t = DirTree::Build(
        {{1, "00", "root"}, {2, "01", "A"}, {3, "0001", "B"}, {4, "0101", "C"}, {5, "02", "D"}},
        nullptr);
    // Size counts all five rows, the root included.
    ASSERT_EQ(t.Size(), 5u);
    // A key is the folder's own two-character group followed by its parent's key: "0101" is "01"
    // plus A's "01", so C lies in A.
    EXPECT_EQ(t.RelativeFolder(t.FindNodeByNumber(4)), "A/C");
    EXPECT_EQ(t.FindNodeByPath("A/B"), t.FindNodeByNumber(3));
    // Path lookup compares letter case exactly, like the lister's name comparison.
    EXPECT_EQ(t.FindNodeByPath("a/b"), DirTree::kNone);
    EXPECT_EQ(t.FindNodeByNumber(1), DirTree::kNone);  // the root is never a candidate
    EXPECT_EQ(t.RelativeText(t.Root()), "");
    // A folder's relative text is its path followed by "///", and the root's is empty; this is the
    // string DirFilter receives.
    EXPECT_EQ(t.RelativeText(t.FindNodeByNumber(5)), "D///");
}

}  // namespace
}  // namespace pellmar
