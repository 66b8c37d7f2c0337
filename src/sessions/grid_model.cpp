/*
 * Keeps a grid's texts as rows of strings, with at least one column and at least two rows: the
 * title row and one data row. The current row is clamped into the data rows whenever the rows
 * change. Every reader and writer checks its indices, so a read outside the grid yields empty text
 * instead of failing.
 */
#include "sessions/grid_model.h"

#include <algorithm>

#include "common/text.h"

namespace pellmar {

namespace {
// Shared empty text whose reference Cell returns for a cell outside the grid, so callers may hold
// the reference.
const std::string kEmpty;
}

GridModel::GridModel(int columns) : columns_(std::max(columns, 1)) {
    ClearGrid();
}

void GridModel::SetColumnCount(int columns) {
    columns_ = std::max(columns, 1);
    for (auto& row : rows_)
        row.resize(static_cast<std::size_t>(columns_));
}

const std::string& GridModel::Cell(int row, int col) const {
    if (row < 0 || row >= RowCount() || col < 0 || col >= columns_)
        return kEmpty;
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void GridModel::SetCell(int row, int col, std::string text) {
    if (row < 0 || col < 0 || col >= columns_)
        return;
    if (row >= RowCount())
        SetRowCount(row + 1);
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(text);
}

const std::vector<std::string>& GridModel::Row(int row) const {
    // A static empty row plays the same part for Row.
    static const std::vector<std::string> none;
    if (row < 0 || row >= RowCount())
        return none;
    return rows_[static_cast<std::size_t>(row)];
}

void GridModel::ClearGrid() {
    rows_.assign(2, std::vector<std::string>(static_cast<std::size_t>(columns_)));
    current_ = 1;
}

void GridModel::SetRowCount(int rows) {
    // Keeping at least two rows keeps DataRowCount() at 1 or more, which std::clamp below needs as
    // its upper bound.
    rows_.resize(static_cast<std::size_t>(std::max(rows, 2)),
                 std::vector<std::string>(static_cast<std::size_t>(columns_)));
    current_ = std::clamp(current_, 1, DataRowCount());
}

void GridModel::ClearRow(int row) {
    if (row < 0 || row >= RowCount())
        return;
    for (auto& cell : rows_[static_cast<std::size_t>(row)])
        cell.clear();
}

void GridModel::DeleteRow(int row) {
    // Row 0 holds the titles and is never deleted.
    if (row < 1 || row >= RowCount())
        return;
    // The last data row is emptied instead of erased, so the grid never drops below its title row
    // plus one data row.
    if (DataRowCount() == 1) {
        ClearRow(row);
        return;
    }
    rows_.erase(rows_.begin() + row);
    current_ = std::clamp(current_, 1, DataRowCount());
}

void GridModel::TitlesFromList(const std::vector<std::string>& lines) {
    if (static_cast<int>(lines.size()) > RowCount())
        SetRowCount(static_cast<int>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (int j = 0; j < columns_; ++j) {
            std::string field = SplitField(lines[i], "|", j);
            if (!IsBlank(field))
                rows_[i][static_cast<std::size_t>(j)] = std::move(field);
        }
}

bool GridModel::HasData() const {
    // Starts after the title row, so titles alone never count as data; begin() + 1 is always valid
    // because at least two rows exist.
    return std::any_of(rows_.begin() + 1, rows_.end(), [](const std::vector<std::string>& row) {
        return std::any_of(row.begin(), row.end(),
                           [](const std::string& cell) { return !IsBlank(cell); });
    });
}

void GridModel::SetCurrentRow(int row) {
    current_ = std::clamp(row, 1, DataRowCount());
}

std::optional<bool> FlagCellState(std::string_view text) {
    std::string t = ToLowerAscii(Trim(text));
    if (t == "#1" || t == "#-1")
        return true;
    if (t == "#0")
        return false;
    return std::nullopt;
}

}  // namespace pellmar
