#pragma once
// TDsDdaTable: a cursor over one table file of a TDsDatabase folder.
//
// Reading a whole table:
//     table.SetActive(true);
//     TDsField b = table.FieldNamed("b"), key = table.FieldNamed("DIR_VAR");
//     for (table.GoFirst(); !table.AtEnd(); table.GoNext())
//         use(b.AsInteger(), key.AsStringView());   // no allocation per record
// Appending (buffered; the header is written by Flush or Close):
//     table.BeginAppend(); b.SetAsInteger(n); key.SetAsString(k); table.PostRecord();
//
// Every failure is an Error (CorruptError for a damaged file) whose message
// is prefixed with the table's component name and ": " when it has one.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/messages.h"
#include "store/dda_header.h"

namespace pellmar {

class TDsDatabase;
class TDsDdaTable;
class TDdaHandle;

enum class TDsTableState { Closed, Browse, Append, Edit };
enum class TDsCodePage { ascii_ANSI };

struct TDsFilterOptions {
    bool foCaseInsensitive = false;
    bool foNoPartialCompare = false;
    bool operator==(const TDsFilterOptions&) const = default;
};

struct TDsFindOptions {
    bool caseInsensitive = false;
    bool partialKey = false;  // string keys are "*"/"?" patterns
};

using TDsKeyValue = std::variant<std::string, int64_t, double>;

// A field of an open table, by value. It reads the current record (or the
// record being appended or edited); reading with no current record gives
// null values ("" / 0 / 0.0). Using it after its table closed or reopened
// fails with "Cannot perform this operation on a closed dataset".
class TDsField {
  public:
    const std::string& Name() const;  // unique display name
    TFieldType Type() const;
    uint16_t Size() const;
    std::size_t Index() const { return index_; }

    bool IsNull() const;
    std::string AsString() const;
    // Valid until the cursor moves; empty for non-string fields.
    std::string_view AsStringView() const;
    int64_t AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;

    // Only while appending or editing; strings longer than the field are cut
    // (compare with Size() first where that matters).
    void SetAsString(std::string_view value) const;
    void SetAsInteger(int64_t value) const;
    void SetAsFloat(double value) const;
    void SetAsBoolean(bool value) const;
    void Clear() const;

  private:
    friend class TDsDdaTable;
    TDsField(TDsDdaTable* table, std::size_t index, uint64_t generation)
        : table_(table), index_(index), generation_(generation) {}
    const TDdaField& Def() const;
    const uint8_t* ReadImage() const;
    uint8_t* WriteImage() const;
    TDsDdaTable* table_;
    std::size_t index_;
    uint64_t generation_;
};

class TDsDdaTable {
  public:
    explicit TDsDdaTable(std::string name = {});
    // Closes (pending appends are written; errors are dropped, so call
    // Close to see them) and leaves the database.
    ~TDsDdaTable();
    TDsDdaTable(const TDsDdaTable&) = delete;
    TDsDdaTable& operator=(const TDsDdaTable&) = delete;

    const std::string& Name() const { return name_; }

    // --- properties ---
    TDsDatabase* Database() const { return database_; }
    void SetDatabase(TDsDatabase* database);  // closed only
    const std::string& TableName() const { return tableName_; }
    void SetTableName(std::string name);  // closed only
    const std::vector<TDsFieldDef>& FieldDefs() const { return fieldDefs_; }
    void SetFieldDefs(std::vector<TDsFieldDef> defs);  // closed only
    void ClearFieldDefs() { SetFieldDefs({}); }
    void AddFieldDef(std::string name, TFieldType type, uint16_t size = 0);
    bool ReadOnly() const;            // own setting or the database's
    void SetReadOnly(bool readOnly);  // closed only
    bool Exclusive() const;
    void SetExclusive(bool exclusive);  // closed only
    int BufferRecords() const { return bufferRecords_; }
    void SetBufferRecords(int records);  // closed only; below 1 ignored
    TDsCodePage CodePage() const { return codePage_; }
    void SetCodePage(TDsCodePage codePage);
    bool ShowDeleted() const { return showDeleted_; }
    void SetShowDeleted(bool show);
    const std::string& Password() const { return password_; }
    void SetPassword(std::string password);  // closed only
    const std::string& Filter() const { return filter_; }
    void SetFilter(std::string filter);
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool filtered);
    TDsFilterOptions FilterOptions() const { return filterOptions_; }
    void SetFilterOptions(TDsFilterOptions options);

    // --- open and close ---
    bool Active() const { return state_ != TDsTableState::Closed; }
    void SetActive(bool active);
    void Open() { SetActive(true); }
    // An unposted append or edit is dropped. The table is closed even when
    // writing what was pending fails; that failure is then thrown.
    void Close();
    TDsTableState State() const { return state_; }
    // The table file's full path (needs Database and TableName).
    std::string FilePath() const;

    // Creates the table file from FieldDefs (table closed), replacing any
    // file of that name; the table stays closed.
    void CreateTableFile();

    // --- moving ---
    void GoFirst();
    void GoNext();
    void GoLast();
    void GoPrior();
    bool AtEnd() const { return atEnd_; }
    bool AtBegin() const { return atBegin_; }
    uint32_t LiveCount() const;
    uint32_t RecordCount() const;  // slots, deleted ones included
    uint32_t SlotNo() const;       // 0 when there is no current record
    void SetSlotNo(uint32_t slot);

    // --- fields ---
    std::size_t FieldCount() const;
    TDsField Field(std::size_t index);
    TDsField FieldNamed(std::string_view name);       // ignoring letter case
    int FindFieldIndex(std::string_view name) const;  // -1 when absent

    // --- changing ---
    void BeginAppend();
    void BeginEdit();
    void PostRecord();
    void CancelRecord();
    void DeleteRecord();
    void UndeleteRecord();
    // Writes pending appended records and the header (durable: synced).
    void Flush(bool durable = false);

    // --- searching ---
    // Key fields separated by ";" (unknown names are skipped), one value per
    // matching key field. Searches from the first visible record; on success
    // the record becomes current. Not found (or no key field matched, or
    // fewer values than key fields): false, position unchanged.
    bool FindRecord(std::string_view keyFields, const std::vector<TDsKeyValue>& values,
                    TDsFindOptions options = {});
    bool FindRecord(std::string_view keyFields, std::string_view value,
                    TDsFindOptions options = {});
    bool FindRecord(std::string_view keyFields, int64_t value, TDsFindOptions options = {});

    // --- direct access for fast readers ---
    const TDdaHeader& Header() const;
    // The current record's image (or the one being built); nullptr for none.
    const uint8_t* RecordImage() const;

  private:
    friend class TDsField;
    friend class TDsDatabase;
    [[noreturn]] void Fail(Msg message, const std::vector<std::string>& args = {}) const;
    void CheckOpen() const;
    void CheckClosed() const;
    void CheckBrowseMode();
    void InstallFilter();
    void ChangeFilter(std::string filter, bool filtered, TDsFilterOptions options);
    void Reposition(uint32_t slot);
    uint8_t FilterFlags() const;
    const uint8_t* CurrentImage() const;

    std::string name_;
    TDsDatabase* database_ = nullptr;
    std::string tableName_;
    std::vector<TDsFieldDef> fieldDefs_;
    bool readOnly_ = false;
    bool exclusive_ = false;
    int bufferRecords_ = 10;
    TDsCodePage codePage_ = TDsCodePage::ascii_ANSI;
    bool showDeleted_ = false;
    std::string password_;
    std::string filter_;
    bool filtered_ = false;
    TDsFilterOptions filterOptions_;

    std::unique_ptr<TDdaHandle> handle_;
    TDsTableState state_ = TDsTableState::Closed;
    uint64_t generation_ = 1;
    uint32_t currentSlot_ = 0;
    bool atEnd_ = true;
    bool atBegin_ = true;
    std::vector<uint8_t> editImage_;
};

}  // namespace pellmar
