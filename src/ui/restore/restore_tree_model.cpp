/*
 * Turns a loaded point's DirTree into a Qt item model. Each SetPoint builds, for every node, its
 * list of children and its row among its siblings, and the Qt queries are then answered from those
 * tables. A node's number is the index's internal id. Node 0 is the single top-level row,
 * captioned with rootCaption_. Without a point, every query gives an empty result.
 */
#include "ui/restore/restore_tree_model.h"

namespace pellmar::ui {

RestoreTreeModel::RestoreTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void RestoreTreeModel::SetPoint(std::shared_ptr<const LoadedPoint> point,
                                const QString& rootCaption) {
    // The reset makes views drop their old indexes, whose internal ids refer to the previous tree.
    beginResetModel();
    point_ = std::move(point);
    rootCaption_ = rootCaption;
    children_.clear();
    rowInParent_.clear();
    if (point_) {
        const DirTree& tree = point_->Tree();
        children_.resize(tree.Size());
        rowInParent_.assign(tree.Size(), 0);
        // Node 0 is the root and nobody's child, so the loop starts at 1. For example, nodes 1 and
        // 2 with parent 0 and node 3 with parent 1 give children_[0]={1,2}, children_[1]={3} and
        // rowInParent_={0,0,1,0}.
        for (std::size_t n = 1; n < tree.Size(); ++n) {
            const int parent = tree.At(static_cast<int>(n)).parent;
            // A node whose parent is out of range is never listed as a child, so no index reaches
            // it.
            if (parent < 0 || static_cast<std::size_t>(parent) >= tree.Size())
                continue;
            auto& siblings = children_[static_cast<std::size_t>(parent)];
            rowInParent_[n] = static_cast<int>(siblings.size());
            siblings.push_back(static_cast<int>(n));
        }
    }
    endResetModel();
}

int RestoreTreeModel::NodeOf(const QModelIndex& index) const {
    if (!index.isValid() || !point_)
        return DirTree::kNone;
    return static_cast<int>(index.internalId());
}

QModelIndex RestoreTreeModel::IndexOf(int node) const {
    if (!point_ || node < 0 || static_cast<std::size_t>(node) >= children_.size())
        return {};
    // For node 0 this gives row 0, the same index that index() gives the top level.
    return createIndex(rowInParent_[static_cast<std::size_t>(node)], 0,
                       static_cast<quintptr>(node));
}

QModelIndex RestoreTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!point_ || column != 0 || row < 0 || children_.empty())
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, quintptr{0}) : QModelIndex();
    const auto& kids = children_[static_cast<std::size_t>(NodeOf(parent))];
    if (static_cast<std::size_t>(row) >= kids.size())
        return {};
    return createIndex(row, 0, static_cast<quintptr>(kids[static_cast<std::size_t>(row)]));
}

QModelIndex RestoreTreeModel::parent(const QModelIndex& child) const {
    const int node = NodeOf(child);
    // The root and invalid indexes have no parent.
    if (node <= 0)
        return {};
    return IndexOf(point_->Tree().At(node).parent);
}

int RestoreTreeModel::rowCount(const QModelIndex& parent) const {
    if (!point_ || children_.empty())
        return 0;
    if (!parent.isValid())
        return 1;
    if (parent.column() != 0)
        return 0;
    return static_cast<int>(children_[static_cast<std::size_t>(NodeOf(parent))].size());
}

int RestoreTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool RestoreTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant RestoreTreeModel::data(const QModelIndex& index, int role) const {
    const int node = NodeOf(index);
    if (node < 0)
        return {};
    switch (role) {
        case Qt::DisplayRole:
            return node == 0 ? rootCaption_ : QString::fromStdString(point_->Tree().At(node).name);
        case kNumberRole:
            return point_->Tree().At(node).number;
        default:
            return {};
    }
}

}  // namespace pellmar::ui
