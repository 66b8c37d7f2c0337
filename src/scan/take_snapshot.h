#pragma once
// TakeSnapshot: the catalogue of a source folder written as the two tables
// of a folder, and the table lookups of the catalogue's keys and numbers.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scan/catalogue_data.h"
#include "scan/scan_issue.h"
#include "scan/snapshot_walk.h"

namespace pellmar {

// Walks the source folder (CRCs computed unless the options defer them) and
// writes dirnames.dda and filenames.dda into tableFolder. Issues the walk
// meets go to onIssue (the caller logs them).
SnapshotTotals TakeSnapshot(const std::string& tableFolder, const std::string& sourceDir,
                            SnapshotOptions options = {},
                            const std::function<void(const ScanIssue&)>& onIssue = {});

// The number of the first directory row with that key, or -1.
std::int32_t DirNumberOfKey(const std::vector<CatalogueDir>& dirs, const std::string& key);
// The key of the first directory row with that number, or empty.
std::string DirKeyOfNumber(const std::vector<CatalogueDir>& dirs, std::int32_t number);

}  // namespace pellmar
