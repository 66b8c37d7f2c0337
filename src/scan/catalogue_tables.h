#pragma once
// The catalogue tables on disk: creating the empty pair, loading a pair into
// memory in one pass, and writing a pair from memory with buffered appends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scan/catalogue_data.h"

namespace pellmar {

class DdaStorage;

constexpr const char* kDirTableFile = "dirnames.dda";
constexpr const char* kFileTableFile = "filenames.dda";

// Creates an empty dirnames.dda (b, DIR_VAR 100, DIRNAME 250) and an empty
// filenames.dda (b, DIR_VAR 100, FILENAME 250, CRCNUM) in the folder.
void CreateCatalogueTables(const std::string& folder);

// Loads both tables of a folder. Throws Error / CorruptError naming the file.
CatalogueData ReadCatalogue(const std::string& folder);
// Loads a pair held in memory (tables read from an archive); `name` names
// them in messages.
CatalogueData ReadCatalogue(std::vector<std::uint8_t> dirTable, std::vector<std::uint8_t> fileTable,
                            const std::string& name);
// Loads a pair from any storage, e.g. tables streamed out of an archive
// without holding them whole; the storages' names name them in messages.
CatalogueData ReadCatalogue(std::unique_ptr<DdaStorage> dirTable,
                            std::unique_ptr<DdaStorage> fileTable);

// Writes both tables of a folder anew from the rows (synced to disk).
void WriteCatalogue(const std::string& folder, const CatalogueData& catalogue);

}  // namespace pellmar
