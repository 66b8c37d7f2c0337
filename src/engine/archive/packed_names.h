#pragma once
// Every name the archives of a folder pack, kept once: a million-file
// folder's member lists and newest copies refer to the names by number
// instead of each holding its own copies.

#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "engine/archive/name_arena.h"

namespace pellmar::archive {

class PackedNames {
  public:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    std::uint32_t Add(std::string_view name) {
        auto it = ids_.find(name);
        if (it != ids_.end())
            return it->second;
        const auto id = static_cast<std::uint32_t>(ids_.size());
        ids_.emplace(arena_.Add(name), id);
        return id;
    }
    std::uint32_t Find(std::string_view name) const {
        auto it = ids_.find(name);
        return it == ids_.end() ? kNone : it->second;
    }
    std::size_t Size() const { return ids_.size(); }

  private:
    NameArena arena_;
    std::unordered_map<std::string_view, std::uint32_t> ids_;
};

}  // namespace pellmar::archive
