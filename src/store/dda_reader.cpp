/*
 * Wraps a read-only TDdaHandle and steps through its visible records one slot at a time. It keeps
 * the current slot number and a pointer to that slot's image inside the handle, and Record pairs
 * that pointer with the header for typed access.
 */
#include "store/dda_reader.h"

#include "common/errors.h"
#include "common/messages.h"
#include "store/db_errors.h"
#include "store/dda_handle.h"

namespace pellmar {

namespace {

DdaOpenOptions ReadOptions(const std::string& owner) {
    DdaOpenOptions options;
    options.readOnly = true;
    options.owner = owner;
    return options;
}

}  // namespace

DdaReader::DdaReader(const std::string& path, std::string owner)
    : handle_(TDdaHandle::OpenFile(path, ReadOptions(owner))), owner_(std::move(owner)) {}

DdaReader::DdaReader(std::unique_ptr<DdaStorage> storage, std::string owner)
    : handle_(TDdaHandle::OpenStorage(std::move(storage), ReadOptions(owner))),
      owner_(std::move(owner)) {}

DdaReader::~DdaReader() = default;

const TDdaHeader& DdaReader::Header() const {
    return handle_->Header();
}
const std::string& DdaReader::FileName() const {
    return handle_->FileName();
}
uint32_t DdaReader::LiveCount() const {
    return handle_->LiveCount();
}

// Turns the header's -1 into an exception carrying the owner prefix, so any index returned is
// valid for DdaRecord.
std::size_t DdaReader::FieldIndex(std::string_view name) const {
    int index = handle_->Header().FieldIndex(name);
    if (index < 0)
        throw Error(WithOwner(owner_, Message(Msg::DsFieldNotFound, {std::string(name)})));
    return static_cast<std::size_t>(index);
}

bool DdaReader::Next() {
    uint32_t next = handle_->NextVisible(slot_);
    // At the end, the slot is parked one past the last record and the image is dropped.
    if (next == 0) {
        slot_ = handle_->RecordCount() + 1;
        image_ = nullptr;
        return false;
    }
    slot_ = next;
    image_ = handle_->Image(slot_);
    return true;
}

DdaRecord DdaReader::Record() const {
    return DdaRecord(&handle_->Header(), image_);
}

}  // namespace pellmar
