// The bytes of table files: catalogue headers computed by hand, record
// layout, every field type, deleted slots, damaged files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>

#include "common/errors.h"
#include "store/dda_handle.h"
#include "store/dda_reader.h"
#include "store/dda_storage.h"
#include "store/ds_database.h"
#include "store/ds_table.h"
#include "store_test_util.h"

namespace pellmar {
namespace {

using test::ReadBytes;
using test::ScratchFolder;

// The expected file of an empty table, written out from the layout alone.
struct FieldBytes {
    // Type code written as the first byte of the field's descriptor; the tests here use 1 for
    // strings, 3 for integers and 6 for floats.
    uint8_t type;
    // Byte width of the field inside each record, written low byte first right after the type
    // code.
    uint16_t size;
    const char* name;
};

// Starts from a 148-byte zeroed header and sets only the bytes below, then appends one descriptor
// per field. Each descriptor is the type, two size bytes, seven zero bytes and the NUL-terminated
// name, so it takes 11 bytes plus the name length. For the directory table that is 12 + 18 + 18 =
// 48 bytes, which gives the data offset 148 + 48 = 196.
std::vector<uint8_t> ExpectedEmptyTable(uint16_t recordSize, uint16_t dataOffset,
                                        const std::vector<FieldBytes>& fields) {
    std::vector<uint8_t> out(148, 0);
    out[0] = 0x4A;  // "J+"
    out[1] = 0x2B;
    // Record size and data offset are stored low byte first at 20-21 and 22-23. The record count
    // at 25-28 stays zero because the table is empty.
    out[20] = recordSize & 0xFF;
    out[21] = recordSize >> 8;
    out[22] = dataOffset & 0xFF;
    out[23] = dataOffset >> 8;
    out[33] = static_cast<uint8_t>(fields.size());
    // Eight fixed header bytes that every table built here carries; they are copied as they are,
    // not computed.
    const uint8_t checks[8] = {0xF5, 0xCB, 0x14, 0x4E, 0x4E, 0x8B, 0xF1, 0x3A};
    std::memcpy(out.data() + 37, checks, 8);
    for (const FieldBytes& f : fields) {
        out.push_back(f.type);
        out.push_back(f.size & 0xFF);
        out.push_back(f.size >> 8);
        for (int i = 0; i < 7; ++i)
            out.push_back(0);
        for (const char* p = f.name; *p; ++p)
            out.push_back(static_cast<uint8_t>(*p));
        out.push_back(0);
    }
    return out;
}

// Writes the file through a table component that is never opened. Integer and float fields get no
// size argument here and take their type's width, 4 and 8 bytes, as the expected descriptors show.
// `files` swaps DIRNAME for FILENAME and adds a CRCNUM float.
void CreateCatalogueTable(TDsDatabase& db, const std::string& name, bool files) {
    TDsDdaTable table("DsDdaCreator");
    table.SetDatabase(&db);
    table.SetTableName(name);
    table.AddFieldDef("b", TFieldType::ftInteger);
    table.AddFieldDef("DIR_VAR", TFieldType::ftString, 100);
    table.AddFieldDef(files ? "FILENAME" : "DIRNAME", TFieldType::ftString, 250);
    if (files)
        table.AddFieldDef("CRCNUM", TFieldType::ftFloat);
    table.CreateTableFile();
}

// Creates a directory table in the database and opens it in `t` with the
// rows b = 1..count (DIR_VAR "k<b>" when keyed).
void OpenDirTableWithRows(TDsDatabase& db, const std::string& name, TDsDdaTable& t, int count,
                          bool keyed) {
    // Leaves `t` open after the last posted row. With keyed false, DIR_VAR and DIRNAME stay
    // zero-filled in every record.
    CreateCatalogueTable(db, name, false);
    t.SetDatabase(&db);
    t.SetTableName(name);
    t.Open();
    for (int i = 1; i <= count; ++i) {
        t.BeginAppend();
        t.FieldNamed("b").SetAsInteger(i);
        if (keyed)
            t.FieldNamed("DIR_VAR").SetAsString("k" + std::to_string(i));
        t.PostRecord();
    }
}

TEST(DdaFormat, CatalogueTablesMatchTheirHandComputedBytes) {
    ScratchFolder folder;
    TDsDatabase db("DsDatabase1");
    db.SetDatabaseName(folder.Path());
    CreateCatalogueTable(db, "dirnames.dda", false);
    CreateCatalogueTable(db, "filenames.dda", true);

    auto dirs = ReadBytes(folder.File("dirnames.dda"));
    auto files = ReadBytes(folder.File("filenames.dda"));
    // FILENAME's descriptor is one byte longer than DIRNAME's, and CRCNUM adds 17 bytes, so 148 +
    // 12 + 18 + 19 + 17 = 214. Record sizes are 2 status bytes + 4 + 100 + 250 = 356, and 364 with
    // the 8-byte float.
    EXPECT_EQ(dirs.size(), 196u);
    EXPECT_EQ(files.size(), 214u);
    EXPECT_EQ(dirs, ExpectedEmptyTable(356, 196,
                                       {{3, 4, "b"}, {1, 100, "DIR_VAR"}, {1, 250, "DIRNAME"}}));
    EXPECT_EQ(
        files,
        ExpectedEmptyTable(
            364, 214, {{3, 4, "b"}, {1, 100, "DIR_VAR"}, {1, 250, "FILENAME"}, {6, 8, "CRCNUM"}}));
    // The descriptor of b, as the layout spells it out.
    const std::vector<uint8_t> bDescriptor = {0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0x62, 0};
    // The first descriptor starts right after the 148-byte header and spans 12 bytes, ending at
    // byte 160.
    EXPECT_EQ(std::vector<uint8_t>(dirs.begin() + 148, dirs.begin() + 160), bDescriptor);
}

TEST(DdaFormat, AppendedRecordsFollowTheLayoutAndOnlyTheCountChanges) {
    ScratchFolder folder;
    TDsDatabase db;
    db.SetDatabaseName(folder.Path());
    CreateCatalogueTable(db, "dirnames.dda", false);
    CreateCatalogueTable(db, "filenames.dda", true);
    // Snapshot of the freshly created file, taken before any table opens it, to compare header
    // bytes against after the appends.
    auto emptyHeader = ReadBytes(folder.File("dirnames.dda"));

    TDsDdaTable dirs("DsPdxTable3");
    dirs.SetDatabase(&db);
    dirs.SetTableName("dirnames.dda");
    dirs.Open();
    // Keys of different lengths check the zero padding inside the 100-byte field.
    const char* keys[] = {"00", "01", "0001"};
    for (int i = 0; i < 3; ++i) {
        dirs.BeginAppend();
        dirs.FieldNamed("b").SetAsInteger(i + 1);
        dirs.FieldNamed("DIR_VAR").SetAsString(keys[i]);
        dirs.FieldNamed("DIRNAME").SetAsString(i == 0 ? "root" : "A");
        dirs.PostRecord();
    }
    TDsDdaTable files("DsPdxTable4");
    files.SetDatabase(&db);
    files.SetTableName("filenames.dda");
    files.Open();
    files.BeginAppend();
    files.FieldNamed("b").SetAsInteger(-2);
    files.FieldNamed("CRCNUM").SetAsFloat(4294967295.0);
    files.PostRecord();
    db.SetConnected(false);  // closes both, writing the headers

    auto bytes = ReadBytes(folder.File("dirnames.dda"));
    ASSERT_EQ(bytes.size(), 196u + 3 * 356);
    // Every header byte except the four-byte record count at 25-28 must match the empty file. So
    // appends must not touch sizes, offsets, the field count or the descriptors.
    for (std::size_t i = 0; i < 148; ++i) {
        if (i >= 25 && i <= 28)
            continue;
        EXPECT_EQ(bytes[i], emptyHeader[i]) << "header byte " << i;
    }
    EXPECT_EQ((std::vector<uint8_t>{bytes[25], bytes[26], bytes[27], bytes[28]}),
              (std::vector<uint8_t>{3, 0, 0, 0}));
    // The third record starts after the data offset and two whole records: 196 + 2 * 356 = 908.
    const uint8_t* third = bytes.data() + 196 + 2 * 356;
    EXPECT_EQ(third[0], 1);  // status of an appended record
    EXPECT_EQ(third[1], 0);
    // b = 3, low byte first, in the four bytes after the two status bytes.
    EXPECT_EQ((std::vector<uint8_t>(third + 2, third + 6)), (std::vector<uint8_t>{3, 0, 0, 0}));
    // The four characters of "0001" followed by a zero. The rest of the 100-byte DIR_VAR field, up
    // to offset 105, must also be zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(third + 6), 5), std::string("0001\0", 5));
    for (int i = 11; i < 106; ++i)
        EXPECT_EQ(third[i], 0) << i;
    // DIRNAME starts at 2 + 4 + 100 = 106 within the record.
    EXPECT_EQ(third[106], 'A');

    auto f = ReadBytes(folder.File("filenames.dda"));
    ASSERT_EQ(f.size(), 214u + 364);
    const uint8_t* rec = f.data() + 214;
    // -2 as a 32-bit two's complement value, low byte first.
    EXPECT_EQ((std::vector<uint8_t>(rec + 2, rec + 6)),
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    // 4294967295.0 as an IEEE double, little-endian: 41 EF FF FF FF E0 00 00.
    EXPECT_EQ((std::vector<uint8_t>(rec + 356, rec + 364)),
              (std::vector<uint8_t>{0x00, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xEF, 0x41}));
}

// One table with a field of every storable type, written and read back.
class AllTypes : public ::testing::Test {
  protected:
    // Every test in this fixture starts with a newly created and opened table in its own scratch
    // folder.
    void SetUp() override {
        db.SetDatabaseName(folder.Path());
        table.SetDatabase(&db);
        table.SetTableName("all.dda");
        // Definition order fixes the record layout. The blob definition is accepted but gets no
        // slot, so offsets are assigned only to the stored fields.
        table.SetFieldDefs({{"s", TFieldType::ftString, 5},
                            {"si", TFieldType::ftSmallint},
                            {"i", TFieldType::ftInteger},
                            {"w", TFieldType::ftWord},
                            {"bo", TFieldType::ftBoolean},
                            {"blob", TFieldType::ftBlob},  // left out of the file
                            {"f", TFieldType::ftFloat},
                            {"c", TFieldType::ftCurrency},
                            {"bcd", TFieldType::ftBCD},
                            {"d", TFieldType::ftDate},
                            {"t", TFieldType::ftTime},
                            {"dt", TFieldType::ftDateTime},
                            {"ai", TFieldType::ftAutoInc},
                            {"ws", TFieldType::ftWideString, 3}});
        table.CreateTableFile();
        table.Open();
    }
    ScratchFolder folder;
    TDsDatabase db;
    TDsDdaTable table{"T"};
};

TEST_F(AllTypes, FieldsSitAtTheirOffsetsWithTheirSizes) {
    struct Expect {
        const char* name;
        uint8_t type;
        uint16_t size;
        std::size_t offset;
    } expected[] = {{"s", 1, 5, 2},   {"si", 2, 2, 7},  {"i", 3, 4, 9},    {"w", 4, 2, 13},
                    {"bo", 5, 1, 15}, {"f", 6, 8, 16},  {"c", 7, 8, 24},   {"bcd", 8, 4, 32},
                    {"d", 9, 8, 36},  {"t", 10, 8, 44}, {"dt", 11, 8, 52}, {"ai", 14, 4, 60},
                    {"ws", 24, 3, 64}};
    // Offsets run on from 2, after the status bytes: s 2-6, si 7-8, i 9-12, w 13-14, bo 15, f
    // 16-23, c 24-31, bcd 32-35, d 36-43, t 44-51, dt 52-59, ai 60-63, ws 64-66. That gives
    // recordSize 67 and 13 fields, blob excluded.
    const TDdaHeader& h = table.Header();
    ASSERT_EQ(h.fields.size(), std::size(expected));
    EXPECT_EQ(h.recordSize, 67);
    // The blob field is missing from the table component's field list too, not only from the file
    // header.
    EXPECT_EQ(table.FindFieldIndex("blob"), -1);
    for (const Expect& e : expected) {
        int index = h.FieldIndex(e.name);
        ASSERT_GE(index, 0) << e.name;
        const TDdaField& f = h.fields[static_cast<std::size_t>(index)];
        EXPECT_EQ(f.typeCode, e.type) << e.name;
        EXPECT_EQ(f.size, e.size) << e.name;
        EXPECT_EQ(f.offset, e.offset) << e.name;
    }
}

// The first record pushes each type to a limit or an inexact value. The second sets only i, f and
// s, to zero and empty, and leaves bo and ws unset.
TEST_F(AllTypes, ValuesRoundTripAndZeroIsNull) {
    table.BeginAppend();
    table.FieldNamed("s").SetAsString("abcdefgh");  // cut to 5
    // Smallest 16-bit signed value; w below gets the largest unsigned 16-bit value.
    table.FieldNamed("si").SetAsInteger(-32768);
    table.FieldNamed("i").SetAsInteger(-7);
    table.FieldNamed("w").SetAsInteger(65535);
    table.FieldNamed("bo").SetAsBoolean(true);
    // 0.1 has no exact binary form, so exact equality on read-back shows all 8 bytes are stored
    // unchanged.
    table.FieldNamed("f").SetAsFloat(0.1);
    table.FieldNamed("c").SetAsFloat(12.5);
    table.FieldNamed("bcd").SetAsInteger(99);
    table.FieldNamed("d").SetAsFloat(45000.0);
    table.FieldNamed("t").SetAsFloat(0.25);
    table.FieldNamed("dt").SetAsFloat(45000.5);
    table.FieldNamed("ws").SetAsString("xyz");
    table.PostRecord();
    table.BeginAppend();
    table.FieldNamed("i").SetAsInteger(0);
    table.FieldNamed("f").SetAsFloat(0.0);
    table.FieldNamed("s").SetAsString("");
    table.PostRecord();
    table.Close();
    // Reopening makes the values come from the file rather than the record still in memory, with
    // the table positioned on the first record.
    table.Open();

    EXPECT_EQ(table.FieldNamed("s").AsString(), "abcde");
    EXPECT_EQ(table.FieldNamed("si").AsInteger(), -32768);
    EXPECT_EQ(table.FieldNamed("i").AsString(), "-7");
    EXPECT_EQ(table.FieldNamed("w").AsInteger(), 65535);
    EXPECT_EQ(table.FieldNamed("bo").AsString(), "True");
    EXPECT_EQ(table.FieldNamed("f").AsFloat(), 0.1);
    EXPECT_EQ(table.FieldNamed("c").AsFloat(), 12.5);
    EXPECT_EQ(table.FieldNamed("bcd").AsInteger(), 99);
    EXPECT_EQ(table.FieldNamed("d").AsFloat(), 45000.0);
    EXPECT_EQ(table.FieldNamed("t").AsFloat(), 0.25);
    EXPECT_EQ(table.FieldNamed("dt").AsFloat(), 45000.5);
    // ai was never set; the table numbers the two records 1 and 2 by itself.
    EXPECT_EQ(table.FieldNamed("ai").AsInteger(), 1);
    EXPECT_EQ(table.FieldNamed("ws").AsString(), "xyz");
    table.GoNext();
    EXPECT_EQ(table.FieldNamed("ai").AsInteger(), 2);
    // A stored zero, an empty string and a never-set field all read back as null, and their bytes
    // in the record image are all zero. In the file, zero and null cannot be told apart.
    for (const char* name : {"i", "f", "s", "bo", "ws"}) {
        EXPECT_TRUE(table.FieldNamed(name).IsNull()) << name;
        const uint8_t* image = table.RecordImage();
        const TDdaField& f = table.Header().fields[table.FieldNamed(name).Index()];
        for (std::size_t k = 0; k < f.size; ++k)
            EXPECT_EQ(image[f.offset + k], 0) << name;
    }
    // A null field still converts to 0 and "" instead of failing.
    EXPECT_EQ(table.FieldNamed("i").AsInteger(), 0);
    EXPECT_EQ(table.FieldNamed("s").AsString(), "");
}

TEST_F(AllTypes, OutOfRangeAndUnreadableValuesAreRefusedWithTheTableName) {
    table.BeginAppend();
    EXPECT_THROW(
        {
            try {
                // 40000 is above the 16-bit smallint maximum. The message starts with the
                // component name given at construction, "T".
                table.FieldNamed("si").SetAsInteger(40000);
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "T: The value 40000 is out of range for field 'si'");
                // Rethrown so that EXPECT_THROW also sees the Error after the message check.
                throw;
            }
        },
        Error);
    // The word field takes no negative value. "12x" is refused as a whole rather than read up to
    // the first non-digit.
    EXPECT_THROW(table.FieldNamed("w").SetAsInteger(-1), Error);
    EXPECT_THROW(table.FieldNamed("i").SetAsString("12x"), Error);
    // The refused assignments leave the append in progress, so a valid string can still be parsed
    // into the field.
    table.FieldNamed("i").SetAsString("12");
    EXPECT_EQ(table.FieldNamed("i").AsInteger(), 12);
}

TEST_F(AllTypes, AutoIncrementCounterSurvivesReopening) {
    for (int i = 0; i < 2; ++i) {
        table.BeginAppend();
        table.PostRecord();
    }
    table.Close();
    // The reopen between the appends shows the counter comes back from the file: records 1 and 2
    // before it, 3 after.
    table.Open();
    table.BeginAppend();
    table.PostRecord();
    EXPECT_EQ(table.FieldNamed("ai").AsInteger(), 3);
}

TEST(DdaFormat, StringsFillTheirFieldOrAreCut) {
    ScratchFolder folder;
    TDsDatabase db;
    db.SetDatabaseName(folder.Path());
    CreateCatalogueTable(db, "dirnames.dda", false);
    TDsDdaTable t;
    t.SetDatabase(&db);
    t.SetTableName("dirnames.dda");
    t.Open();
    // Exactly the 100-byte width of DIR_VAR, and then one character over.
    const std::string hundred(100, 'k');
    t.BeginAppend();
    t.FieldNamed("DIR_VAR").SetAsString(hundred);
    t.PostRecord();
    t.BeginAppend();
    t.FieldNamed("DIR_VAR").SetAsString(hundred + "Z");
    t.PostRecord();
    t.Close();
    auto bytes = ReadBytes(folder.File("dirnames.dda"));
    // Last byte of DIR_VAR in the first record: data offset 196, plus field offset 6, plus 99.
    EXPECT_EQ(bytes[196 + 6 + 99], 'k');
    EXPECT_EQ(bytes[196 + 106], 0);  // the next field starts right after, no terminator
    t.Open();
    EXPECT_EQ(t.FieldNamed("DIR_VAR").AsString(), hundred);
    t.GoNext();
    // The 101-character value was cut to 100, dropping the trailing Z.
    EXPECT_EQ(t.FieldNamed("DIR_VAR").AsString(), hundred);
}

TEST(DdaFormat, DeletedRecordKeepsItsSlot) {
    ScratchFolder folder;
    TDsDatabase db;
    db.SetDatabaseName(folder.Path());
    TDsDdaTable t("T");
    OpenDirTableWithRows(db, "dirnames.dda", t, 3, false);
    // Slots count from 1: slot 2 holds b = 2.
    t.SetSlotNo(2);
    t.DeleteRecord();
    EXPECT_EQ(t.FieldNamed("b").AsInteger(), 3);  // moved on to the next record
    EXPECT_EQ(t.LiveCount(), 2u);
    t.Close();
    auto bytes = ReadBytes(folder.File("dirnames.dda"));
    ASSERT_EQ(bytes.size(), 196u + 3 * 356);
    EXPECT_EQ(bytes[25], 3);  // record count unchanged
    EXPECT_EQ(bytes[29], 1);  // deleted count
    // Slot 2's status byte, 1 when it was appended, reads 0x10 after the delete. The record keeps
    // its place, so the file length is unchanged.
    EXPECT_EQ(bytes[196 + 356], 0x10);
    EXPECT_EQ(bytes[196 + 356 + 1], 0);

    // With deleted records shown, the deleted slot is visible and counted again, so it can be
    // reached by its slot number.
    t.SetShowDeleted(true);
    t.Open();
    EXPECT_EQ(t.LiveCount(), 3u);
    t.SetSlotNo(2);
    EXPECT_EQ(t.SlotNo(), 2u);
    t.DeleteRecord();  // already deleted: counted once
    EXPECT_EQ(t.LiveCount(), 3u);
    t.Close();
    // The deleted count in the file is still 1 after deleting the same slot a second time.
    EXPECT_EQ(ReadBytes(folder.File("dirnames.dda"))[29], 1);
    t.Open();
    t.SetSlotNo(2);
    t.UndeleteRecord();
    t.Close();
    bytes = ReadBytes(folder.File("dirnames.dda"));
    // Undelete sets the status byte to 4, not back to the appended value 1, and brings the deleted
    // count to zero.
    EXPECT_EQ(bytes[196 + 356], 4);
    EXPECT_EQ(bytes[29], 0);
}

TEST(DdaFormat, FixtureWrittenFromTheLayoutReadsBack) {
    // Reads a fixture file directly, without a database or table component. Next steps through the
    // records, and Record gives access to the current one by field index.
    DdaReader reader(test::Fixture("dirnames_three_rows.dda"));
    const std::size_t b = reader.FieldIndex("B");
    const std::size_t key = reader.FieldIndex("dir_var");
    const std::size_t name = reader.FieldIndex("DIRNAME");
    std::vector<std::string> rows;
    while (reader.Next())
        rows.push_back(std::to_string(reader.Record().Integer(b)) + " " +
                       std::string(reader.Record().String(key)) + " " +
                       std::string(reader.Record().String(name)));
    EXPECT_EQ(rows, (std::vector<std::string>{"1 00 root", "2 01 A", "3 0001 B"}));
    EXPECT_EQ(reader.LiveCount(), 3u);
    EXPECT_THROW(reader.FieldIndex("nope"), Error);
}

// --- damaged files -----------------------------------------------------------

struct DamageCase {
    // Fixture file that each case copies into a scratch folder as dirnames.dda before opening it.
    const char* file;
    bool corrupt;         // CorruptError rather than a plain Error
    const char* message;  // the start of the message, after "DsPdxTable1: "
    const char* detail;   // a part of the reason
};

class DamagedTable : public ::testing::TestWithParam<DamageCase> {};

// Only CorruptError is caught, so any other exception escapes and fails the case. The message must
// begin with the component name and the given start, contain the full path of the copy, and
// include the detail.
TEST_P(DamagedTable, FailsToOpenWithItsMessageAndStaysClosed) {
    const DamageCase& c = GetParam();
    ScratchFolder folder;
    auto bytes = ReadBytes(test::Fixture(c.file));
    // Working on a copy lets the test check afterwards that the failed open left every byte as it
    // was.
    test::WriteBytes(folder.File("dirnames.dda"), bytes);
    TDsDatabase db;
    db.SetDatabaseName(folder.Path());
    TDsDdaTable t("DsPdxTable1");
    t.SetDatabase(&db);
    t.SetTableName("dirnames.dda");
    try {
        t.Open();
        FAIL() << c.file << " opened";
    } catch (const CorruptError& e) {
        EXPECT_TRUE(c.corrupt) << e.what();
        std::string text = e.what();
        EXPECT_EQ(text.rfind(std::string("DsPdxTable1: ") + c.message, 0), 0u) << text;
        EXPECT_NE(text.find(folder.File("dirnames.dda")), std::string::npos) << text;
        EXPECT_NE(text.find(c.detail), std::string::npos) << text;
    }
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(ReadBytes(folder.File("dirnames.dda")), bytes);  // untouched
    // The fast reader refuses it the same way.
    EXPECT_THROW(DdaReader reader(test::Fixture(c.file)), CorruptError);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DamagedTable,
    ::testing::Values(
        DamageCase{"empty_file.dda", true, "Invalid database file", "0 bytes long"},
        DamageCase{"truncated_header.dda", true, "Invalid database file", "100 bytes long"},
        DamageCase{"wrong_magic.dda", true, "Invalid database file", "J+"},
        DamageCase{"wrong_check_word.dda", true, "Invalid database file", "check word 1"},
        DamageCase{"encrypted_flag.dda", true, "Table crypted", "password"},
        DamageCase{"bad_record_size.dda", true, "Invalid database file", "record size 300"},
        DamageCase{"bad_data_offset.dda", true, "Invalid database file", "data offset 200"},
        DamageCase{"zero_fields.dda", true, "Invalid database file", "no field"},
        DamageCase{"cut_in_descriptors.dda", true, "Cannot read file", "field descriptors"},
        DamageCase{"string_field_past_record.dda", true, "Invalid database file",
                   "record size 356"},
        DamageCase{"unknown_field_type.dda", true, "Invalid database file", "type code 15"},
        DamageCase{"bad_integer_size.dda", true, "Invalid database file",
                   "field 1 (b) has the size 8"},
        DamageCase{"unterminated_field_name.dda", true, "Invalid database file",
                   "field 3 has no valid name"},
        DamageCase{"deleted_beyond_count.dda", true, "Invalid database file", "deleted count 4"},
        DamageCase{"too_many_fields.dda", true, "Invalid database file", "before field 4"}),
    [](const auto& info) {
        // gtest parameter names allow only letters, digits and underscores, so the extension is
        // dropped: "empty_file.dda" becomes "empty_file".
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

TEST(DdaFormat, CutLastRecordEndsTheTableAndAppendsFollowTheLastWholeRecord) {
    ScratchFolder folder;
    test::WriteBytes(folder.File("t.dda"), ReadBytes(test::Fixture("cut_last_record.dda")));
    TDsDatabase db;
    db.SetDatabaseName(folder.Path());
    TDsDdaTable t("T");
    t.SetDatabase(&db);
    t.SetTableName("t.dda");
    // The header claims 3 records, but the file holds two whole ones and part of a third. The
    // table ends after the second.
    t.Open();
    std::vector<int64_t> seen;
    for (t.GoFirst(); !t.AtEnd(); t.GoNext())
        seen.push_back(t.FieldNamed("b").AsInteger());
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));
    t.GoLast();
    EXPECT_EQ(t.FieldNamed("b").AsInteger(), 2);
    // The header claimed 3 records; an append must not leave a hole of zeros.
    t.BeginAppend();
    t.FieldNamed("b").SetAsInteger(9);
    // The new record goes into slot 3 at 196 + 2 * 356, over the partial bytes. The file then ends
    // at exactly three records, and the header count stays 3.
    t.PostRecord();
    t.Close();
    auto bytes = ReadBytes(folder.File("t.dda"));
    EXPECT_EQ(bytes.size(), 196u + 3 * 356);
    EXPECT_EQ(bytes[25], 3);
    // Low byte of b in the third record, right after its two status bytes.
    EXPECT_EQ(bytes[196 + 2 * 356 + 2], 9);
    // A separate reader sees three whole records and no zero-filled gap.
    DdaReader reader(folder.File("t.dda"));
    int count = 0;
    while (reader.Next())
        ++count;
    EXPECT_EQ(count, 3);
}

// --- a table streamed once from start to end ----------------------------------

// The rows (b, DIR_VAR) of a table read through a reader.
std::vector<std::pair<int64_t, std::string>> RowsOf(DdaReader& reader) {
    // Reads every remaining record; both FieldIndex calls must succeed, so this fits only tables
    // that have b and DIR_VAR.
    std::vector<std::pair<int64_t, std::string>> rows;
    const std::size_t b = reader.FieldIndex("b"), key = reader.FieldIndex("DIR_VAR");
    while (reader.Next())
        rows.emplace_back(reader.Record().Integer(b), std::string(reader.Record().String(key)));
    return rows;
}

TEST(ForwardStorage, AStreamedTableReadsAsTheFileInSmallPulls) {
    ScratchFolder folder;
    TDsDatabase db;
    db.SetDatabaseName(folder.Path());
    {
        // More rows than one block of the reader holds.
        TDsDdaTable t("T");
        // 3000 records of 356 bytes make a file of 196 + 1,068,000 bytes.
        OpenDirTableWithRows(db, "d.dda", t, 3000, true);
        t.Close();
    }
    const std::vector<uint8_t> bytes = ReadBytes(folder.File("d.dda"));
    DdaReader fromFile(folder.File("d.dda"));
    // Rows read straight from the file are the reference that the streamed reads must reproduce.
    const auto expected = RowsOf(fromFile);
    ASSERT_EQ(expected.size(), 3000u);

    // The stream hands out at most 1000 bytes a pull; `cut` ends it early.
    for (std::size_t cut : {bytes.size(), bytes.size() - 356 * 10 - 100}) {
        SCOPED_TRACE(cut);
        std::size_t at = 0;
        auto pull = [&](uint8_t* into, std::size_t size) {
            // Gives no more than was asked for, no more than 1000, and nothing past the cut. Once
            // `at` reaches the cut it returns 0, which ends the stream.
            std::size_t n = std::min({size, std::size_t{1000}, cut - at});
            std::memcpy(into, bytes.data() + at, n);
            at += n;
            return n;
        };
        // The declared size is always the full file, so the reader learns of a cut only when a
        // pull comes back short.
        DdaReader streamed(std::make_unique<ForwardStorage>(pull, bytes.size(), "s.dda"));
        auto rows = RowsOf(streamed);
        // A stream cut short ends the table at its last whole record.
        const std::size_t whole = cut == bytes.size() ? 3000 : 3000 - 11;
        ASSERT_EQ(rows.size(), whole);
        // The streamed rows must equal the leading rows read from the file, in the same order.
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), expected.begin()));
    }
}

TEST(ForwardStorage, GoingBackAndWritingAreRefused) {
    const std::string text = "0123456789";
    std::size_t at = 0;
    // The callback hands out bytes in order, from a position that only moves forward.
    ForwardStorage s(
        [&](uint8_t* into, std::size_t size) {
            std::size_t n = std::min(size, text.size() - at);
            std::memcpy(into, text.data() + at, n);
            at += n;
            return n;
        },
        text.size(), "s.dda");
    char buffer[4] = {};
    EXPECT_EQ(s.ReadAt(2, buffer, 3), 3);  // the gap before it is skipped
    EXPECT_EQ(std::string(buffer, 3), "234");
    // The position is now 5, after bytes 2-4. Offset 0 lies behind it, so the read is refused with
    // -ESPIPE instead of being re-read.
    EXPECT_EQ(s.ReadAt(0, buffer, 1), -ESPIPE);
    EXPECT_EQ(s.ReadAt(8, buffer, 4), 2);  // short at the end
    EXPECT_EQ(std::string(buffer, 2), "89");
    // Writing and locking fail with -EROFS. Size reports the length given at construction, not the
    // number of bytes pulled so far.
    EXPECT_EQ(s.WriteAt(10, "x", 1), -EROFS);
    EXPECT_EQ(s.LockForWriting(), -EROFS);
    EXPECT_EQ(s.Size(), 10);
}

// --- failing disk ------------------------------------------------------------

// A storage that fails reads or writes from a given byte offset on.
class FailingStorage final : public DdaStorage {
  public:
    // Wraps an in-memory copy of `bytes`. failReads picks which direction fails; the other passes
    // through to the copy unchanged.
    FailingStorage(std::vector<uint8_t> bytes, uint64_t failFrom, bool failReads)
        : inner_(std::move(bytes), "failing.dda"), failFrom_(failFrom), failReads_(failReads) {}
    const std::string& Name() const override { return inner_.Name(); }
    long long ReadAt(uint64_t offset, void* buffer, std::size_t size) override {
        // A read fails as soon as any of its bytes would reach failFrom; a read ending exactly at
        // failFrom still succeeds.
        if (failReads_ && offset + size > failFrom_)
            return -EIO;
        return inner_.ReadAt(offset, buffer, size);
    }
    int WriteAt(uint64_t offset, const void* buffer, std::size_t size) override {
        // Writes fail by the same rule with -ENOSPC, but only when failReads is false.
        if (!failReads_ && offset + size > failFrom_)
            return -ENOSPC;
        return inner_.WriteAt(offset, buffer, size);
    }
    long long Size() override { return inner_.Size(); }
    // Sync and locking always succeed here, so reads or writes are the only operations that can
    // fail.
    int Sync() override { return 0; }
    int LockForWriting() override { return 0; }

  private:
    MemoryStorage inner_;
    uint64_t failFrom_;
    bool failReads_;
};

TEST(DdaFormat, ReadErrorIsReportedNotTakenForTheEnd) {
    auto bytes = ReadBytes(test::Fixture("dirnames_three_rows.dda"));
    DdaOpenOptions options;
    options.owner = "T";
    // Only reads reaching byte 300 fail, so opening the storage succeeds and the failure shows up
    // when records are read.
    auto handle =
        TDdaHandle::OpenStorage(std::make_unique<FailingStorage>(bytes, 300, true), options);
    try {
        handle->NextVisible(0);
        FAIL();
    } catch (const Error& e) {
        // The error carries the owner from the options, the storage name and the system text for
        // EIO. It must not come back as "no more records".
        EXPECT_STREQ(e.what(), "T: Cannot read file \"failing.dda\" (Input/output error)");
    }
}

TEST(DdaFormat, FailedWriteKeepsRecordsPendingAndTheHeaderUnchanged) {
    // A one-integer table has records of 2 + 4 = 6 bytes. The first appended record ends exactly
    // at failFrom, so a write of it alone passes the check, while any write reaching the second
    // record's bytes fails.
    auto bytes = TDdaHandle::EmptyTableBytes({{"b", TFieldType::ftInteger, 0}});
    auto storage = std::make_unique<FailingStorage>(bytes, bytes.size() + 6, false);
    DdaOpenOptions options;
    auto handle = TDdaHandle::OpenStorage(std::move(storage), options);
    std::vector<uint8_t> image(handle->Header().recordSize);
    handle->InitNewRecord(image.data());
    handle->Append(image.data());
    handle->Append(image.data());  // the second record lies past the failing offset
    EXPECT_THROW(handle->Flush(), Error);
    // RecordCount includes the records still pending. The header's count stays at zero because the
    // failed flush did not rewrite it.
    EXPECT_EQ(handle->RecordCount(), 2u);
    EXPECT_EQ(handle->Header().recordCount, 0u);
    EXPECT_NE(handle->Image(2), nullptr);  // still there for a retry
    // Close fails the same way, yet still leaves the handle closed.
    EXPECT_THROW(handle->Close(), Error);
    EXPECT_FALSE(handle->IsOpen());
}

TEST(DdaFormat, WriteErrorOfARealFileReachesTheCaller) {
    ScratchFolder folder;
    TDsDatabase db;
    db.SetDatabaseName(folder.Path());
    CreateCatalogueTable(db, "dirnames.dda", false);
    TDsDdaTable t("DsPdxTable3");
    t.SetDatabase(&db);
    t.SetTableName("dirnames.dda");
    t.Open();
    t.BeginAppend();
    t.PostRecord();
    // The file may not grow past 300 bytes: the pending record cannot land.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // The file is 196 bytes now, and the pending record would end at 552, above the 300-byte
    // limit.
    small.rlim_cur = 300;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string message;
    try {
        t.Flush();
    } catch (const Error& e) {
        message = e.what();
    }
    // The limit and handler are restored before any check, so the retry below and the rest of the
    // run write normally.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(message.rfind("DsPdxTable3: Cannot write file \"" + folder.File("dirnames.dda"), 0),
              0u)
        << message;
    t.Flush();  // the retry succeeds once the disk takes it
    t.Close();
    EXPECT_EQ(ReadBytes(folder.File("dirnames.dda")).size(), 196u + 356);
}

TEST(DdaFormat, CreationRefusesFieldListsThatCannotMakeATable) {
    ScratchFolder folder;
    TDsDatabase db;
    db.SetDatabaseName(folder.Path());
    TDsDdaTable t("T");
    t.SetDatabase(&db);
    t.SetTableName("x.dda");
    // A blob gets no slot in the file, so a table of only blobs would have no stored field.
    t.SetFieldDefs({{"blob", TFieldType::ftBlob, 0}});
    EXPECT_THROW(t.CreateTableFile(), Error);
    // A 64-character field name is refused.
    t.SetFieldDefs({{std::string(64, 'n'), TFieldType::ftInteger, 0}});
    EXPECT_THROW(t.CreateTableFile(), Error);
    // With the two status bytes, two 40000-byte strings would make an 80002-byte record, more than
    // the two size bytes at 20-21 can hold.
    t.SetFieldDefs({{"a", TFieldType::ftString, 40000}, {"b", TFieldType::ftString, 40000}});
    EXPECT_THROW(t.CreateTableFile(), Error);
    // None of the three refused definitions leaves a file behind.
    EXPECT_FALSE(std::filesystem::exists(folder.File("x.dda")));
}

}  // namespace
}  // namespace pellmar
