/*
 * Defines the two catalogue table schemas and moves rows between the .dda files and CatalogueData.
 * Reading goes through DdaReader and finds fields by name, so it does not rely on column order.
 * Writing goes through TDsDatabase and TDsDdaTable, recreating both tables and addressing fields
 * by position, so the definitions here fix that order. CRCNUM is a float in which -1 marks a
 * listed file no archive holds; reading turns it into held false, and writing turns held false
 * back into -1.
 */
#include "scan/catalogue_tables.h"

#include <cmath>

#include "common/files.h"
#include "scan/catalogue_codec.h"
#include "store/dda_reader.h"
#include "store/dda_storage.h"
#include "store/ds_database.h"
#include "store/ds_table.h"

namespace pellmar {

namespace {

std::vector<TDsFieldDef> DirFields() {
    return {{"b", TFieldType::ftInteger, 0},
            {"DIR_VAR", TFieldType::ftString, static_cast<uint16_t>(kDirKeyFieldSize)},
            {"DIRNAME", TFieldType::ftString, static_cast<uint16_t>(kStoredNameFieldSize)}};
}

std::vector<TDsFieldDef> FileFields() {
    return {{"b", TFieldType::ftInteger, 0},
            {"DIR_VAR", TFieldType::ftString, static_cast<uint16_t>(kDirKeyFieldSize)},
            {"FILENAME", TFieldType::ftString, static_cast<uint16_t>(kStoredNameFieldSize)},
            {"CRCNUM", TFieldType::ftFloat, 0}};
}

void CreateTable(TDsDatabase& db, const char* name, std::vector<TDsFieldDef> fields) {
    TDsDdaTable table;
    table.SetDatabase(&db);
    table.SetTableName(name);
    table.SetFieldDefs(std::move(fields));
    table.CreateTableFile();
}

// The CRCNUM of a listed file that no archive holds.
constexpr double kNotHeldCrc = -1.0;

// NaN fails value >= 0, so NaN, negatives and anything past 2^32 - 1 all give 0; other values
// round to nearest, 3.6 giving 4.
std::uint32_t CrcOf(double value) {
    if (!(value >= 0) || value > 4294967295.0)
        return 0;
    return static_cast<std::uint32_t>(std::llround(value));
}

void ReadDirs(DdaReader& r, CatalogueData& c) {
    const std::size_t b = r.FieldIndex("b"), key = r.FieldIndex("DIR_VAR"),
                      name = r.FieldIndex("DIRNAME");
    c.dirs.reserve(r.LiveCount());
    while (r.Next()) {
        DdaRecord rec = r.Record();
        c.dirs.push_back({static_cast<std::int32_t>(rec.Integer(b)), std::string(rec.String(key)),
                          std::string(rec.String(name))});
    }
}

void ReadFiles(DdaReader& r, CatalogueData& c) {
    const std::size_t b = r.FieldIndex("b"), key = r.FieldIndex("DIR_VAR"),
                      name = r.FieldIndex("FILENAME"), crc = r.FieldIndex("CRCNUM");
    c.files.reserve(r.LiveCount());
    while (r.Next()) {
        DdaRecord rec = r.Record();
        const double value = rec.Float(crc);
        // Exact comparison works because -1.0 is written exactly; any other negative stays held,
        // with CRC 0 through CrcOf.
        const bool held = value != kNotHeldCrc;
        c.files.push_back({static_cast<std::int32_t>(rec.Integer(b)), std::string(rec.String(key)),
                           std::string(rec.String(name)), held ? CrcOf(value) : 0, held});
    }
}

}  // namespace

void CreateCatalogueTables(const std::string& folder) {
    TDsDatabase db;
    db.SetDatabaseName(folder);
    db.SetConnected(true);
    CreateTable(db, kDirTableFile, DirFields());
    CreateTable(db, kFileTableFile, FileFields());
    db.SetConnected(false);
}

// The directory table is read whole before the file table is opened.
CatalogueData ReadCatalogue(const std::string& folder) {
    CatalogueData c;
    DdaReader dirs(JoinPath(folder, kDirTableFile));
    ReadDirs(dirs, c);
    DdaReader files(JoinPath(folder, kFileTableFile));
    ReadFiles(files, c);
    return c;
}

// Each buffer is named "<name>/dirnames.dda" or "<name>/filenames.dda" for messages.
CatalogueData ReadCatalogue(std::vector<std::uint8_t> dirTable, std::vector<std::uint8_t> fileTable,
                            const std::string& name) {
    return ReadCatalogue(
        std::make_unique<MemoryStorage>(std::move(dirTable), JoinPath(name, kDirTableFile)),
        std::make_unique<MemoryStorage>(std::move(fileTable), JoinPath(name, kFileTableFile)));
}

CatalogueData ReadCatalogue(std::unique_ptr<DdaStorage> dirTable,
                            std::unique_ptr<DdaStorage> fileTable) {
    CatalogueData c;
    {
        DdaReader dirs(std::move(dirTable));
        ReadDirs(dirs, c);
    }
    DdaReader files(std::move(fileTable));
    ReadFiles(files, c);
    return c;
}

void WriteCatalogue(const std::string& folder, const CatalogueData& catalogue) {
    TDsDatabase db;
    db.SetDatabaseName(folder);
    db.SetExclusive(true);
    db.SetConnected(true);
    // Both tables are created before any row is appended.
    CreateTable(db, kDirTableFile, DirFields());
    CreateTable(db, kFileTableFile, FileFields());
    {
        TDsDdaTable t;
        t.SetDatabase(&db);
        t.SetTableName(kDirTableFile);
        t.Open();
        // Indices 0 to 2 follow the order of DirFields.
        TDsField b = t.Field(0), key = t.Field(1), name = t.Field(2);
        for (const auto& d : catalogue.dirs) {
            t.BeginAppend();
            b.SetAsInteger(d.number);
            key.SetAsString(d.key);
            name.SetAsString(d.storedName);
            // Rows go out in vector order, which readers take as table order.
            t.PostRecord();
        }
        // Flush(true) pushes the buffered appends out before the table closes.
        t.Flush(true);
        t.Close();
    }
    {
        TDsDdaTable t;
        t.SetDatabase(&db);
        t.SetTableName(kFileTableFile);
        t.Open();
        TDsField b = t.Field(0), key = t.Field(1), name = t.Field(2), crc = t.Field(3);
        for (const auto& f : catalogue.files) {
            t.BeginAppend();
            b.SetAsInteger(f.number);
            key.SetAsString(f.key);
            name.SetAsString(f.storedName);
            // A 32-bit CRC fits exactly in a double; a not-held file gets -1, so ReadFiles gives
            // held false back.
            crc.SetAsFloat(f.held ? static_cast<double>(f.crc) : kNotHeldCrc);
            t.PostRecord();
        }
        t.Flush(true);
        t.Close();
    }
    db.SetConnected(false);
}

}  // namespace pellmar
