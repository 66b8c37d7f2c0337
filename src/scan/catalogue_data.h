#pragma once
// A catalogue held in memory: the rows of dirnames.dda and filenames.dda in
// table order, as the difference lister and restore read them in one pass.

#include <cstdint>
#include <string>
#include <vector>

namespace pellmar {

struct CatalogueDir {
    std::int32_t number = 0;  // b
    std::string key;          // DIR_VAR
    std::string storedName;   // DIRNAME
};

struct CatalogueFile {
    std::int32_t number = 0;  // b
    std::string key;          // DIR_VAR of the folder holding the file
    std::string storedName;   // FILENAME
    std::uint32_t crc = 0;    // CRCNUM
    // False for a file the session's filters left out that no archive of the
    // chain holds: it is listed (the catalogue lists every file), but no
    // version of it can be restored from this point. Stored as CRCNUM -1,
    // which no content has, so a comparison always finds it new.
    bool held = true;
};

struct CatalogueData {
    std::vector<CatalogueDir> dirs;
    std::vector<CatalogueFile> files;
};

}  // namespace pellmar
