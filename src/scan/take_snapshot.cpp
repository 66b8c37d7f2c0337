/*
 * Collects a source folder's whole catalogue in memory and then writes it as tables, plus two
 * lookups between directory keys and numbers. TakeSnapshot runs a SnapshotWalk into
 * CollectingSink, which copies each directory and file row into one CatalogueData and passes
 * issues on to the caller's callback. WriteCatalogue runs only after the walk has returned, so
 * every row is held until then.
 */
#include "scan/take_snapshot.h"

#include "scan/catalogue_sink.h"
#include "scan/catalogue_tables.h"

namespace pellmar {

namespace {

class CollectingSink final : public CatalogueSink {
  public:
    CollectingSink(CatalogueData& data, const std::function<void(const ScanIssue&)>& onIssue)
        : data_(data), onIssue_(onIssue) {}
    void AddDirectory(const CatalogueDirRow& row) override {
        data_.dirs.push_back({row.number, row.key, row.storedName});
    }
    void AddFile(const CatalogueFileRow& row) override {
        data_.files.push_back({row.number, row.dirKey, row.storedName, row.crc});
    }
    void ReportIssue(const ScanIssue& issue) override {
        if (onIssue_)
            onIssue_(issue);
    }

  private:
    CatalogueData& data_;
    // A reference to TakeSnapshot's own parameter; it stays valid because the sink never outlives
    // that call.
    const std::function<void(const ScanIssue&)>& onIssue_;
};

}  // namespace

SnapshotTotals TakeSnapshot(const std::string& tableFolder, const std::string& sourceDir,
                            SnapshotOptions options,
                            const std::function<void(const ScanIssue&)>& onIssue) {
    CatalogueData data;
    CollectingSink sink(data, onIssue);
    SnapshotTotals totals = SnapshotWalk(sink, options).Run(sourceDir);
    // If Run throws, this is never reached and no tables are written.
    WriteCatalogue(tableFolder, data);
    return totals;
}

// Linear scan that stops at the first match. An empty list or an unknown key gives -1.
std::int32_t DirNumberOfKey(const std::vector<CatalogueDir>& dirs, const std::string& key) {
    for (const auto& d : dirs)
        if (d.key == key)
            return d.number;
    return -1;
}

std::string DirKeyOfNumber(const std::vector<CatalogueDir>& dirs, std::int32_t number) {
    for (const auto& d : dirs)
        if (d.number == number)
            return d.key;
    return {};
}

}  // namespace pellmar
