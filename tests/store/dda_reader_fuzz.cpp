// Fuzz target: any bytes as a table file. Opening must either fail with an
// Error or give a table whose every record and field can be read, walked
// both ways, appended to and reopened.

#include <cstdint>
#include <vector>

#include "common/errors.h"
#include "store/dda_handle.h"
#include "store/dda_reader.h"
#include "store/dda_storage.h"

namespace {

void ReadAllFields(const pellmar::TDdaHeader& header, const uint8_t* image) {
    for (const pellmar::TDdaField& f : header.fields) {
        (void)f.IsNull(image);
        (void)f.AsString(image);
        (void)f.AsStringView(image);
        try {
            (void)f.AsInteger(image);
        } catch (const pellmar::Error&) {
        }
        try {
            (void)f.AsFloat(image);
            (void)f.AsBoolean(image);
        } catch (const pellmar::Error&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    try {
        pellmar::DdaReader reader(std::make_unique<pellmar::MemoryStorage>(bytes));
        while (reader.Next())
            ReadAllFields(reader.Header(), reader.Record().Image());
        (void)reader.LiveCount();
    } catch (const pellmar::Error&) {
        return 0;  // refused as damaged: fine
    }
    try {
        pellmar::DdaOpenOptions options;
        options.bufferRecords = 2;
        options.showDeleted = (size & 1) != 0;
        auto storage = std::make_unique<pellmar::MemoryStorage>(bytes);
        auto* memory = storage.get();
        auto handle = pellmar::TDdaHandle::OpenStorage(std::move(storage), options);
        for (uint32_t slot = handle->PriorVisible(handle->RecordCount() + 1); slot != 0;
             slot = handle->PriorVisible(slot))
            ReadAllFields(handle->Header(), handle->Image(slot));
        std::vector<uint8_t> image(handle->Header().recordSize);
        handle->InitNewRecord(image.data());
        for (const pellmar::TDdaField& f : handle->Header().fields)
            f.SetString(image.data(), "7");
        handle->Append(image.data());
        if (uint32_t first = handle->NextVisible(0); first != 0) {
            handle->Delete(first);
            handle->Undelete(first);
        }
        handle->Flush();  // the storage lives as long as the handle, so no Close here
        // What was written must open again and read to its end.
        pellmar::DdaReader again(std::make_unique<pellmar::MemoryStorage>(memory->Bytes()));
        uint32_t count = 0;
        while (again.Next())
            ++count;
        if (count == 0)
            __builtin_trap();  // the appended record must be there
    } catch (const pellmar::Error&) {
    }
    return 0;
}
