// Feeds arbitrary bytes through the reader of a session's keep and mirror
// settings: bad input may only end in an InputError, and whatever reads is
// written back to a text that reads as the same settings.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/errors.h"
#include "sessions/session_extras.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pellmar;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        SessionExtras extras = ParseSessionExtras(text, "sess0001.extra");
        if (!(ParseSessionExtras(FormatSessionExtras(extras), "again") == extras))
            std::abort();
    } catch (const InputError&) {
    }
    return 0;
}
