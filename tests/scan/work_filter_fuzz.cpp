// Patterns and texts from arbitrary bytes: the first byte picks the list and
// the case flag, then lines give a pattern, a text and a size condition.
// Any outcome but a crash or a hang is fine; errors must be pellmar::Error.

#include <cstdint>
#include <string>

#include "common/errors.h"
#include "common/text.h"
#include "scan/work_filters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string pattern = pellmar::SplitField(rest, "\n", 0);
    const std::string text = pellmar::SplitField(rest, "\n", 1);
    const std::string condition = pellmar::SplitField(rest, "\n", 2);

    pellmar::TFFWorkFilters f;
    f.SetDirFilterCharCase(flags & 1);
    f.SetFileFilterCharCase(flags & 2);
    switch ((flags >> 2) & 3) {
        case 0:
            f.SetDirFilterCont({pattern});
            break;
        case 1:
            f.SetDirFilterInCont({pattern});
            break;
        case 2:
            f.SetFileFilterCont({pattern});
            break;
        default:
            f.SetFileFilterInCont({pattern});
            break;
    }
    f.SetFilterSize({condition});
    for (int kind = 0; kind < 3; ++kind) {
        try {
            f.PassesFilter(text, kind);
        } catch (const pellmar::Error&) {
        }
    }
    // The pattern text with a backslash, whatever else it holds, must still
    // convert and either compile or fail with an Error.
    (void)f.PatternToRegex(pellmar::FilterList::FileFilterCont, 0);
    return 0;
}
