// The CRC cache file from arbitrary bytes: either read or refused with a
// reason, never a crash; what is read writes back to the same entries. Each
// input is tried as given and with its checksum made right, so the entry
// parser is reached, not only the checksum test.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "scan/crc32.h"
#include "scan/crc_cache.h"

namespace {

void Try(std::string_view bytes) {
    pellmar::CrcCache cache("/nonexistent", "fuzz");
    std::string why;
    if (cache.Parse(bytes, why)) {
        pellmar::CrcCache again("/nonexistent", "fuzz");
        // Entries read but not yet looked up are not kept on saving.
        if (!again.Parse(cache.Serialize(), why) || again.Size() != 0)
            std::abort();
    } else if (why.empty()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    Try(bytes);
    if (bytes.size() >= 4) {
        bytes.resize(bytes.size() - 4);
        uint32_t crc = pellmar::Crc32(0, bytes.data(), bytes.size());
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((crc >> (8 * i)) & 0xFF);
        Try(bytes);
    }
    return 0;
}
