/*
 * Binds a table component to a table handle opened through its database. SetActive builds the
 * path, opens the file, copies its field list and installs any filter, and Close releases the
 * handle. A current slot number, where 0 means no record, together with a state of Closed, Browse,
 * Edit or Append, drives every read and write. Edits go to a private copy of the record image that
 * PostRecord appends or rewrites, and each move first posts a pending edit. TDsField values carry
 * the table's generation, which changes on every open and close, so a field taken before a close
 * fails instead of reading a stale header.
 */
#include "store/ds_table.h"

#include <charconv>

#include "common/errors.h"
#include "common/text.h"
#include "store/db_errors.h"
#include "store/dda_handle.h"
#include "store/ds_database.h"
#include "store/text_match.h"

namespace pellmar {

// --- TDsField ----------------------------------------------------------------

const TDdaField& TDsField::Def() const {
    // A field is usable only while the table is open and its generation matches the one it was
    // made with. Reopening bumps generation_, so an old TDsField fails even after the table is
    // open again.
    if (!table_->Active() || table_->generation_ != generation_)
        table_->Fail(Msg::DsDatasetClosed);
    return table_->handle_->Header().fields[index_];
}

const uint8_t* TDsField::ReadImage() const {
    return table_->CurrentImage();
}

uint8_t* TDsField::WriteImage() const {
    // Setters write only into editImage_, so a setter called outside Append or Edit fails rather
    // than touching the stored record.
    if (table_->state_ != TDsTableState::Append && table_->state_ != TDsTableState::Edit)
        table_->Fail(Msg::DsNotEditing);
    return table_->editImage_.data();
}

const std::string& TDsField::Name() const {
    return Def().displayName;
}
TFieldType TDsField::Type() const {
    return Def().Type();
}
uint16_t TDsField::Size() const {
    return Def().size;
}

bool TDsField::IsNull() const {
    const TDdaField& f = Def();
    const uint8_t* image = ReadImage();
    // With no current record, such as an empty table in Browse, ReadImage gives nullptr and the
    // field reads as null.
    return image == nullptr || f.IsNull(image);
}

std::string_view TDsField::AsStringView() const {
    const TDdaField& f = Def();
    const uint8_t* image = ReadImage();
    return image ? f.AsStringView(image) : std::string_view{};
}

// Conversion failures name the table.
#define PELLMAR_WITH_OWNER(expr)                          \
    try {                                                 \
        expr;                                             \
    } catch (const CorruptError&) {                       \
        throw;                                            \
    } catch (const Error& e) {                            \
        throw Error(WithOwner(table_->Name(), e.what())); \
    }

std::string TDsField::AsString() const {
    const TDdaField& f = Def();
    const uint8_t* image = ReadImage();
    return image ? f.AsString(image) : std::string{};
}

int64_t TDsField::AsInteger() const {
    const TDdaField& f = Def();
    const uint8_t* image = ReadImage();
    // With no current record the numeric and boolean readers return 0 or false instead of failing.
    if (image == nullptr)
        return 0;
    // CorruptError passes through unchanged; any other conversion Error is rethrown with the table
    // name added.
    PELLMAR_WITH_OWNER(return f.AsInteger(image))
}

double TDsField::AsFloat() const {
    const TDdaField& f = Def();
    const uint8_t* image = ReadImage();
    if (image == nullptr)
        return 0.0;
    PELLMAR_WITH_OWNER(return f.AsFloat(image))
}

bool TDsField::AsBoolean() const {
    const TDdaField& f = Def();
    const uint8_t* image = ReadImage();
    if (image == nullptr)
        return false;
    PELLMAR_WITH_OWNER(return f.AsBoolean(image))
}

void TDsField::SetAsString(std::string_view value) const {
    const TDdaField& f = Def();
    uint8_t* image = WriteImage();
    PELLMAR_WITH_OWNER(f.SetString(image, value))
}

void TDsField::SetAsInteger(int64_t value) const {
    const TDdaField& f = Def();
    uint8_t* image = WriteImage();
    PELLMAR_WITH_OWNER(f.SetInteger(image, value))
}

void TDsField::SetAsFloat(double value) const {
    const TDdaField& f = Def();
    uint8_t* image = WriteImage();
    PELLMAR_WITH_OWNER(f.SetFloat(image, value))
}

void TDsField::SetAsBoolean(bool value) const {
    const TDdaField& f = Def();
    uint8_t* image = WriteImage();
    PELLMAR_WITH_OWNER(f.SetBoolean(image, value))
}

void TDsField::Clear() const {
    const TDdaField& f = Def();
    f.Clear(WriteImage());
}

#undef PELLMAR_WITH_OWNER

// --- TDsDdaTable: properties -------------------------------------------------

TDsDdaTable::TDsDdaTable(std::string name) : name_(std::move(name)) {}

TDsDdaTable::~TDsDdaTable() {
    try {
        Close();
    } catch (...) {
        // Reported only by an explicit Close.
    }
    // The table unregisters after closing, so the database never keeps a pointer to a destroyed
    // table. database_ is already null when the database was destroyed first.
    if (database_)
        database_->Unregister(this);
}

void TDsDdaTable::Fail(Msg message, const std::vector<std::string>& args) const {
    throw Error(WithOwner(name_, Message(message, args)));
}

void TDsDdaTable::CheckOpen() const {
    if (state_ == TDsTableState::Closed)
        Fail(Msg::DsDatasetClosed);
}

void TDsDdaTable::CheckClosed() const {
    if (state_ != TDsTableState::Closed)
        Fail(Msg::DsDatasetOpen);
}

void TDsDdaTable::SetDatabase(TDsDatabase* database) {
    if (database == database_)
        return;
    // The database can change only while the table is closed. Registering with the new database
    // lets its disconnect close this table.
    CheckClosed();
    if (database_)
        database_->Unregister(this);
    database_ = database;
    if (database_)
        database_->Register(this);
}

void TDsDdaTable::SetTableName(std::string name) {
    if (name == tableName_)
        return;
    CheckClosed();
    tableName_ = std::move(name);
}

void TDsDdaTable::SetFieldDefs(std::vector<TDsFieldDef> defs) {
    CheckClosed();
    fieldDefs_ = std::move(defs);
}

void TDsDdaTable::AddFieldDef(std::string name, TFieldType type, uint16_t size) {
    CheckClosed();
    fieldDefs_.push_back({std::move(name), type, size});
}

bool TDsDdaTable::ReadOnly() const {
    // Either the table's own flag or its database's flag makes the table read-only; Exclusive
    // below follows the same rule.
    return readOnly_ || (database_ && database_->ReadOnly());
}

void TDsDdaTable::SetReadOnly(bool readOnly) {
    if (readOnly == readOnly_)
        return;
    CheckClosed();
    readOnly_ = readOnly;
}

bool TDsDdaTable::Exclusive() const {
    return exclusive_ || (database_ && database_->Exclusive());
}

void TDsDdaTable::SetExclusive(bool exclusive) {
    if (exclusive == exclusive_)
        return;
    CheckClosed();
    exclusive_ = exclusive;
}

void TDsDdaTable::SetBufferRecords(int records) {
    // Values below 1 are ignored without an error, so the previous count stays.
    if (records < 1 || records == bufferRecords_)
        return;
    CheckClosed();
    bufferRecords_ = records;
}

void TDsDdaTable::SetCodePage(TDsCodePage codePage) {
    // ascii_ANSI is the only code page: strings are stored unchanged.
    codePage_ = codePage;
}

void TDsDdaTable::SetShowDeleted(bool show) {
    if (show == showDeleted_)
        return;
    showDeleted_ = show;
    // While closed, only the flag is stored and is passed to the next open. While open, a pending
    // edit is posted, and the position moves to the nearest visible slot because the current one
    // may now be hidden.
    if (!Active())
        return;
    CheckBrowseMode();
    handle_->SetShowDeleted(show);
    Reposition(currentSlot_);
}

void TDsDdaTable::SetPassword(std::string password) {
    if (password == password_)
        return;
    CheckClosed();
    password_ = std::move(password);
}

void TDsDdaTable::SetFilter(std::string filter) {
    if (filter == filter_)
        return;
    ChangeFilter(std::move(filter), filtered_, filterOptions_);
}

void TDsDdaTable::SetFiltered(bool filtered) {
    if (filtered == filtered_)
        return;
    ChangeFilter(filter_, filtered, filterOptions_);
}

void TDsDdaTable::SetFilterOptions(TDsFilterOptions options) {
    if (options == filterOptions_)
        return;
    ChangeFilter(filter_, filtered_, options);
}

uint8_t TDsDdaTable::FilterFlags() const {
    // Maps the two options to the handle's flag bits; with both options off the result is 0.
    return static_cast<uint8_t>((filterOptions_.foCaseInsensitive ? kFilterCaseInsensitive : 0) |
                                (filterOptions_.foNoPartialCompare ? kFilterNoPartialCompare : 0));
}

void TDsDdaTable::ChangeFilter(std::string filter, bool filtered, TDsFilterOptions options) {
    // While closed, the settings are only stored; SetActive installs them when the table opens.
    if (!Active()) {
        filter_ = std::move(filter);
        filtered_ = filtered;
        filterOptions_ = options;
        return;
    }
    CheckBrowseMode();
    // A refused filter leaves the previous one, and the position, as they were.
    std::string oldFilter = filter_;
    bool oldFiltered = filtered_;
    TDsFilterOptions oldOptions = filterOptions_;
    filter_ = std::move(filter);
    filtered_ = filtered;
    filterOptions_ = options;
    try {
        InstallFilter();
    } catch (...) {
        filter_ = std::move(oldFilter);
        filtered_ = oldFiltered;
        filterOptions_ = oldOptions;
        throw;
    }
    // After a successful change the table moves to the first record that passes the new filter.
    GoFirst();
}

void TDsDdaTable::InstallFilter() {
    // When filtering is off the empty text is passed, so turning Filtered off replaces the
    // installed filter. A non-empty return from the handle is its refusal message.
    std::string text = filtered_ ? filter_ : std::string();
    std::string refusal = handle_->SetFilter(text, FilterFlags(), CurrentImage());
    if (!refusal.empty())
        throw Error(WithOwner(name_, refusal));
}

// --- open, close, create -----------------------------------------------------

std::string TDsDdaTable::FilePath() const {
    if (database_ == nullptr)
        Fail(Msg::DsMissingDatabase);
    if (tableName_.empty())
        Fail(Msg::DsMissingTableName);
    return database_->TablePath(tableName_);
}

void TDsDdaTable::SetActive(bool active) {
    if (active == Active())
        return;
    if (!active) {
        Close();
        return;
    }
    // The path is built before connecting, so a missing database or table name fails without
    // connecting the database.
    const std::string path = FilePath();
    // Opening a table connects its database on demand, and that fails when the database has no
    // folder set.
    if (!database_->Connected())
        database_->SetConnected(true);
    DdaOpenOptions options;
    options.readOnly = ReadOnly();
    options.exclusive = Exclusive();
    options.bufferRecords = bufferRecords_;
    options.showDeleted = showDeleted_;
    options.owner = name_;
    std::unique_ptr<TDdaHandle> handle = TDdaHandle::OpenFile(path, options);
    // The field list is read here, but fieldDefs_ is replaced only after the filter is accepted,
    // so a failed open keeps the definitions set beforehand.
    std::vector<TDsFieldDef> defs;
    for (const TDdaField& f : handle->Header().fields)
        defs.push_back({f.displayName, f.Type(), f.size});
    handle_ = std::move(handle);
    state_ = TDsTableState::Browse;
    currentSlot_ = 0;
    // A new generation makes fields taken before this open unusable.
    ++generation_;
    if (filtered_ && !filter_.empty()) {
        try {
            InstallFilter();
        } catch (...) {
            // A table that opens with a malformed filter stays closed.
            handle_->Close();
            handle_.reset();
            state_ = TDsTableState::Closed;
            ++generation_;
            throw;
        }
    }
    fieldDefs_ = std::move(defs);
    GoFirst();
}

void TDsDdaTable::Close() {
    if (state_ == TDsTableState::Closed)
        return;
    // State is reset before the handle is closed. If the handle's Close throws, the table is
    // already marked closed and a later Close returns at once.
    editImage_.clear();
    state_ = TDsTableState::Closed;
    currentSlot_ = 0;
    atEnd_ = atBegin_ = true;
    ++generation_;
    std::unique_ptr<TDdaHandle> handle = std::move(handle_);
    handle->Close();
}

void TDsDdaTable::CreateTableFile() {
    // The file is created from fieldDefs_ as set through SetFieldDefs or AddFieldDef. The table
    // must be closed, and it is not opened afterwards.
    CheckClosed();
    const std::string path = FilePath();
    TDdaHandle::CreateFile(path, fieldDefs_, name_);
}

// --- moving ------------------------------------------------------------------

void TDsDdaTable::CheckBrowseMode() {
    // Every move, search and filter change first posts a pending Append or Edit, so leaving a
    // record saves it. A failed post stops the move.
    if (state_ == TDsTableState::Append || state_ == TDsTableState::Edit)
        PostRecord();
}

const uint8_t* TDsDdaTable::CurrentImage() const {
    // In Browse, slot 0 means no current record and gives nullptr; Closed also gives nullptr.
    switch (state_) {
        case TDsTableState::Append:
        case TDsTableState::Edit:
            return editImage_.data();
        case TDsTableState::Browse:
            return currentSlot_ ? handle_->Image(currentSlot_) : nullptr;
        default:
            return nullptr;
    }
}

const TDdaHeader& TDsDdaTable::Header() const {
    CheckOpen();
    return handle_->Header();
}

const uint8_t* TDsDdaTable::RecordImage() const {
    CheckOpen();
    return CurrentImage();
}

void TDsDdaTable::GoFirst() {
    CheckOpen();
    CheckBrowseMode();
    // NextVisible(0) gives the first visible slot, or 0 when no record is visible, which also sets
    // atEnd_.
    currentSlot_ = handle_->NextVisible(0);
    atBegin_ = true;
    atEnd_ = currentSlot_ == 0;
}

void TDsDdaTable::GoNext() {
    CheckOpen();
    CheckBrowseMode();
    uint32_t next = handle_->NextVisible(currentSlot_);
    // At the last visible record NextVisible returns 0. The position stays where it is and only
    // atEnd_ is set.
    if (next == 0) {
        atEnd_ = true;
        return;
    }
    currentSlot_ = next;
    atBegin_ = atEnd_ = false;
}

void TDsDdaTable::GoLast() {
    CheckOpen();
    CheckBrowseMode();
    // Searching back from RecordCount()+1 lets the last slot itself be found: with 5 slots,
    // PriorVisible(6) can return 5.
    currentSlot_ = handle_->PriorVisible(handle_->RecordCount() + 1);
    atEnd_ = true;
    atBegin_ = currentSlot_ == 0;
}

void TDsDdaTable::GoPrior() {
    CheckOpen();
    CheckBrowseMode();
    // With no current record there is nothing before it, so only atBegin_ is set.
    uint32_t prior = currentSlot_ ? handle_->PriorVisible(currentSlot_) : 0;
    if (prior == 0) {
        atBegin_ = true;
        return;
    }
    currentSlot_ = prior;
    atBegin_ = atEnd_ = false;
}

uint32_t TDsDdaTable::LiveCount() const {
    CheckOpen();
    return handle_->LiveCount();
}

uint32_t TDsDdaTable::RecordCount() const {
    CheckOpen();
    return handle_->RecordCount();
}

uint32_t TDsDdaTable::SlotNo() const {
    CheckOpen();
    return currentSlot_;
}

void TDsDdaTable::SetSlotNo(uint32_t slot) {
    CheckOpen();
    CheckBrowseMode();
    Reposition(slot);
}

void TDsDdaTable::Reposition(uint32_t slot) {
    // Picks the slot itself when it is in range and visible. Otherwise it takes the next visible
    // slot after it, and failing that the prior visible one. Slot 0 gives the first visible
    // record. For slot 12 in a 10-slot table, the forward search starts after slot 10 and finds
    // nothing, so the backward search from 12 supplies the last visible record.
    const uint32_t count = handle_->RecordCount();
    uint32_t found = 0;
    if (slot >= 1 && slot <= count) {
        const uint8_t* image = handle_->Image(slot);
        if (image && handle_->IsVisible(image))
            found = slot;
    }
    if (found == 0)
        found = handle_->NextVisible(std::min(slot, count));
    if (found == 0)
        found = handle_->PriorVisible(std::max<uint32_t>(slot, 1));
    currentSlot_ = found;
    // Both flags are set only when no visible record remains at all.
    atBegin_ = atEnd_ = found == 0;
}

// --- fields ------------------------------------------------------------------

std::size_t TDsDdaTable::FieldCount() const {
    CheckOpen();
    return handle_->Header().fields.size();
}

TDsField TDsDdaTable::Field(std::size_t index) {
    CheckOpen();
    // The failure message names the out-of-range index as a number.
    if (index >= handle_->Header().fields.size())
        Fail(Msg::DsFieldNotFound, {std::to_string(index)});
    return TDsField(this, index, generation_);
}

int TDsDdaTable::FindFieldIndex(std::string_view name) const {
    CheckOpen();
    return handle_->Header().FieldIndex(name);
}

TDsField TDsDdaTable::FieldNamed(std::string_view name) {
    int index = FindFieldIndex(name);
    if (index < 0)
        Fail(Msg::DsFieldNotFound, {std::string(name)});
    return TDsField(this, static_cast<std::size_t>(index), generation_);
}

// --- changing ----------------------------------------------------------------

void TDsDdaTable::BeginAppend() {
    CheckOpen();
    if (ReadOnly())
        Fail(Msg::DsReadOnlyDataset);
    CheckBrowseMode();
    // The new record starts from InitNewRecord and is stored only by PostRecord; until then the
    // current slot stays as it was.
    editImage_.resize(handle_->Header().recordSize);
    handle_->InitNewRecord(editImage_.data());
    state_ = TDsTableState::Append;
}

void TDsDdaTable::BeginEdit() {
    CheckOpen();
    if (ReadOnly())
        Fail(Msg::DsReadOnlyDataset);
    // A second BeginEdit keeps the changes already made instead of reloading the stored record.
    if (state_ == TDsTableState::Edit)
        return;
    CheckBrowseMode();
    const uint8_t* image = CurrentImage();
    if (image == nullptr)
        throw Error(WithOwner(name_, DbCodeText(static_cast<int>(DbCode::NotCurrentRecord))));
    // The edit works on a copy of the whole record, so the stored image stays unchanged until
    // PostRecord.
    editImage_.assign(image, image + handle_->Header().recordSize);
    state_ = TDsTableState::Edit;
}

void TDsDdaTable::PostRecord() {
    CheckOpen();
    if (state_ == TDsTableState::Append) {
        // Append returns the slot the record was stored in, and that slot becomes current.
        currentSlot_ = handle_->Append(editImage_.data());
    } else if (state_ == TDsTableState::Edit) {
        handle_->Rewrite(currentSlot_, editImage_.data());
    } else {
        Fail(Msg::DsNotEditing);
    }
    // This line is reached only after Append or Rewrite returns. If either throws, the state stays
    // Append or Edit, so the change is still pending and can be posted again or cancelled.
    state_ = TDsTableState::Browse;
    atBegin_ = atEnd_ = false;
}

void TDsDdaTable::CancelRecord() {
    CheckOpen();
    // Cancelling only switches back to Browse; editImage_ is resized or reassigned by the next
    // BeginAppend or BeginEdit.
    if (state_ == TDsTableState::Append || state_ == TDsTableState::Edit)
        state_ = TDsTableState::Browse;
}

void TDsDdaTable::DeleteRecord() {
    CheckOpen();
    if (ReadOnly())
        Fail(Msg::DsReadOnlyDataset);
    if (state_ == TDsTableState::Append) {
        // Deleting a record not yet posted drops it.
        state_ = TDsTableState::Browse;
        return;
    }
    state_ = TDsTableState::Browse;  // an unposted edit is dropped with its record
    if (currentSlot_ == 0)
        throw Error(WithOwner(name_, DbCodeText(static_cast<int>(DbCode::NotCurrentRecord))));
    handle_->Delete(currentSlot_);
    // Deleting can hide the record when deleted records are not shown, so the position moves to
    // the nearest visible slot.
    Reposition(currentSlot_);
}

void TDsDdaTable::UndeleteRecord() {
    CheckOpen();
    if (ReadOnly())
        Fail(Msg::DsReadOnlyDataset);
    CheckBrowseMode();
    if (currentSlot_ == 0)
        throw Error(WithOwner(name_, DbCodeText(static_cast<int>(DbCode::NotCurrentRecord))));
    handle_->Undelete(currentSlot_);
    // Undeleting can hide the record when only deleted ones are visible, so the table repositions
    // the same way as after a delete.
    Reposition(currentSlot_);
}

void TDsDdaTable::Flush(bool durable) {
    CheckOpen();
    handle_->Flush(durable);
}

// --- searching ---------------------------------------------------------------

namespace {

std::string KeyText(const TDsKeyValue& value) {
    // Turns a numeric key into text for comparison with a string field. Doubles use the shortest
    // form from to_chars, so 2.5 becomes "2.5".
    if (const auto* s = std::get_if<std::string>(&value))
        return *s;
    if (const auto* i = std::get_if<int64_t>(&value))
        return std::to_string(*i);
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(value));
    return std::string(buffer, r.ptr);
}

bool KeyNumber(const TDsKeyValue& value, double& out) {
    if (const auto* i = std::get_if<int64_t>(&value)) {
        out = static_cast<double>(*i);
        return true;
    }
    if (const auto* d = std::get_if<double>(&value)) {
        out = *d;
        return true;
    }
    // A string key counts as a number only when its whole trimmed text parses: " 3.5 " gives 3.5,
    // while "3.5x" and "" give false.
    std::string text = Trim(std::get<std::string>(value));
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// One key field against its value; a null field counts as its type's empty
// value ("" or 0), as when it is read.
bool KeyMatches(const TDdaField& f, const uint8_t* image, const TDsKeyValue& value,
                const TDsFindOptions& options) {
    if (f.IsString()) {
        std::string_view text = f.AsStringView(image);
        const std::string* key = std::get_if<std::string>(&value);
        std::string converted = key ? std::string() : KeyText(value);
        std::string_view k = key ? std::string_view(*key) : std::string_view(converted);
        // A partial key is compared as a pattern through MatchPattern; otherwise the whole text
        // must be equal, with case ignored when the option is set.
        if (options.partialKey)
            return MatchPattern(text, k, options.caseInsensitive);
        return SameText(text, k, options.caseInsensitive);
    }
    if (IsIntegerType(f.typeCode) || f.typeCode == 5) {
        // Type code 5 is read as 0 or 1 from the byte at the field's offset. It also accepts the
        // trimmed strings "true" and "false", in any case.
        int64_t field = f.typeCode == 5 ? (image[f.offset] != 0) : f.AsInteger(image);
        if (const auto* i = std::get_if<int64_t>(&value))
            return field == *i;
        if (const auto* s = std::get_if<std::string>(&value)) {
            long long key = 0;
            if (f.typeCode == 5 && EqualsNoCaseAscii(Trim(*s), "true"))
                return field == 1;
            if (f.typeCode == 5 && EqualsNoCaseAscii(Trim(*s), "false"))
                return field == 0;
            // A string key that does not parse as an integer matches no record.
            return TryParseInt(Trim(*s), key) && field == key;
        }
        // A double key matches only when it equals the integer exactly: 3.0 matches 3, but 3.5
        // matches nothing.
        return static_cast<double>(field) == std::get<double>(value);
    }
    double key = 0;
    // All other field types are compared as floats with exact equality.
    return KeyNumber(value, key) && f.AsFloat(image) == key;
}

}  // namespace

bool TDsDdaTable::FindRecord(std::string_view keyFields, const std::vector<TDsKeyValue>& values,
                             TDsFindOptions options) {
    CheckOpen();
    CheckBrowseMode();
    const TDdaHeader& header = handle_->Header();
    std::vector<const TDdaField*> keys;
    // Key names are split on ";" and trimmed. Names not in the header are skipped, so values pair
    // with the keys that were found, in their order.
    for (const std::string& name : SplitAll(keyFields, ";")) {
        int index = header.FieldIndex(Trim(name));
        if (index >= 0)
            keys.push_back(&header.fields[static_cast<std::size_t>(index)]);
    }
    // No key field at all would match every record: report no match instead.
    if (keys.empty() || keys.size() > values.size())
        return false;
    // Visible slots are scanned from the first, so the first match in slot order becomes current.
    // When nothing matches, the position does not change.
    for (uint32_t slot = handle_->NextVisible(0); slot != 0; slot = handle_->NextVisible(slot)) {
        const uint8_t* image = handle_->Image(slot);
        bool all = true;
        for (std::size_t k = 0; k < keys.size() && all; ++k)
            all = KeyMatches(*keys[k], image, values[k], options);
        if (all) {
            currentSlot_ = slot;
            atBegin_ = atEnd_ = false;
            return true;
        }
    }
    return false;
}

bool TDsDdaTable::FindRecord(std::string_view keyFields, std::string_view value,
                             TDsFindOptions options) {
    // Single-value forms wrap the key in a one-element list, so they match on the first found key
    // field only.
    return FindRecord(keyFields, std::vector<TDsKeyValue>{std::string(value)}, options);
}

bool TDsDdaTable::FindRecord(std::string_view keyFields, int64_t value, TDsFindOptions options) {
    return FindRecord(keyFields, std::vector<TDsKeyValue>{value}, options);
}

}  // namespace pellmar
