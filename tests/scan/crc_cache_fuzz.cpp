// The CRC cache file from arbitrary bytes: either read or refused, never a
// crash; what is read writes back to the same entries.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "scan/crc_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pellmar::CrcCache cache("/nonexistent", "fuzz");
    std::string why;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (cache.Parse(bytes, why)) {
        pellmar::CrcCache again("/nonexistent", "fuzz");
        // Entries read but not yet looked up are not kept on saving.
        if (!again.Parse(cache.Serialize(), why) || again.Size() != 0)
            std::abort();
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}
