#pragma once
// Where a snapshot puts its rows. The table store appends them to
// dirnames.dda and filenames.dda; tests collect them in memory. Rows arrive
// in catalogue order: the root row, the files of the source folder, then
// each folder's row followed by its files and its sub-folders, depth first.

#include <cstdint>
#include <string>

#include "scan/file_info.h"
#include "scan/scan_issue.h"

namespace pellmar {

// One row of dirnames.dda, with the folder on disk.
struct CatalogueDirRow {
    int32_t number = 0;      // b: 1 for the root row, then 2, 3, ... in order
    std::string key;         // DIR_VAR
    std::string storedName;  // DIRNAME ("root" for the root row)
    std::string path;        // the folder on disk (the source folder for the root)
};

// One row of filenames.dda, with what the caller needs to finish it.
struct CatalogueFileRow {
    int32_t number = 0;      // b: 1, 2, 3, ... in order
    int32_t dirNumber = 0;   // b of the row of the folder that holds the file
    std::string dirKey;      // DIR_VAR
    std::string storedName;  // FILENAME
    // Read or FromCache: crc is the CRC of the content (CRCNUM). Deferred:
    // the caller computes it (while packing). ReadError: the file could not
    // be read; the caller decides (the base catalogue's CRC, or no row).
    CrcStatus crcStatus = CrcStatus::None;
    uint32_t crc = 0;
    std::string path;  // the file on disk
    FileStamp stamp;   // identity when listed (for the CRC cache)
};

class CatalogueSink {
  public:
    virtual ~CatalogueSink() = default;
    virtual void AddDirectory(const CatalogueDirRow& row) = 0;
    virtual void AddFile(const CatalogueFileRow& row) = 0;
    // Something left out or unreadable; the caller logs issue.Text().
    virtual void ReportIssue(const ScanIssue& issue) = 0;
    // Between blocks of a file's CRC reading (progress display).
    virtual void FileReadProgress(const TCustomFileInfo& file, uint16_t iProc64K) {
        (void)file, (void)iProc64K;
    }
};

}  // namespace pellmar
