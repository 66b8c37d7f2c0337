#include "engine/archive/written_files.h"

#include <algorithm>

namespace pellmar::archive {

namespace {

constexpr std::size_t kFirstSlots = 1024;

std::size_t SlotOf(std::uint64_t inode, std::size_t slotCount) {
    // Fibonacci hashing: neighbouring inode numbers land far apart.
    return static_cast<std::size_t>((inode * 0x9E3779B97F4A7C15ull) >> 40) & (slotCount - 1);
}

bool Contains(const std::vector<std::uint64_t>& table, std::uint64_t inode) {
    for (std::size_t i = SlotOf(inode, table.size());; i = (i + 1) & (table.size() - 1)) {
        if (table[i] == inode)
            return true;
        if (table[i] == 0)
            return false;
    }
}

// False when the inode was there already.
bool Insert(std::vector<std::uint64_t>& table, std::uint64_t inode) {
    for (std::size_t i = SlotOf(inode, table.size());; i = (i + 1) & (table.size() - 1)) {
        if (table[i] == inode)
            return false;
        if (table[i] == 0) {
            table[i] = inode;
            return true;
        }
    }
}

// The table of one device, or nullptr (const or not, as the list is).
template <typename Devices>
auto* TableOf(Devices& devices, dev_t device) {
    auto it =
        std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id == device; });
    return it == devices.end() ? nullptr : &*it;
}

}  // namespace

void WrittenFiles::Add(dev_t device, ino_t inode) {
    if (inode == 0)
        return;
    std::lock_guard lock(mutex_);
    auto* d = TableOf(devices_, device);
    if (!d) {
        devices_.push_back({device, std::vector<std::uint64_t>(kFirstSlots, 0), 0});
        d = &devices_.back();
    }
    // At most half full, so a miss ends after a few probes.
    if ((d->count + 1) * 2 > d->table.size()) {
        std::vector<std::uint64_t> grown(d->table.size() * 2, 0);
        for (std::uint64_t v : d->table)
            if (v != 0)
                Insert(grown, v);
        d->table = std::move(grown);
    }
    if (Insert(d->table, inode))
        ++d->count;
}

bool WrittenFiles::Holds(dev_t device, ino_t inode) const {
    std::lock_guard lock(mutex_);
    const auto* d = TableOf(devices_, device);
    return d && inode != 0 && Contains(d->table, inode);
}

}  // namespace pellmar::archive
