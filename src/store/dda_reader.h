#pragma once
// A fast read-only walk over a table file in file order, for callers that
// load a whole catalogue (into hash maps, say): no component state, block
// reads, and field access without allocation.
//
//     DdaReader reader(path);
//     const std::size_t b = reader.FieldIndex("b"), key = reader.FieldIndex("DIR_VAR");
//     while (reader.Next()) use(reader.Record().Integer(b), reader.Record().String(key));

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "store/dda_header.h"

namespace pellmar {

class DdaStorage;
class TDdaHandle;

// One record image with typed access by field index. Views stay valid
// until the reader moves on.
class DdaRecord {
  public:
    DdaRecord(const TDdaHeader* header, const uint8_t* image) : header_(header), image_(image) {}
    bool IsNull(std::size_t field) const { return header_->fields[field].IsNull(image_); }
    std::string_view String(std::size_t field) const {
        return header_->fields[field].AsStringView(image_);
    }
    int64_t Integer(std::size_t field) const { return header_->fields[field].AsInteger(image_); }
    double Float(std::size_t field) const { return header_->fields[field].AsFloat(image_); }
    bool Deleted() const { return image_[0] == kStatusDeleted; }
    const uint8_t* Image() const { return image_; }

  private:
    const TDdaHeader* header_;
    const uint8_t* image_;
};

class DdaReader {
  public:
    // Opens the file read-only with a shared lock; `owner` prefixes messages.
    explicit DdaReader(const std::string& path, std::string owner = {});
    // Reads a table held by any storage (memory, tests, fuzzing).
    explicit DdaReader(std::unique_ptr<DdaStorage> storage, std::string owner = {});
    ~DdaReader();
    DdaReader(const DdaReader&) = delete;
    DdaReader& operator=(const DdaReader&) = delete;

    const TDdaHeader& Header() const;
    const std::string& FileName() const;
    // The index of a field (ignoring letter case); throws "Field '%s' not found".
    std::size_t FieldIndex(std::string_view name) const;
    uint32_t LiveCount() const;

    // Moves to the next live record; false at the end of the table.
    bool Next();
    DdaRecord Record() const;
    uint32_t SlotNo() const { return slot_; }

  private:
    std::unique_ptr<TDdaHandle> handle_;
    std::string owner_;
    uint32_t slot_ = 0;
    const uint8_t* image_ = nullptr;
};

}  // namespace pellmar
