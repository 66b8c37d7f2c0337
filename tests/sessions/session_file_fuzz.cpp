// Feeds arbitrary bytes through the session file reader, the next-run
// computation and the writer: bad input may only end in an Error.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/string_holder.h"
#include "sessions/schedule.h"
#include "sessions/session_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pellmar;
    TStringHolder holder;
    holder.LoadText(DecodeTextFile(std::string_view(reinterpret_cast<const char*>(data), size)));
    try {
        SessionRecord record = ReadSessionFile(holder);
        try {
            ComputeNextRun(record, EncodeDate(2012, 1, 30) + EncodeTime(21, 30));
        } catch (const Error&) {
        }
        try {
            BuildSessionFile(record);
        } catch (const Error&) {
        }
    } catch (const Error&) {
    }
    return 0;
}
