#pragma once
// The directory tree of a catalogue, built in one pass with indexes, so every
// lookup by number, key or path is constant time.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scan/catalogue_data.h"

namespace pellmar {

class DirTree {
  public:
    static constexpr int kNone = -1;

    struct Node {
        std::int32_t number = 0;  // the directory row's b
        int parent = kNone;
        int level = 0;     // 0 for the root
        std::string name;  // decoded name; the root's is empty
    };

    // BuildDirTree: rows whose ancestors are missing are left out. The root
    // is the row with number 1 and key "00", whatever its name.
    // onRow(position, total) is called after each row.
    // decodeName turns a stored name into the file-system name.
    using NameDecoder = std::function<std::string(std::string_view)>;
    static DirTree Build(const std::vector<CatalogueDir>& dirs, const NameDecoder& decodeName,
                         const std::function<void(std::uint32_t, std::uint32_t)>& onRow = {});

    bool Empty() const { return nodes_.empty(); }
    int Root() const { return nodes_.empty() ? kNone : 0; }
    const Node& At(int node) const { return nodes_[static_cast<std::size_t>(node)]; }
    std::size_t Size() const { return nodes_.size(); }

    // FindNodeByNumber over the whole tree (the root is never a candidate
    // except for number 1 when asked through NodeOfNumber).
    int FindNodeByNumber(std::int32_t number) const;
    // The node of a directory number, the root included.
    int NodeOfNumber(std::int32_t number) const;
    // FindNodeByPath: a relative folder "A/B" (empty = the root), compared
    // byte for byte.
    int FindNodeByPath(std::string_view relativeFolder) const;
    // "A/B" for a node below the root, "" for the root.
    std::string RelativeFolder(int node) const;
    // The relative text the directory filter tests: "A/B///", "" for the root.
    std::string RelativeText(int node) const;
    // The first directory number whose key this is, or -1.
    std::int32_t DirNumberOfKey(const std::string& key) const;

  private:
    int AddNode(std::int32_t number, int parent, std::string name);

    std::vector<Node> nodes_;
    std::unordered_map<std::int32_t, int> byNumber_;
    std::unordered_map<std::string, int> byPath_;  // relative folder -> node
    std::unordered_map<std::string, std::int32_t> numberOfKey_;
};

}  // namespace pellmar
