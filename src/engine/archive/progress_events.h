#pragma once
// Progress events of the archive operations and the cancellation check.

#include <cstdint>
#include <functional>
#include <string>

namespace pellmar::archive {

struct ZipProgress {
    enum Kind {
        ItemStarts = 0,
        ItemProgress = 1,  // percent of the current item
        ItemEnded = 2,
        BatchEnded = 3,
        TotalCount = 4,  // number of items of the operation
        TotalSize = 5,   // their size in bytes
    };
    Kind kind = ItemStarts;
    std::string itemName;
    int percent = 0;
    std::uint64_t totalCount = 0;
    std::uint64_t totalSize = 0;
};

using ZipProgressCallback = std::function<void(const ZipProgress&)>;
// Asked at the points where an operation may stop; true stops it.
using CancelCheck = std::function<bool()>;

}  // namespace pellmar::archive
