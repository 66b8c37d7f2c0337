// The table components: database connection, open and close, moving,
// fields, appending and editing, FindRecord, filters, sharing modes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/errors.h"
#include "store/dda_reader.h"
#include "store/ds_database.h"
#include "store/ds_table.h"
#include "store_test_util.h"

namespace pellmar {
namespace {

using test::ScratchFolder;

// Expects `statement` to throw an Error whose message is exactly `text`.
#define EXPECT_MESSAGE(statement, text)                          \
    do {                                                         \
        try {                                                    \
            statement;                                           \
            ADD_FAILURE() << "no error from " #statement;        \
        } catch (const Error& e) {                               \
            EXPECT_EQ(std::string(e.what()), std::string(text)); \
        }                                                        \
    } while (0)

// One record for Fill: the value of b, the DIR_VAR key, and the name stored in DIRNAME or
// FILENAME, whichever column the table has.
struct Row {
    int b;
    const char* key;
    const char* name;
};

// Each test gets a scratch folder as the database and two freshly created, empty tables in it,
// dirnames.dda and filenames.dda, both bound to the one db object and both left closed.
class TableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db.SetDatabaseName(folder.Path());
        // Database must be set before any Open; since both tables share db, connecting,
        // disconnecting or changing db's modes acts on both.
        for (TDsDdaTable* t : {&dirs, &files})
            t->SetDatabase(&db);
        dirs.SetTableName("dirnames.dda");
        files.SetTableName("filenames.dda");
        // A separate creator component writes both files by changing TableName and FieldDefs
        // between CreateTableFile calls, so dirs and files themselves are never opened during
        // SetUp.
        TDsDdaTable creator("DsDdaCreator");
        creator.SetDatabase(&db);
        creator.SetTableName("dirnames.dda");
        // Both layouts start with b and DIR_VAR, which lets Fill and VisibleNumbers work on either
        // table.
        creator.SetFieldDefs({{"b", TFieldType::ftInteger, 0},
                              {"DIR_VAR", TFieldType::ftString, 100},
                              {"DIRNAME", TFieldType::ftString, 250}});
        creator.CreateTableFile();
        creator.SetTableName("filenames.dda");
        creator.SetFieldDefs({{"b", TFieldType::ftInteger, 0},
                              {"DIR_VAR", TFieldType::ftString, 100},
                              {"FILENAME", TFieldType::ftString, 250},
                              {"CRCNUM", TFieldType::ftFloat, 0}});
        creator.CreateTableFile();
    }

    // Appends every row in order through BeginAppend and PostRecord. Open runs whatever the
    // starting state, and the table is closed again only if it was closed on entry, which is how
    // most tests call it.
    void Fill(TDsDdaTable& t, const std::vector<Row>& rows) {
        bool wasOpen = t.Active();
        t.Open();
        for (const Row& r : rows) {
            t.BeginAppend();
            t.FieldNamed("b").SetAsInteger(r.b);
            t.FieldNamed("DIR_VAR").SetAsString(r.key);
            // The name column differs between the two tables: FindFieldIndex gives a negative
            // index for a missing field, so filenames.dda falls back to FILENAME.
            t.FieldNamed(t.FindFieldIndex("DIRNAME") >= 0 ? "DIRNAME" : "FILENAME")
                .SetAsString(r.name);
            t.PostRecord();
        }
        // Closing writes the posted rows, so a later Open of the same file sees them.
        if (!wasOpen)
            t.Close();
    }

    // Collects b from every record the table currently shows, from GoFirst until AtEnd. The
    // TDsField is fetched once and reads whichever record is current, and the cursor is left at
    // the end.
    std::vector<int64_t> VisibleNumbers(TDsDdaTable& t) {
        std::vector<int64_t> out;
        TDsField b = t.FieldNamed("b");
        for (t.GoFirst(); !t.AtEnd(); t.GoNext())
            out.push_back(b.AsInteger());
        return out;
    }

    ScratchFolder folder;
    TDsDatabase db{"DsDatabase3"};
    // The constructor argument is the component name, which prefixes the table's error messages,
    // as in "DsPdxTable5: ...".
    TDsDdaTable dirs{"DsPdxTable5"};
    TDsDdaTable files{"DsPdxTable6"};
};

// --- database ----------------------------------------------------------------

TEST_F(TableTest, ConnectNeedsAFolderName) {
    // A database with no name refuses to connect and stays disconnected.
    TDsDatabase empty;
    EXPECT_MESSAGE(empty.SetConnected(true), "Database name missing");
    EXPECT_FALSE(empty.Connected());
    db.SetConnected(true);
    EXPECT_TRUE(db.Connected());
    // TablePath joins the folder and the file name with a slash.
    EXPECT_EQ(db.TablePath("x.dda"), folder.Path() + "/x.dda");
}

// Opening a table connects its database. Disconnecting closes all three tables, including one
// built outside the fixture, and BeforeDisconnect runs while they are still open, which is what
// the recorded "before 1" shows.
TEST_F(TableTest, DisconnectClosesEveryTableOfTheDatabaseAndCallsItsCallbacks) {
    TDsDdaTable query("DsPdxQRFile");
    query.SetDatabase(&db);
    query.SetTableName("filenames.dda");
    std::vector<std::string> calls;
    db.BeforeDisconnect = [&](TDsDatabase&) {
        calls.push_back("before " + std::to_string(dirs.Active()));
    };
    db.AfterDisconnect = [&](TDsDatabase&) { calls.push_back("after"); };
    dirs.Open();  // connects the database
    files.Open();
    query.Open();
    EXPECT_TRUE(db.Connected());
    // AfterDisconnect runs once, after the tables are closed.
    db.SetConnected(false);
    EXPECT_FALSE(dirs.Active());
    EXPECT_FALSE(files.Active());
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(calls, (std::vector<std::string>{"before 1", "after"}));
}

// SetReadOnly on the database disconnects it, which closes dirs; the table then reports ReadOnly
// itself, so after a reopen it refuses appends.
TEST_F(TableTest, ChangingExclusiveOrReadOnlyOfTheDatabaseDisconnectsAndAppliesToTables) {
    dirs.Open();
    db.SetReadOnly(true);
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(dirs.Active());
    EXPECT_TRUE(dirs.ReadOnly());
    dirs.Open();
    EXPECT_MESSAGE(dirs.BeginAppend(), "DsPdxTable5: Cannot modify a read-only dataset");
    db.SetReadOnly(false);
    // dirs is open again at this point, so the disconnect caused by SetExclusive closes it as
    // well, and the table takes on the exclusive mode.
    db.SetExclusive(true);
    EXPECT_FALSE(dirs.Active());
    EXPECT_TRUE(dirs.Exclusive());
}

// Destroying the database while a table is open closes the table and clears its Database pointer,
// so a later Open fails just as it does with no database at all.
TEST_F(TableTest, DestroyedDatabaseLeavesItsTablesWithoutOne) {
    TDsDdaTable t("T");
    {
        TDsDatabase temporary;
        temporary.SetDatabaseName(folder.Path());
        t.SetDatabase(&temporary);
        t.SetTableName("dirnames.dda");
        t.Open();
    }
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.Database(), nullptr);
    EXPECT_MESSAGE(t.Open(), "T: Missing Database property");
}

// --- open, close, create -----------------------------------------------------

TEST_F(TableTest, OpenNeedsDatabaseTableNameAndAnExistingFile) {
    // Open checks Database first, then TableName, then the file itself; the missing-file message
    // carries the full path and the system's error text.
    TDsDdaTable t("DsPdxTable1");
    t.SetTableName("dirnames.dda");
    EXPECT_MESSAGE(t.Open(), "DsPdxTable1: Missing Database property");
    EXPECT_MESSAGE(t.CreateTableFile(), "DsPdxTable1: Missing Database property");
    t.SetDatabase(&db);
    // An empty TableName counts as missing.
    t.SetTableName("");
    EXPECT_MESSAGE(t.Open(), "DsPdxTable1: Missing TableName property");
    t.SetTableName("missing.dda");
    EXPECT_MESSAGE(t.Open(), "DsPdxTable1: Cannot open file \"" + folder.File("missing.dda") +
                                 "\" (No such file or directory)");
    EXPECT_FALSE(t.Active());
    TDsDdaTable unnamed;  // no component name: no prefix
    unnamed.SetDatabase(&db);
    EXPECT_MESSAGE(unnamed.Open(), "Missing TableName property");
}

// Neither a directory nor a named pipe is accepted as a table. Opening the pipe must fail at once
// rather than wait for a writer, and its message says it is not a regular file.
TEST_F(TableTest, OpeningAFolderOrAFifoFailsWithoutHanging) {
    std::filesystem::create_directory(folder.File("dir.dda"));
    ASSERT_EQ(mkfifo(folder.File("pipe.dda").c_str(), 0600), 0);
    TDsDdaTable t("T");
    t.SetDatabase(&db);
    t.SetTableName("dir.dda");
    // For the folder only an Error is required; its message is not fixed here.
    EXPECT_THROW(t.Open(), Error);
    t.SetTableName("pipe.dda");
    EXPECT_MESSAGE(t.Open(),
                   "T: Cannot open file \"" + folder.File("pipe.dda") + "\" (not a regular file)");
}

// FieldDefs set before Open are discarded: after Open they list the file's three fields, including
// DIRNAME with its width of 250.
TEST_F(TableTest, OpenReplacesFieldDefsWithTheFilesFields) {
    dirs.SetFieldDefs({{"x", TFieldType::ftBoolean, 0}});
    dirs.Open();
    ASSERT_EQ(dirs.FieldDefs().size(), 3u);
    EXPECT_EQ(dirs.FieldDefs()[2].name, "DIRNAME");
    EXPECT_EQ(dirs.FieldDefs()[2].size, 250);
}

// CreateTableFile refuses while the table is open. Once the table is closed, it empties the file
// under the new single-field layout and leaves the table closed.
TEST_F(TableTest, CreateTableFileReplacesAnExistingTableButNeedsTheTableClosed) {
    Fill(dirs, {{1, "00", "root"}});
    dirs.Open();
    EXPECT_MESSAGE(dirs.CreateTableFile(),
                   "DsPdxTable5: Cannot perform this operation on an open dataset");
    dirs.Close();
    dirs.SetFieldDefs({{"b", TFieldType::ftInteger, 0}});
    dirs.CreateTableFile();
    EXPECT_FALSE(dirs.Active());
    dirs.Open();
    EXPECT_EQ(dirs.LiveCount(), 0u);
    EXPECT_EQ(dirs.FieldCount(), 1u);
}

// While the table is open, every property that shapes an open is refused. While it is closed,
// every move, field and edit call is refused, even through a TDsField taken while the table was
// open.
TEST_F(TableTest, PropertiesOfAClosedTableAndOperationsOfAnOpenOne) {
    dirs.Open();
    const std::string open = "DsPdxTable5: Cannot perform this operation on an open dataset";
    EXPECT_MESSAGE(dirs.SetTableName("other.dda"), open);
    EXPECT_MESSAGE(dirs.SetReadOnly(true), open);
    EXPECT_MESSAGE(dirs.SetExclusive(true), open);
    EXPECT_MESSAGE(dirs.SetBufferRecords(50), open);
    EXPECT_MESSAGE(dirs.SetPassword("x"), open);
    EXPECT_MESSAGE(dirs.SetDatabase(nullptr), open);
    dirs.SetBufferRecords(0);  // below 1: ignored, even while open
    // No SetBufferRecords call precedes this one, so 10 is the value the table starts with.
    EXPECT_EQ(dirs.BufferRecords(), 10);
    TDsField b = dirs.FieldNamed("b");
    dirs.Close();
    const std::string closed = "DsPdxTable5: Cannot perform this operation on a closed dataset";
    EXPECT_MESSAGE(dirs.GoFirst(), closed);
    EXPECT_MESSAGE(dirs.GoNext(), closed);
    EXPECT_MESSAGE(dirs.LiveCount(), closed);
    EXPECT_MESSAGE(dirs.SlotNo(), closed);
    EXPECT_MESSAGE(dirs.FieldNamed("b"), closed);
    EXPECT_MESSAGE(dirs.BeginAppend(), closed);
    EXPECT_MESSAGE(dirs.FindRecord("b", int64_t{1}), closed);
    EXPECT_MESSAGE(b.AsInteger(), closed);  // a field kept across a close
    dirs.Open();
    EXPECT_MESSAGE(b.AsInteger(), closed);  // ... or a reopen
}

// --- moving ------------------------------------------------------------------

TEST_F(TableTest, FreshTableIsAtItsEndWithNullFields) {
    // An empty table is AtEnd right after GoFirst and SlotNo is 0; its fields read as zero or
    // empty text, and still do after GoLast.
    dirs.Open();
    dirs.GoFirst();
    EXPECT_TRUE(dirs.AtEnd());
    EXPECT_EQ(dirs.LiveCount(), 0u);
    EXPECT_EQ(dirs.FieldNamed("b").AsInteger(), 0);
    EXPECT_EQ(dirs.FieldNamed("DIR_VAR").AsString(), "");
    EXPECT_EQ(dirs.SlotNo(), 0u);
    dirs.GoLast();
    EXPECT_EQ(dirs.FieldNamed("b").AsInteger(), 0);
}

// Each round reads the last b and appends b+1. On the empty table the first read gives 0, so the
// numbers run 1, 2, 3, and closing and reopening keeps them.
TEST_F(TableTest, SnapshotPatternNumbersRowsFromTheLastOne) {
    dirs.Open();
    for (int i = 0; i < 3; ++i) {
        dirs.GoLast();
        int64_t last = dirs.FieldNamed("b").AsInteger();
        dirs.BeginAppend();
        dirs.FieldNamed("b").SetAsInteger(last + 1);
        dirs.PostRecord();
    }
    EXPECT_EQ(VisibleNumbers(dirs), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(dirs.LiveCount(), 3u);
    dirs.Close();
    dirs.Open();
    EXPECT_EQ(VisibleNumbers(dirs), (std::vector<int64_t>{1, 2, 3}));
}

// A buffer of three records and 2000 rows force many buffer reloads in both directions, and the
// walk back must visit every record exactly once, from 2000 down to 1.
TEST_F(TableTest, WalkingBackwardAndForwardAcrossBlocks) {
    dirs.SetBufferRecords(3);
    std::vector<Row> rows;
    for (int i = 1; i <= 2000; ++i)
        rows.push_back({i, "00", "x"});
    Fill(dirs, rows);
    dirs.Open();
    TDsField b = dirs.FieldNamed("b");
    dirs.GoLast();
    // GoLast already sets AtEnd, so the backward loop is controlled by AtBegin instead.
    EXPECT_TRUE(dirs.AtEnd());
    std::vector<int64_t> backward;
    // AtBegin becomes true only on a GoPrior from the first record, so b=1 is still pushed before
    // the loop stops, which gives 2000 values.
    for (; !dirs.AtBegin(); dirs.GoPrior())
        backward.push_back(b.AsInteger());
    ASSERT_EQ(backward.size(), 2000u);
    EXPECT_EQ(backward.front(), 2000);
    EXPECT_EQ(backward.back(), 1);
    dirs.GoPrior();  // at the first record: stays there
    EXPECT_EQ(b.AsInteger(), 1);
    dirs.GoNext();
    EXPECT_EQ(b.AsInteger(), 2);
    // SetSlotNo jumps straight to a slot number; with no deletions, slot 1500 holds b=1500.
    dirs.SetSlotNo(1500);
    EXPECT_EQ(b.AsInteger(), 1500);
    dirs.GoLast();
    dirs.GoNext();  // past the last record: it stays current, AtEnd is set
    EXPECT_TRUE(dirs.AtEnd());
    EXPECT_EQ(b.AsInteger(), 2000);
}

// Slots keep their numbers after a delete. SetSlotNo on a deleted or nonexistent slot lands on the
// next visible record, or on the previous one when none follows. With slots 1 and 3 deleted only
// slot 2 is left, so every request, even 99, gives 2.
TEST_F(TableTest, SlotNoOnADeletedRecordMovesToTheNextVisibleThenThePrevious) {
    Fill(dirs, {{1, "00", "a"}, {2, "01", "b"}, {3, "02", "c"}});
    dirs.Open();
    dirs.SetSlotNo(3);
    dirs.DeleteRecord();
    EXPECT_EQ(dirs.SlotNo(), 2u);  // nothing after it: the previous one
    dirs.SetSlotNo(1);
    // Deleting slot 1 moves forward to slot 2, because a visible record follows it.
    dirs.DeleteRecord();
    EXPECT_EQ(dirs.SlotNo(), 2u);
    dirs.SetSlotNo(3);
    EXPECT_EQ(dirs.SlotNo(), 2u);
    dirs.SetSlotNo(1);
    EXPECT_EQ(dirs.SlotNo(), 2u);
    dirs.SetSlotNo(99);
    EXPECT_EQ(dirs.SlotNo(), 2u);
    EXPECT_EQ(VisibleNumbers(dirs), (std::vector<int64_t>{2}));
    EXPECT_EQ(dirs.LiveCount(), 1u);
    // RecordCount counts every slot, deleted ones included, while LiveCount counts only the
    // visible ones.
    EXPECT_EQ(dirs.RecordCount(), 3u);
    // With ShowDeleted, the deleted records are walked again and LiveCount counts them too.
    dirs.SetShowDeleted(true);
    EXPECT_EQ(VisibleNumbers(dirs), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(dirs.LiveCount(), 3u);
}

// --- fields ------------------------------------------------------------------

TEST_F(TableTest, FieldNamedIgnoresCaseAndNamesAMissingField) {
    // Field names match regardless of case. An integer field also reads as text and as a float,
    // and a missing name throws with the table's prefix.
    Fill(files, {{7, "00", "a.txt"}});
    files.Open();
    EXPECT_EQ(files.FieldNamed("filename").AsString(), "a.txt");
    EXPECT_EQ(files.FieldNamed("B").AsString(), "7");
    EXPECT_EQ(files.FieldNamed("b").AsFloat(), 7.0);
    EXPECT_MESSAGE(files.FieldNamed("SIZE"), "DsPdxTable6: Field 'SIZE' not found");
}

// Outside Append or Edit, both a field write and PostRecord are refused with the same message.
TEST_F(TableTest, SettingAFieldNeedsAppendOrEdit) {
    Fill(dirs, {{1, "00", "root"}});
    dirs.Open();
    EXPECT_MESSAGE(dirs.FieldNamed("b").SetAsInteger(5),
                   "DsPdxTable5: Dataset not in edit or insert mode");
    EXPECT_MESSAGE(dirs.PostRecord(), "DsPdxTable5: Dataset not in edit or insert mode");
}

// Duplicate names are found without regard to case: of b, B and b, the second and third get the
// suffixes _1 and _2 and keep their own spelling.
TEST_F(TableTest, RepeatedFieldNamesGetSuffixes) {
    TDsDdaTable t("T");
    t.SetDatabase(&db);
    t.SetTableName("dup.dda");
    t.SetFieldDefs({{"b", TFieldType::ftInteger, 0},
                    {"B", TFieldType::ftInteger, 0},
                    {"b", TFieldType::ftWord, 0}});
    t.CreateTableFile();
    t.Open();
    EXPECT_EQ(t.Field(0).Name(), "b");
    EXPECT_EQ(t.Field(1).Name(), "B_1");
    EXPECT_EQ(t.Field(2).Name(), "b_2");
    // A suffixed name is looked up like any other and keeps its field's type.
    EXPECT_EQ(t.FieldNamed("b_2").Type(), TFieldType::ftWord);
}

// --- changing ----------------------------------------------------------------

TEST_F(TableTest, EditRewritesInPlaceAndCancelDropsChanges) {
    // An edit shows its new value before it is posted. A second edit is cancelled and the earlier
    // value stays, and an append that is begun and then cancelled adds nothing.
    Fill(dirs, {{1, "00", "root"}, {2, "01", "A"}});
    dirs.Open();
    dirs.SetSlotNo(2);
    dirs.BeginEdit();
    dirs.FieldNamed("DIRNAME").SetAsString("renamed");
    EXPECT_EQ(dirs.FieldNamed("DIRNAME").AsString(), "renamed");  // reads the edited record
    dirs.PostRecord();
    dirs.BeginEdit();
    dirs.FieldNamed("DIRNAME").SetAsString("dropped");
    dirs.CancelRecord();
    EXPECT_EQ(dirs.FieldNamed("DIRNAME").AsString(), "renamed");
    dirs.BeginAppend();
    dirs.CancelRecord();
    dirs.Close();
    dirs.Open();
    EXPECT_EQ(dirs.LiveCount(), 2u);
    dirs.SetSlotNo(2);
    EXPECT_EQ(dirs.FieldNamed("DIRNAME").AsString(), "renamed");
    // The file size must equal the size the file had with two records, so neither the edit nor the
    // cancelled append made the file grow.
    EXPECT_EQ(test::ReadBytes(folder.File("dirnames.dda")).size(), 196u + 2 * 356);
}

// On an empty table there is no current record, so both BeginEdit and DeleteRecord are refused.
TEST_F(TableTest, EditAndDeleteNeedACurrentRecord) {
    dirs.Open();
    EXPECT_MESSAGE(dirs.BeginEdit(), "DsPdxTable5: Not a current record");
    EXPECT_MESSAGE(dirs.DeleteRecord(), "DsPdxTable5: Not a current record");
}

// Moving while appending posts the record first: the state returns to Browse, and GoFirst lands on
// the new record, which is the only one.
TEST_F(TableTest, NavigationPostsAnUnfinishedAppend) {
    dirs.Open();
    dirs.BeginAppend();
    dirs.FieldNamed("b").SetAsInteger(4);
    dirs.GoFirst();
    EXPECT_EQ(dirs.State(), TDsTableState::Browse);
    EXPECT_EQ(dirs.FieldNamed("b").AsInteger(), 4);
}

TEST_F(TableTest, CloseDropsAnUnpostedRecordButWritesPostedOnes) {
    dirs.Open();
    dirs.BeginAppend();
    dirs.FieldNamed("b").SetAsInteger(1);
    dirs.PostRecord();
    dirs.BeginAppend();
    dirs.FieldNamed("b").SetAsInteger(2);
    dirs.Close();
    // A DdaReader on the closed file counts one live record, so only b=1 was written and the
    // second, unposted append was dropped.
    DdaReader reader(folder.File("dirnames.dda"));
    EXPECT_EQ(reader.LiveCount(), 1u);
}

// The table's own ReadOnly property, and not only the database's, refuses every kind of change,
// and the record count is unchanged.
TEST_F(TableTest, ReadOnlyTableRefusesChanges) {
    Fill(dirs, {{1, "00", "root"}});
    dirs.SetReadOnly(true);
    dirs.Open();
    const std::string refused = "DsPdxTable5: Cannot modify a read-only dataset";
    EXPECT_MESSAGE(dirs.BeginAppend(), refused);
    EXPECT_MESSAGE(dirs.BeginEdit(), refused);
    EXPECT_MESSAGE(dirs.DeleteRecord(), refused);
    EXPECT_EQ(dirs.LiveCount(), 1u);
}

// --- FindRecord --------------------------------------------------------------

TEST_F(TableTest, FindRecordMatchesWholeStringsExactly) {
    // Rows 3 and 4 share the key "ab". An exact search must pick row 3 and skip AB, which differs
    // in case, and abc, which is longer.
    Fill(dirs, {{1, "AB", "x"}, {2, "abc", "y"}, {3, "ab", "z"}, {4, "ab", "w"}});
    dirs.Open();
    ASSERT_TRUE(dirs.FindRecord("DIR_VAR", "ab"));
    EXPECT_EQ(dirs.FieldNamed("b").AsInteger(), 3);  // the first match, not AB nor abc
    ASSERT_TRUE(dirs.FindRecord("b", int64_t{2}));
    EXPECT_EQ(dirs.FieldNamed("DIR_VAR").AsString(), "abc");
    ASSERT_TRUE(dirs.FindRecord("b", "4"));  // an integer field takes a string key as integer
    EXPECT_EQ(dirs.FieldNamed("DIRNAME").AsString(), "w");
    // Ignoring case, AB in row 1 becomes the first match.
    ASSERT_TRUE(dirs.FindRecord("DIR_VAR", "ab", {.caseInsensitive = true}));
    EXPECT_EQ(dirs.FieldNamed("b").AsInteger(), 1);
    // With partialKey the key is a pattern in which ? stands for one character, so a?c matches
    // only abc.
    ASSERT_TRUE(dirs.FindRecord("DIR_VAR", "a?c", {.partialKey = true}));
    EXPECT_EQ(dirs.FieldNamed("b").AsInteger(), 2);
    EXPECT_FALSE(dirs.FindRecord("DIR_VAR", "a*"));  // no pattern without the option
}

// Key names are separated by ';', with one value per key. Quote characters in a value are matched
// as plain text, so a value that contains quotes and OR matches nothing rather than every record.
TEST_F(TableTest, FindRecordOnTwoKeysTakesQuotesAsPlainCharacters) {
    Fill(files, {{1, "01", "it's.txt"}, {2, "02", "it's.txt"}, {3, "02", "x' OR '1'='1"}});
    files.Open();
    // Row 1 has the same file name but the key 01, so row 2 is the first to match both keys.
    ASSERT_TRUE(files.FindRecord("DIR_VAR;FILENAME", {std::string("02"), std::string("it's.txt")}));
    EXPECT_EQ(files.FieldNamed("b").AsInteger(), 2);
    EXPECT_FALSE(
        files.FindRecord("DIR_VAR;FILENAME", {std::string("01"), std::string("x' OR '1'='1")}));
}

// With 3000 rows the failed search runs across many buffers, yet the slot and the field values
// must come back to slot 17.
TEST_F(TableTest, FailedFindRecordLeavesThePositionAsItWas) {
    std::vector<Row> rows;
    for (int i = 1; i <= 3000; ++i)
        rows.push_back({i, "00", "f"});
    Fill(files, rows);
    files.Open();
    files.SetSlotNo(17);
    EXPECT_FALSE(files.FindRecord("b", int64_t{5000}));
    EXPECT_EQ(files.SlotNo(), 17u);
    EXPECT_EQ(files.FieldNamed("b").AsInteger(), 17);
    // Unknown key names are skipped; none left means no match, not the first record.
    EXPECT_FALSE(files.FindRecord("nosuch", "x"));
    // Once nosuch is dropped, b alone is the key, and 9 is found at slot 9.
    EXPECT_TRUE(files.FindRecord("nosuch;b", int64_t{9}));
    EXPECT_EQ(files.SlotNo(), 9u);
    // More key fields than values.
    EXPECT_FALSE(files.FindRecord("DIR_VAR;b", "00"));
    // The refused search with too few values leaves the cursor where the last success put it.
    EXPECT_EQ(files.SlotNo(), 9u);
}

// Deleted slot 2 is passed over, so the search for 01 finds slot 3. Under a filter for 00 only
// slot 1 is visible, so b=3 is not found.
TEST_F(TableTest, FindRecordSkipsDeletedAndFilteredRecords) {
    Fill(dirs, {{1, "00", "a"}, {2, "01", "b"}, {3, "01", "c"}});
    dirs.Open();
    dirs.SetSlotNo(2);
    dirs.DeleteRecord();
    ASSERT_TRUE(dirs.FindRecord("DIR_VAR", "01"));
    EXPECT_EQ(dirs.SlotNo(), 3u);
    dirs.SetFilter("DIR_VAR='00'");
    dirs.SetFiltered(true);
    EXPECT_FALSE(dirs.FindRecord("b", int64_t{3}));
}

// --- filters -----------------------------------------------------------------

TEST_F(TableTest, FilterShowsOnlyMatchingRecordsInFileOrder) {
    // Row 4's key 0001 begins with 00 but is not equal to it, so the filter for 00 shows rows 1, 3
    // and 5 only.
    Fill(files, {{1, "00", "a"}, {2, "01", "b"}, {3, "00", "c"}, {4, "0001", "d"}, {5, "00", "e"}});
    TDsDdaTable query("DsPdxQRFile");
    query.SetDatabase(&db);
    query.SetTableName("filenames.dda");
    // Filtered and Filter are set before Open, so the filter already applies to the first read.
    query.SetFiltered(true);
    query.SetFilter("DIR_VAR='00'");
    query.Open();
    EXPECT_EQ(VisibleNumbers(query), (std::vector<int64_t>{1, 3, 5}));
    EXPECT_EQ(query.LiveCount(), 5u);  // the filter does not change the count
    query.SetFilter("DIR_VAR='01'");
    EXPECT_EQ(query.FieldNamed("b").AsInteger(), 2);  // went to the first visible record
    query.SetFiltered(false);
    EXPECT_EQ(VisibleNumbers(query), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    query.SetFiltered(true);
    // No record has 0A; with the case-insensitive, non-partial options there is still no match.
    query.SetFilter("DIR_VAR='0A'");
    EXPECT_TRUE(query.AtEnd());
    query.SetFilterOptions({.foCaseInsensitive = true, .foNoPartialCompare = true});
    EXPECT_TRUE(query.AtEnd());
    // Under foNoPartialCompare the * is literal, so no key equals 000*.
    query.SetFilter("DIR_VAR='000*'");  // a pattern only without foNoPartialCompare
    EXPECT_TRUE(query.AtEnd());
    // Clearing the options makes * a wildcard again, and only 0001 begins with 000.
    query.SetFilterOptions({});
    EXPECT_EQ(VisibleNumbers(query), (std::vector<int64_t>{4}));
}

// A bad filter makes Open throw and leaves the table closed. On an open table, a bad SetFilter
// throws and keeps the previous filter in force, whether the text fails to parse or parses to
// something with no value.
TEST_F(TableTest, MalformedFilterKeepsATableClosedOrTheOldFilter) {
    Fill(files, {{1, "00", "a"}, {2, "01", "b"}});
    files.SetFiltered(true);
    files.SetFilter("(DIR_VAR='00'");
    try {
        files.Open();
        FAIL();
    } catch (const Error& e) {
        // rfind at position 0 checks that the message starts with the prefix; the reason for the
        // missing parenthesis comes after it.
        EXPECT_EQ(std::string(e.what()).rfind("DsPdxTable6: Invalid filter expression.", 0), 0u)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("A closing parenthesis is missing"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(files.Active());
    files.SetFilter("DIR_VAR='01'");
    files.Open();
    EXPECT_THROW(files.SetFilter("DIR_VAR='01' junk"), Error);
    EXPECT_EQ(files.Filter(), "DIR_VAR='01'");
    EXPECT_EQ(VisibleNumbers(files), (std::vector<int64_t>{2}));
    EXPECT_THROW(files.SetFilter("FIELD('nosuch')='x'"), Error);  // gives no value
    EXPECT_EQ(VisibleNumbers(files), (std::vector<int64_t>{2}));
}

// Changing the filter posts the pending append first, and the new record, with DIR_VAR 07, then
// passes the filter, so the table is not at its end.
TEST_F(TableTest, FilterChangeCompletesAnUnfinishedAppend) {
    files.Open();
    files.BeginAppend();
    files.FieldNamed("DIR_VAR").SetAsString("07");
    files.SetFiltered(true);
    files.SetFilter("DIR_VAR='07'");
    EXPECT_EQ(files.LiveCount(), 1u);
    EXPECT_FALSE(files.AtEnd());
}

// --- sharing -----------------------------------------------------------------

TEST_F(TableTest, SharedOpensReadTogetherButOnlyOneWrites) {
    // Two opens of one file can read together. A post from one of them fails with "Table is busy"
    // while the other is open, and the record being appended is kept.
    Fill(files, {{1, "00", "a"}});
    TDsDdaTable other("DsPdxQRFile");
    other.SetDatabase(&db);
    other.SetTableName("filenames.dda");
    files.Open();
    other.Open();
    EXPECT_EQ(other.LiveCount(), 1u);
    files.BeginAppend();
    EXPECT_MESSAGE(files.PostRecord(), "DsPdxTable6: Table is busy \"" +
                                           folder.File("filenames.dda") +
                                           "\" (the table is in use by another open)");
    EXPECT_EQ(files.State(), TDsTableState::Append);  // nothing lost: still appending
    other.Close();
    // With the other open gone, the same post now succeeds.
    files.PostRecord();
    // The writer keeps the table until it closes.
    EXPECT_THROW(other.Open(), Error);
    files.Close();
    other.Open();
    EXPECT_EQ(other.LiveCount(), 2u);
}

// An exclusive open refuses any other open, read-only ones included, and also refuses
// CreateTableFile on the same file. After Close the file opens again with its three fields intact.
TEST_F(TableTest, ExclusiveOpenKeepsOthersOut) {
    dirs.SetExclusive(true);
    dirs.Open();
    TDsDdaTable other("T");
    other.SetDatabase(&db);
    other.SetTableName("dirnames.dda");
    other.SetReadOnly(true);
    EXPECT_MESSAGE(other.Open(), "T: Cannot open file \"" + folder.File("dirnames.dda") +
                                     "\" (the table is in use by another open)");
    TDsDdaTable creator("C");
    creator.SetDatabase(&db);
    creator.SetTableName("dirnames.dda");
    creator.SetFieldDefs({{"b", TFieldType::ftInteger, 0}});
    EXPECT_THROW(creator.CreateTableFile(), Error);  // never cuts a table in use
    dirs.Close();
    other.Open();
    // Three fields shows that the refused create did not replace the layout.
    EXPECT_EQ(other.FieldCount(), 3u);
}

// The right to write taken by a post also holds against another process: a child that opens the
// file through its own database must be refused.
TEST_F(TableTest, TwoProcessesNeverWriteOneTableAtOnce) {
    files.Open();
    files.BeginAppend();
    files.PostRecord();  // this process now holds the right to write
    // The child reports through its exit code, 1 for opened and 2 for refused, and the parent
    // waits for it and checks that code.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        try {
            TDsDatabase childDb;
            childDb.SetDatabaseName(folder.Path());
            TDsDdaTable t;
            t.SetDatabase(&childDb);
            t.SetTableName("filenames.dda");
            t.Open();
            code = 1;  // opened: wrong
        } catch (const Error&) {
            code = 2;  // refused: right
        }
        // _exit ends the child without running destructors or exit handlers, so the child's copies
        // of the fixture and test framework are never torn down.
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

// --- fast reader -------------------------------------------------------------

TEST_F(TableTest, ReaderWalksLiveRecordsWithTypedAccess) {
    // Slot 2 is deleted and a fourth record is appended, so the reader must give slots 1, 3 and 4;
    // the float field must keep a large whole number exactly.
    Fill(files, {{1, "00", "a"}, {2, "01", "b"}, {3, "02", "c"}});
    files.Open();
    files.SetSlotNo(2);
    files.DeleteRecord();
    files.BeginAppend();
    files.FieldNamed("b").SetAsInteger(4);
    files.FieldNamed("CRCNUM").SetAsFloat(3735928559.0);
    files.PostRecord();
    files.Close();
    // The second argument is the reader's name, which prefixes its error messages.
    DdaReader reader(folder.File("filenames.dda"), "R");
    // Field positions are looked up once and then reused for every record.
    const std::size_t b = reader.FieldIndex("b");
    const std::size_t crc = reader.FieldIndex("CRCNUM");
    std::vector<int64_t> numbers;
    std::vector<uint32_t> slots;
    double lastCrc = 0;
    while (reader.Next()) {
        numbers.push_back(reader.Record().Integer(b));
        slots.push_back(reader.SlotNo());
        lastCrc = reader.Record().Float(crc);
    }
    EXPECT_EQ(numbers, (std::vector<int64_t>{1, 3, 4}));
    EXPECT_EQ(slots, (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_EQ(lastCrc, 3735928559.0);
    // After the last record, Next keeps returning false.
    EXPECT_FALSE(reader.Next());
    EXPECT_MESSAGE(reader.FieldIndex("x"), "R: Field 'x' not found");
}

}  // namespace
}  // namespace pellmar
