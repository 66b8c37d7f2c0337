/*
 * Holds one open table on a DdaStorage. Load parses the header and field descriptors and decides
 * how many records count as present. Reads go through Image, which serves a slot from the append
 * buffer (pending_), from the block cache, or from a fresh block read. Appends collect in pending_
 * until FlushPending writes them after the flushed slots. WriteHeader then records flushedCount_
 * as the count, so records must be flushed before the header is written. Flush, Close and the
 * destructor all follow that order.
 */
#include "store/dda_handle.h"

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/messages.h"
#include "store/byte_order.h"
#include "store/db_errors.h"

namespace pellmar {

namespace {

// Blocks of at least this many bytes are read at once, whatever the
// requested record count, so walking a table costs few system calls.
constexpr std::size_t kMinBlockBytes = 256 * 1024;
constexpr std::size_t kMaxBlockBytes = 16 * 1024 * 1024;
// Appended records reach the file in writes of about this size.
constexpr std::size_t kAppendBytes = 1024 * 1024;

// EWOULDBLOCK is reported as the table being in use, and EINVAL as the file not being a regular
// file. Any other value uses the system's text.
std::string ReasonOf(int error) {
    if (error == EWOULDBLOCK)
        return Text(Msg::DbInUse);
    if (error == EINVAL)
        return Text(Msg::DbNotRegularFile);
    return ErrnoText(error);
}

}  // namespace

TDdaHandle::TDdaHandle(std::unique_ptr<DdaStorage> storage, const DdaOpenOptions& options)
    : storage_(std::move(storage)), fileName_(storage_->Name()), options_(options) {}

std::unique_ptr<TDdaHandle> TDdaHandle::OpenFile(const std::string& path,
                                                 const DdaOpenOptions& options) {
    int error = 0;
    auto storage = FileStorage::Open(path, FileStorage::Mode::kOpenExisting, options.readOnly,
                                     options.exclusive, &error);
    if (!storage)
        ThrowDbError(options.owner, DbCode::CannotOpenFile, path, ReasonOf(error));
    // Opening with exclusive access already holds the lock, so marking writeLocked_ stops
    // EnsureWritable from locking a second time.
    if (options.exclusive) {
        // The exclusive lock is held from the start.
        auto handle = OpenStorage(std::move(storage), options);
        handle->writeLocked_ = true;
        return handle;
    }
    return OpenStorage(std::move(storage), options);
}

std::unique_ptr<TDdaHandle> TDdaHandle::OpenStorage(std::unique_ptr<DdaStorage> storage,
                                                    const DdaOpenOptions& options) {
    std::unique_ptr<TDdaHandle> handle(new TDdaHandle(std::move(storage), options));
    handle->Load();
    return handle;
}

void TDdaHandle::Fail(DbCode code, int error) const {
    ThrowDbError(options_.owner, code, FileName(), ReasonOf(error));
}

void TDdaHandle::Load() {
    const std::string& file = FileName();
    const std::string& owner = options_.owner;
    long long size = storage_->Size();
    // Size and ReadAt report failure as a negated errno value, which is turned positive for the
    // message.
    if (size < 0)
        Fail(DbCode::CannotReadFile, static_cast<int>(-size));
    uint8_t raw[kDdaHeaderSize];
    long long got = storage_->ReadAt(0, raw, sizeof raw);
    if (got < 0)
        Fail(DbCode::CannotReadFile, static_cast<int>(-got));
    if (static_cast<std::size_t>(got) < kDdaHeaderSize)
        ThrowDbCorrupt(owner, DbCode::InvalidDatabaseFile, file,
                       Message(Msg::DbTooShortForHeader, {std::to_string(got)}));
    header_ = TDdaHeader::ParseHeader(raw, owner, file);

    // The descriptor area runs from the end of the fixed header to dataOffset, and a short read of
    // it means the file is corrupt.
    const std::size_t areaLength = header_.dataOffset - kDdaHeaderSize;
    std::vector<uint8_t> area(areaLength);
    got = storage_->ReadAt(kDdaHeaderSize, area.data(), areaLength);
    if (got < 0)
        Fail(DbCode::CannotReadFile, static_cast<int>(-got));
    if (static_cast<std::size_t>(got) < areaLength)
        ThrowDbCorrupt(owner, DbCode::CannotReadFile, file, Text(Msg::DbCutInDescriptors));
    header_.ParseDescriptors(area.data(), areaLength, owner, file);

    // A record cut off at the end of the file ends the table; so do missing
    // records that the header counts.
    const uint64_t complete =
        static_cast<uint64_t>(size) > header_.dataOffset
            ? (static_cast<uint64_t>(size) - header_.dataOffset) / header_.recordSize
            : 0;
    // For example, with 250 bytes after dataOffset and recordSize 100, complete is 2. A header
    // claiming 5 records then gives flushedCount_ 2.
    flushedCount_ = static_cast<uint32_t>(std::min<uint64_t>(header_.recordCount, complete));

    const std::size_t rs = header_.recordSize;
    // The block holds at least bufferRecords records and at least kMinBlockBytes, capped at
    // kMaxBlockBytes. For example, with rs = 100 and bufferRecords 10, the block is max(10, 2622)
    // = 2622 records, well below the cap of 167772. The append buffer holds 10485 records.
    std::size_t wanted =
        std::max<std::size_t>(static_cast<std::size_t>(std::max(options_.bufferRecords, 1)),
                              (kMinBlockBytes + rs - 1) / rs);
    wanted = std::min(wanted, std::max<std::size_t>(kMaxBlockBytes / rs, 1));
    cacheCapacity_ = static_cast<uint32_t>(wanted);
    pendingCapacity_ = static_cast<uint32_t>(std::max<std::size_t>(kAppendBytes / rs, 1));
}

TDdaHandle::~TDdaHandle() {
    if (!storage_)
        return;
    try {
        // The destructor must not throw, so flush errors are dropped here.
        Flush(false);
    } catch (...) {
        // Reported only by an explicit Close.
    }
}

uint32_t TDdaHandle::LiveCount() const {
    if (options_.showDeleted)
        return RecordCount();
    uint32_t deleted = header_.deletedCount;
    // The result is clamped at zero in case the header's deleted count is larger than the number
    // of slots that were kept.
    return RecordCount() > deleted ? RecordCount() - deleted : 0;
}

const std::string& TDdaHandle::FilterText() const {
    // A static empty string keeps the returned reference valid when no filter is set.
    static const std::string kNone;
    return filter_ ? filter_->Expression() : kNone;
}

std::string TDdaHandle::SetFilter(const std::string& text, uint8_t flags, const uint8_t* current) {
    if (text.empty()) {
        filter_.reset();
        return {};
    }
    auto parser = std::make_unique<TDsDbParser>(&header_);
    parser->SetExpression(text);
    parser->SetFlags(flags);
    if (const std::string& error = parser->SyntaxError(); !error.empty())
        return error;
    // The test evaluation runs against `current` before the new parser replaces the old one, so a
    // refusal leaves filter_ unchanged.
    if (parser->Evaluate(current).Kind() == FilterKind::NoValue)
        return Message(Msg::FxReason, {Text(Msg::DsInvalidFilter), Text(Msg::FxNoValue)});
    filter_ = std::move(parser);
    return {};
}

const uint8_t* TDdaHandle::Image(uint32_t slot, bool backward) {
    if (slot == 0 || slot > RecordCount() || !storage_)
        return nullptr;
    const std::size_t rs = header_.recordSize;
    // Slots after flushedCount_ exist only in pending_, at index slot - flushedCount_ - 1.
    if (slot > flushedCount_)
        return pending_.data() + (slot - flushedCount_ - 1) * rs;
    if (cacheCount_ != 0 && slot >= cacheFirst_ && slot - cacheFirst_ < cacheCount_)
        return cache_.data() + (slot - cacheFirst_) * rs;
    uint32_t first = slot;
    if (backward)
        first = slot > cacheCapacity_ ? slot - cacheCapacity_ + 1 : 1;
    uint32_t count = std::min<uint32_t>(cacheCapacity_, flushedCount_ - first + 1);
    // Sized by what is read, so a small table never holds a large block.
    if (cache_.size() < static_cast<std::size_t>(count) * rs)
        cache_.resize(static_cast<std::size_t>(count) * rs);
    // The cache is marked empty before the read, so a failed read leaves no stale block behind.
    cacheCount_ = 0;
    long long got = storage_->ReadAt(header_.SlotOffset(first), cache_.data(), count * rs);
    if (got < 0)
        Fail(DbCode::CannotReadFile, static_cast<int>(-got));
    // Bytes that do not make a whole record are ignored: the table ends there.
    cacheFirst_ = first;
    cacheCount_ = static_cast<uint32_t>(static_cast<std::size_t>(got) / rs);
    // A short read can stop before the requested slot, which is then treated as past the end.
    if (slot - first >= cacheCount_)
        return nullptr;
    return cache_.data() + (slot - first) * rs;
}

bool TDdaHandle::IsVisible(const uint8_t* image) {
    if (!options_.showDeleted && IsDeletedImage(image))
        return false;
    return !filter_ || filter_->Passes(image);
}

uint32_t TDdaHandle::NextVisible(uint32_t slot) {
    const uint32_t count = RecordCount();
    while (slot < count) {
        ++slot;
        const uint8_t* image = Image(slot);
        // A missing image means the file ended, so the forward walk stops there.
        if (image == nullptr)
            return 0;
        if (IsVisible(image))
            return slot;
    }
    return 0;
}

uint32_t TDdaHandle::PriorVisible(uint32_t slot) {
    // Start points beyond the end are clamped, so RecordCount()+1 begins at the last slot.
    if (slot > RecordCount() + 1)
        slot = RecordCount() + 1;
    while (slot > 1) {
        --slot;
        const uint8_t* image = Image(slot, true);
        if (image != nullptr && IsVisible(image))
            return slot;
    }
    return 0;
}

void TDdaHandle::InitNewRecord(uint8_t* image) const {
    std::memset(image, 0, header_.recordSize);
    image[0] = kStatusAppended;
    for (const TDdaField& f : header_.fields)
        if (f.typeCode == static_cast<uint8_t>(TFieldType::ftAutoInc))
            StoreU32(image + f.offset, f.autoIncCounter + 1);
}

// The checks run in order: closed handle, read-only, then a lock taken once and kept. A closed
// handle uses fileName_ because storage_ is gone.
void TDdaHandle::EnsureWritable() {
    if (!storage_)
        ThrowDbError(options_.owner, DbCode::InvalidHandle, fileName_);
    if (options_.readOnly)
        ThrowDbError(options_.owner, DbCode::TableReadOnly, FileName());
    if (writeLocked_)
        return;
    int r = storage_->LockForWriting();
    if (r != 0)
        ThrowDbError(options_.owner, DbCode::TableBusy, FileName(), ReasonOf(-r));
    writeLocked_ = true;
}

uint32_t TDdaHandle::Append(const uint8_t* image) {
    EnsureWritable();
    if (RecordCount() == UINT32_MAX)
        ThrowDbError(options_.owner, DbCode::CannotWriteFile, FileName(), Text(Msg::DbTableFull));
    // When the buffer is full it is written out first, so pending_ never holds more than
    // pendingCapacity_ records.
    if (pendingCount_ == pendingCapacity_)
        FlushPending();
    const std::size_t rs = header_.recordSize;
    if (pending_.size() < static_cast<std::size_t>(pendingCount_ + 1) * rs) {
        // Grows by doubling up to the write size; Image() pointers into it
        // are only promised until the next call anyway.
        std::size_t records = std::min<std::size_t>(
            pendingCapacity_, std::max<std::size_t>(16, 2 * std::size_t{pendingCount_}));
        pending_.resize(records * rs);
    }
    std::memcpy(pending_.data() + pendingCount_ * rs, image, rs);
    ++pendingCount_;
    // Each appended record advances every auto-increment counter, whatever value the image
    // carries.
    for (TDdaField& f : header_.fields) {
        if (f.typeCode == static_cast<uint8_t>(TFieldType::ftAutoInc)) {
            ++f.autoIncCounter;
            countersDirty_ = true;
        }
    }
    headerDirty_ = true;
    return RecordCount();
}

void TDdaHandle::Rewrite(uint32_t slot, const uint8_t* image) {
    EnsureWritable();
    if (slot == 0 || slot > RecordCount())
        ThrowDbError(options_.owner, DbCode::RecordNotFound, FileName());
    const std::size_t rs = header_.recordSize;
    if (slot > flushedCount_) {
        // A slot that is still pending is changed only in memory and reaches the file with the
        // next flush.
        std::memcpy(pending_.data() + (slot - flushedCount_ - 1) * rs, image, rs);
        return;
    }
    int r = storage_->WriteAt(header_.SlotOffset(slot), image, rs);
    if (r != 0)
        Fail(DbCode::CannotWriteFile, -r);
    // The cached copy is updated so later reads through Image see the new bytes without reading
    // the file again.
    if (cacheCount_ != 0 && slot >= cacheFirst_ && slot - cacheFirst_ < cacheCount_)
        std::memcpy(cache_.data() + (slot - cacheFirst_) * rs, image, rs);
}

void TDdaHandle::SetStatus(uint32_t slot, uint8_t status) {
    const uint8_t* image = Image(slot);
    if (image == nullptr)
        ThrowDbError(options_.owner, DbCode::RecordNotFound, FileName());
    // The image points into the cache or pending_, which the writes below change, so the record is
    // copied first.
    std::vector<uint8_t> copy(image, image + header_.recordSize);
    copy[0] = status;
    copy[1] = 0;
    if (slot > flushedCount_) {
        Rewrite(slot, copy.data());
        return;
    }
    // For a flushed slot, only the two prefix bytes are written to the file.
    int r = storage_->WriteAt(header_.SlotOffset(slot), copy.data(), 2);
    if (r != 0)
        Fail(DbCode::CannotWriteFile, -r);
    const std::size_t rs = header_.recordSize;
    if (cacheCount_ != 0 && slot >= cacheFirst_ && slot - cacheFirst_ < cacheCount_)
        std::memcpy(cache_.data() + (slot - cacheFirst_) * rs, copy.data(), 2);
}

void TDdaHandle::Delete(uint32_t slot) {
    EnsureWritable();
    const uint8_t* image = Image(slot);
    if (image == nullptr)
        ThrowDbError(options_.owner, DbCode::RecordNotFound, FileName());
    // Returning early keeps deletedCount from being raised twice for the same slot.
    if (IsDeletedImage(image))
        return;  // counted once
    SetStatus(slot, kStatusDeleted);
    ++header_.deletedCount;
    try {
        // Pending records are written first so that the header's record count, taken from
        // flushedCount_, includes the slot that was marked.
        FlushPending();
        WriteHeader();
    } catch (...) {
        --header_.deletedCount;
        throw;
    }
}

void TDdaHandle::Undelete(uint32_t slot) {
    EnsureWritable();
    const uint8_t* image = Image(slot);
    if (image == nullptr)
        ThrowDbError(options_.owner, DbCode::RecordNotFound, FileName());
    if (!IsDeletedImage(image))
        return;
    SetStatus(slot, kStatusUndeleted);
    const uint32_t before = header_.deletedCount;
    // The count never drops below zero, even if the header under-counted deletions.
    if (header_.deletedCount > 0)
        --header_.deletedCount;
    try {
        FlushPending();
        WriteHeader();
    } catch (...) {
        header_.deletedCount = before;
        throw;
    }
}

void TDdaHandle::FlushPending() {
    if (pendingCount_ == 0)
        return;
    const std::size_t rs = header_.recordSize;
    // The pending records go directly after the last flushed slot.
    int r = storage_->WriteAt(header_.SlotOffset(flushedCount_ + 1), pending_.data(),
                              static_cast<std::size_t>(pendingCount_) * rs);
    // On failure nothing is counted: the records stay pending for a retry.
    if (r != 0)
        Fail(DbCode::CannotWriteFile, -r);
    flushedCount_ += pendingCount_;
    pendingCount_ = 0;
}

void TDdaHandle::WriteHeader() {
    uint32_t stored = header_.recordCount;
    // The header stores only records that are already in the file. On success the count stays at
    // flushedCount_, and on failure the earlier value is restored.
    header_.recordCount = flushedCount_;
    uint8_t raw[kDdaHeaderSize];
    header_.SerializeHeader(raw);
    int r = storage_->WriteAt(0, raw, sizeof raw);
    if (r != 0) {
        header_.recordCount = stored;
        Fail(DbCode::CannotWriteFile, -r);
    }
    if (countersDirty_) {
        // Auto-increment counters live in the descriptors; keeping them in
        // step means numbers are not handed out twice after reopening.
        for (const TDdaField& f : header_.fields) {
            if (f.typeCode != static_cast<uint8_t>(TFieldType::ftAutoInc))
                continue;
            uint8_t counter[4];
            StoreU32(counter, f.autoIncCounter);
            // Each counter is written at its own descriptor position, leaving the rest of the
            // descriptors unchanged.
            r = storage_->WriteAt(header_.CounterOffset(f.index), counter, 4);
            if (r != 0)
                Fail(DbCode::CannotWriteFile, -r);
        }
        countersDirty_ = false;
    }
    headerDirty_ = false;
}

void TDdaHandle::Flush(bool durable) {
    if (!storage_)
        return;
    FlushPending();
    // Records are synced before the header that counts them, so the header on disk never claims
    // records that were not yet synced. The second sync then makes the header itself durable.
    if (durable && headerDirty_) {
        if (int r = storage_->Sync(); r != 0)
            Fail(DbCode::CannotWriteFile, -r);
    }
    if (headerDirty_ || countersDirty_)
        WriteHeader();
    if (durable) {
        if (int r = storage_->Sync(); r != 0)
            Fail(DbCode::CannotWriteFile, -r);
    }
}

void TDdaHandle::Close() {
    if (!storage_)
        return;
    try {
        Flush(false);
    } catch (...) {
        // The storage is dropped even on failure, so the handle ends up closed and the destructor
        // has nothing left to flush.
        storage_.reset();
        filter_.reset();
        throw;
    }
    storage_.reset();
    filter_.reset();
}

void TDdaHandle::CreateFile(const std::string& path, const std::vector<TDsFieldDef>& fields,
                            const std::string& owner) {
    TDdaHeader header = TDdaHeader::FromFieldDefs(fields, owner, path);
    int error = 0;
    // The file is opened for creating with exclusive access, and it is released when `storage`
    // goes out of scope after the write.
    auto storage = FileStorage::Open(path, FileStorage::Mode::kCreate, false, true, &error);
    if (!storage)
        ThrowDbError(owner, DbCode::CannotOpenFile, path, ReasonOf(error));
    std::vector<uint8_t> bytes(kDdaHeaderSize);
    header.SerializeHeader(bytes.data());
    std::vector<uint8_t> descriptors = header.SerializeDescriptors();
    bytes.insert(bytes.end(), descriptors.begin(), descriptors.end());
    int r = storage->WriteAt(0, bytes.data(), bytes.size());
    if (r != 0)
        ThrowDbError(owner, DbCode::CannotWriteFile, path, ReasonOf(-r));
}

std::vector<uint8_t> TDdaHandle::EmptyTableBytes(const std::vector<TDsFieldDef>& fields) {
    // Builds the same bytes as CreateFile, without an owner or path for messages.
    TDdaHeader header = TDdaHeader::FromFieldDefs(fields, {}, {});
    std::vector<uint8_t> bytes(kDdaHeaderSize);
    header.SerializeHeader(bytes.data());
    std::vector<uint8_t> descriptors = header.SerializeDescriptors();
    bytes.insert(bytes.end(), descriptors.begin(), descriptors.end());
    return bytes;
}

}  // namespace pellmar
