#pragma once
// The contents of a list grid, without any drawing: row 0 holds the titles,
// the rows below it the data. The desktop program shows it; the logic of the
// backup window and the restore window fills it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

class GridModel {
  public:
    explicit GridModel(int columns = 8);

    int ColumnCount() const { return columns_; }
    // Grows or shrinks to `columns` columns (at least 1); the remaining
    // columns keep their texts, new ones are empty.
    void SetColumnCount(int columns);
    int RowCount() const { return static_cast<int>(rows_.size()); }
    int DataRowCount() const { return RowCount() - 1; }

    // Empty text for a cell outside the grid.
    const std::string& Cell(int row, int col) const;
    // Grows the grid when the row lies beyond it; ignores a column outside it.
    void SetCell(int row, int col, std::string text);
    const std::vector<std::string>& Row(int row) const;

    // Every cell emptied; the title row and one empty data row remain.
    void ClearGrid();
    // Grows or shrinks to `rows` rows (at least 2), new rows empty.
    void SetRowCount(int rows);
    void ClearRow(int row);
    // Removes a data row; the current row stays on a data row.
    void DeleteRow(int row);

    // Line i fills row i: field j of the line split at "|" goes to column j
    // unless it is blank. More lines than rows grow the grid.
    void TitlesFromList(const std::vector<std::string>& lines);

    // Whether any data row holds a non-blank cell: a list with nothing in
    // it still keeps one (blank) data row.
    bool HasData() const;

    // The selected data row (1 .. DataRowCount()).
    int CurrentRow() const { return current_; }
    void SetCurrentRow(int row);

    bool operator==(const GridModel&) const = default;

  private:
    int columns_;
    std::vector<std::vector<std::string>> rows_;
    int current_ = 1;
};

// A flag cell ("#1", "#-1" or "#0", trimmed, any case): whether it shows the
// "on" picture; nullopt when the text is not a flag cell.
std::optional<bool> FlagCellState(std::string_view text);

}  // namespace pellmar
