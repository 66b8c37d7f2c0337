#pragma once
// The engine's handle on one open table: the header and fields, a block
// cache for reading, a buffer for appending, and the filter. Reading walks
// the file in large blocks (no system call per record); appended records
// collect in memory and reach the file in large writes, with the header
// rewritten when the handle flushes or closes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/db_errors.h"
#include "store/dda_header.h"
#include "store/dda_storage.h"
#include "store/filter_expr.h"

namespace pellmar {

struct DdaOpenOptions {
    bool readOnly = false;
    bool exclusive = false;
    int bufferRecords = 10;  // the least records per block read
    bool showDeleted = false;
    std::string owner;  // component name that prefixes messages
};

class TDdaHandle {
  public:
    // Opens and validates a table file; throws Error / CorruptError naming it.
    static std::unique_ptr<TDdaHandle> OpenFile(const std::string& path,
                                                const DdaOpenOptions& options);
    // Opens a table held by any storage (memory, tests).
    static std::unique_ptr<TDdaHandle> OpenStorage(std::unique_ptr<DdaStorage> storage,
                                                   const DdaOpenOptions& options);
    // Creates a table file from field definitions, replacing an existing one
    // (refused while another open holds it).
    static void CreateFile(const std::string& path, const std::vector<TDsFieldDef>& fields,
                           const std::string& owner = {});
    // The bytes of an empty table with these fields.
    static std::vector<uint8_t> EmptyTableBytes(const std::vector<TDsFieldDef>& fields);

    // Writes what is pending on a best-effort basis; call Close to see errors.
    ~TDdaHandle();
    TDdaHandle(const TDdaHandle&) = delete;
    TDdaHandle& operator=(const TDdaHandle&) = delete;

    const TDdaHeader& Header() const { return header_; }
    const std::string& FileName() const { return storage_ ? storage_->Name() : fileName_; }
    const std::string& Owner() const { return options_.owner; }
    bool IsReadOnly() const { return options_.readOnly; }

    // Record slots, appended ones included, deleted ones counted.
    uint32_t RecordCount() const { return flushedCount_ + pendingCount_; }
    uint32_t DeletedCount() const { return header_.deletedCount; }
    // Records minus deleted ones (all slots when deleted ones are shown).
    uint32_t LiveCount() const;

    bool ShowDeleted() const { return options_.showDeleted; }
    void SetShowDeleted(bool show) { options_.showDeleted = show; }

    // Installs a filter (empty text removes it). Returns why it was refused
    // (empty on success): malformed text, or no value against `current`
    // (a record image, or nullptr for none). A refused filter leaves the
    // previous one in place.
    std::string SetFilter(const std::string& text, uint8_t flags, const uint8_t* current);
    bool HasFilter() const { return filter_ != nullptr; }
    const std::string& FilterText() const;

    // The image of a slot (1..RecordCount()), through the block cache.
    // `backward` makes a block read end at the slot instead of starting
    // there. nullptr when the file ends before the slot. The pointer stays
    // valid until the next call that reads or writes.
    const uint8_t* Image(uint32_t slot, bool backward = false);
    static bool IsDeletedImage(const uint8_t* image) { return image[0] == kStatusDeleted; }
    // Not deleted (or deleted ones shown) and passing the filter.
    bool IsVisible(const uint8_t* image);
    // The next visible slot after `slot` (0 = from the start), or 0.
    uint32_t NextVisible(uint32_t slot);
    // The previous visible slot before `slot` (RecordCount()+1 = from the
    // end), or 0.
    uint32_t PriorVisible(uint32_t slot);

    // Fills a new record image: zeros, status byte 1, auto-increment values.
    void InitNewRecord(uint8_t* image) const;
    // Adds a record after the last slot (buffered); returns its slot.
    uint32_t Append(const uint8_t* image);
    // Rewrites a slot in place (the whole record, prefix included).
    void Rewrite(uint32_t slot, const uint8_t* image);
    // Flags a slot deleted / live again; the header is rewritten at once.
    void Delete(uint32_t slot);
    void Undelete(uint32_t slot);

    // Writes pending records, then the header; `durable` also syncs them to
    // the disk in that order.
    void Flush(bool durable = false);
    // Flushes and releases the file. The handle is closed even when the
    // flush fails; the failure is then thrown.
    void Close();
    bool IsOpen() const { return storage_ != nullptr; }

  private:
    TDdaHandle(std::unique_ptr<DdaStorage> storage, const DdaOpenOptions& options);
    void Load();
    void EnsureWritable();
    void FlushPending();
    void WriteHeader();
    void SetStatus(uint32_t slot, uint8_t status);
    [[noreturn]] void Fail(DbCode code, int error) const;

    std::unique_ptr<DdaStorage> storage_;
    std::string fileName_;
    DdaOpenOptions options_;
    TDdaHeader header_;
    bool writeLocked_ = false;
    bool headerDirty_ = false;
    bool countersDirty_ = false;

    uint32_t flushedCount_ = 0;  // complete slots in the file that belong to the table

    std::vector<uint8_t> cache_;
    uint32_t cacheCapacity_ = 0;
    uint32_t cacheFirst_ = 0;
    uint32_t cacheCount_ = 0;

    std::vector<uint8_t> pending_;
    uint32_t pendingCapacity_ = 0;
    uint32_t pendingCount_ = 0;

    std::unique_ptr<TDsDbParser> filter_;
};

}  // namespace pellmar
