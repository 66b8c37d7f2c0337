#pragma once
// The directory tree of a loaded point as a Qt item model: one row per
// folder of the point, children listed in catalogue order. The view asks
// only for the rows it shows, so a point with a hundred thousand folders
// opens without building a widget per folder.

#include <QAbstractItemModel>
#include <QString>
#include <memory>
#include <vector>

#include "restore/loaded_point.h"

namespace pellmar::ui {

class RestoreTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    // The folder's directory number (the catalogue's b).
    static constexpr int kNumberRole = Qt::UserRole + 1;

    explicit RestoreTreeModel(QObject* parent = nullptr);

    // Shows a point; the root's caption is `rootCaption` (the backup folder).
    // nullptr empties the tree.
    void SetPoint(std::shared_ptr<const pellmar::LoadedPoint> point, const QString& rootCaption);
    const std::shared_ptr<const pellmar::LoadedPoint>& Point() const { return point_; }

    // The tree node of an index (DirTree::kNone for an invalid one), and back.
    int NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(int node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    std::shared_ptr<const pellmar::LoadedPoint> point_;
    QString rootCaption_;
    std::vector<std::vector<int>> children_;
    std::vector<int> rowInParent_;
};

}  // namespace pellmar::ui
