/*
 * Builds the folder tree of a catalogue from its directory rows and answers lookups by directory
 * number, key and relative path through hash maps filled as nodes are added. The root is always
 * node 0, since it is the only node ever added to an empty tree. Every other node records its
 * parent's index.
 */
#include "scan/dir_tree.h"

namespace pellmar {

// The node is pushed before RelativeFolder runs, because that walks the new node's parents.
// Emplace keeps the first node of a number or path, so a later node with the same path is not
// found by FindNodeByPath.
int DirTree::AddNode(std::int32_t number, int parent, std::string name) {
    Node n;
    n.number = number;
    n.parent = parent;
    n.level = parent == kNone ? 0 : At(parent).level + 1;
    n.name = std::move(name);
    int index = static_cast<int>(nodes_.size());
    nodes_.push_back(std::move(n));
    byNumber_.emplace(number, index);
    byPath_.emplace(RelativeFolder(index), index);
    return index;
}

DirTree DirTree::Build(const std::vector<CatalogueDir>& dirs, const NameDecoder& decodeName,
                       const std::function<void(std::uint32_t, std::uint32_t)>& onRow) {
    DirTree tree;
    tree.nodes_.reserve(dirs.size());
    // All keys are indexed before the walk, but a parent must already be a node, so a row whose
    // parent comes later in the list is left out.
    for (const auto& d : dirs)
        tree.numberOfKey_.emplace(d.key, d.number);
    const auto total = static_cast<std::uint32_t>(dirs.size());
    std::uint32_t count = 0;
    for (const auto& d : dirs) {
        if (d.number == 1 && d.key == "00") {
            // Rows before the root row are ignored, and a second root row adds nothing.
            if (tree.nodes_.empty())
                tree.AddNode(d.number, kNone, {});
        } else if (!tree.nodes_.empty()) {
            // Walk the ancestors' keys, top level first: the key's rightmost
            // 2, 4, ... characters up to the key without its own group.
            int parent = 0;
            bool found = true;
            // For a 6-character key "aabbcc", len takes 2 and then 4, looking up "cc" and then
            // "bbcc". Each ancestor found must hang below the one before it, starting at the root,
            // or the row is dropped.
            for (std::size_t len = 2; len + 2 <= d.key.size(); len += 2) {
                auto num = tree.numberOfKey_.find(d.key.substr(d.key.size() - len));
                if (num == tree.numberOfKey_.end())
                    continue;  // a missing ancestor key is skipped
                auto node = tree.byNumber_.find(num->second);
                if (node == tree.byNumber_.end() || tree.At(node->second).parent != parent) {
                    found = false;
                    break;
                }
                parent = node->second;
            }
            if (found && !tree.byNumber_.count(d.number))
                tree.AddNode(d.number, parent,
                             decodeName ? decodeName(d.storedName) : d.storedName);
        }
        if (onRow)
            onRow(count, total);
        ++count;
    }
    return tree;
}

int DirTree::FindNodeByNumber(std::int32_t number) const {
    auto it = byNumber_.find(number);
    // Index 0 is the root, which this lookup never returns.
    if (it == byNumber_.end() || it->second == 0)
        return kNone;
    return it->second;
}

int DirTree::NodeOfNumber(std::int32_t number) const {
    auto it = byNumber_.find(number);
    return it == byNumber_.end() ? kNone : it->second;
}

int DirTree::FindNodeByPath(std::string_view relativeFolder) const {
    auto it = byPath_.find(std::string(relativeFolder));
    return it == byPath_.end() ? kNone : it->second;
}

std::string DirTree::RelativeFolder(int node) const {
    std::vector<const std::string*> parts;
    // The walk stops below the root, whose empty name is not part of the path: root, then "A",
    // then "B" gives "A/B".
    for (int n = node; n != kNone && At(n).parent != kNone; n = At(n).parent)
        parts.push_back(&At(n).name);
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!out.empty())
            out += '/';
        out += **it;
    }
    return out;
}

std::string DirTree::RelativeText(int node) const {
    std::string folder = RelativeFolder(node);
    return folder.empty() ? folder : folder + "///";
}

std::int32_t DirTree::DirNumberOfKey(const std::string& key) const {
    auto it = numberOfKey_.find(key);
    return it == numberOfKey_.end() ? -1 : it->second;
}

}  // namespace pellmar
