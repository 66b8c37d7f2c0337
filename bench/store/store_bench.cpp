// Writes and reads a file catalogue table of N rows (1,000,000 by default)
// the way the snapshot and the difference lister do, and prints records
// per second for each pass.
//
//     store_bench [rows] [folder]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "store/dda_reader.h"
#include "store/ds_database.h"
#include "store/ds_table.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Pads the pass name to 38 columns so the columns line up, and derives the rate as rows divided by
// seconds.
void Report(const char* pass, long rows, double seconds) {
    std::printf("%-38s %9ld rows %8.3f s %12.0f rows/s\n", pass, rows, seconds, rows / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pellmar;
    // A non-numeric count parses as 0 rows.
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::string folder =
        argc > 2 ? argv[2]
                 : (std::filesystem::temp_directory_path() / "pellmar_store_bench").string();
    std::filesystem::create_directories(folder);

    TDsDatabase db("DsDatabase2");
    db.SetDatabaseName(folder);
    TDsDdaTable files("DsPdxTable4");
    files.SetDatabase(&db);
    files.SetTableName("filenames.dda");
    files.SetFieldDefs({{"b", TFieldType::ftInteger, 0},
                        {"DIR_VAR", TFieldType::ftString, 100},
                        {"FILENAME", TFieldType::ftString, 250},
                        {"CRCNUM", TFieldType::ftFloat, 0}});
    // The table file is created before it is opened, which replaces the table left by an earlier
    // run.
    files.CreateTableFile();

    // Snapshot pattern: last row's number + 1, then append and post.
    auto start = Clock::now();
    files.Open();
    TDsField b = files.FieldNamed("b"), dirVar = files.FieldNamed("DIR_VAR"),
             fileName = files.FieldNamed("FILENAME"), crc = files.FieldNamed("CRCNUM");
    std::string name = "document-000000.txt";
    // Each row repeats GoLast and reads the last number, so the cost of that lookup is part of the
    // write figure.
    for (long i = 0; i < rows; ++i) {
        files.GoLast();
        const int64_t number = b.AsInteger() + 1;
        std::snprintf(name.data() + 9, 7, "%06ld", i % 1000000);
        name[15] = '.';
        files.BeginAppend();
        b.SetAsInteger(number);
        dirVar.SetAsString(i % 2 ? "0001" : "01");
        fileName.SetAsString(name);
        // The mask keeps the low 32 bits, so the value stays within the unsigned 32-bit range.
        crc.SetAsFloat(static_cast<double>((i * 2654435761u) & 0xFFFFFFFFu));
        files.PostRecord();
    }
    files.Close();
    Report("write (GoLast, append, post)", rows, Seconds(start));

    // Comparison pattern: walk in file order reading every field.
    start = Clock::now();
    // Read-only mode is set before the table is reopened, and the field handles are fetched again
    // from the reopened table.
    files.SetReadOnly(true);
    files.Open();
    b = files.FieldNamed("b");
    dirVar = files.FieldNamed("DIR_VAR");
    fileName = files.FieldNamed("FILENAME");
    crc = files.FieldNamed("CRCNUM");
    // sum and bytes are printed at the end, so every read has an observable result.
    long seen = 0;
    std::size_t bytes = 0;
    double sum = 0;
    for (files.GoFirst(); !files.AtEnd(); files.GoNext()) {
        ++seen;
        sum += static_cast<double>(b.AsInteger()) + crc.AsFloat();
        bytes += dirVar.AsStringView().size() + fileName.AsStringView().size();
    }
    files.Close();
    Report("read table (GoFirst/GoNext, 4 fields)", seen, Seconds(start));

    start = Clock::now();
    // Reads the same file directly, without the table object. Field indexes are looked up once,
    // outside the loop.
    DdaReader reader(folder + "/filenames.dda");
    const std::size_t fb = reader.FieldIndex("b"), fd = reader.FieldIndex("DIR_VAR"),
                      fn = reader.FieldIndex("FILENAME"), fc = reader.FieldIndex("CRCNUM");
    seen = 0;
    while (reader.Next()) {
        DdaRecord r = reader.Record();
        ++seen;
        sum += static_cast<double>(r.Integer(fb)) + r.Float(fc);
        bytes += r.String(fd).size() + r.String(fn).size();
    }
    Report("read DdaReader (4 fields)", seen, Seconds(start));

    start = Clock::now();
    // Odd rows carry "0001", so half the rows should pass: 1,000,000 rows give 500,000.
    files.SetFilter("DIR_VAR='0001'");
    files.SetFiltered(true);
    files.Open();
    seen = 0;
    for (files.GoFirst(); !files.AtEnd(); files.GoNext())
        ++seen;
    files.Close();
    Report("read filtered DIR_VAR='0001'", seen, Seconds(start));

    std::printf("(checksum %.0f, %zu string bytes, file %s, %ld bytes)\n", sum, bytes,
                (folder + "/filenames.dda").c_str(),
                static_cast<long>(std::filesystem::file_size(folder + "/filenames.dda")));
    // Only the table file is removed; the folder stays.
    std::filesystem::remove(folder + "/filenames.dda");
    return 0;
}
