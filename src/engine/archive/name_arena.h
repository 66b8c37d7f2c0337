#pragma once
// Names kept for the whole life of an archive writer, packed into large
// blocks: one allocation per block instead of one per member, and views
// that stay valid as more names come.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace pellmar::archive {

class NameArena {
  public:
    std::string_view Add(std::string_view name) {
        if (name.size() > room_) {
            const std::size_t size = std::max(kBlock, name.size());
            blocks_.push_back(std::make_unique<char[]>(size));
            next_ = blocks_.back().get();
            room_ = size;
        }
        if (!name.empty())
            std::memcpy(next_, name.data(), name.size());
        std::string_view kept(next_, name.size());
        next_ += name.size();
        room_ -= name.size();
        return kept;
    }

  private:
    static constexpr std::size_t kBlock = 1u << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t room_ = 0;
};

}  // namespace pellmar::archive
