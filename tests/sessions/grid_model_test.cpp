#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sessions/grid_model.h"

namespace pellmar {
namespace {

TEST(GridModelTest, ColumnCountKeepsTheRemainingTextsAndTheCurrentRow) {
    GridModel grid(4);
    grid.SetCell(0, 3, "title");
    grid.SetCell(3, 1, "kept");
    grid.SetCell(3, 3, "cut");
    grid.SetCurrentRow(2);

    grid.SetColumnCount(2);
    EXPECT_EQ(grid.ColumnCount(), 2);
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.Cell(3, 1), "kept");
    EXPECT_EQ(grid.Row(3).size(), 2u);
    EXPECT_EQ(grid.CurrentRow(), 2);
    // A cell of a removed column is outside the grid: writes are ignored.
    grid.SetCell(3, 3, "ignored");
    EXPECT_EQ(grid.Cell(3, 3), "");

    // Grown back, the columns come back empty, not with their old texts.
    grid.SetColumnCount(4);
    EXPECT_EQ(grid.Cell(0, 3), "");
    EXPECT_EQ(grid.Cell(3, 3), "");
    EXPECT_EQ(grid.Cell(3, 1), "kept");
    for (int row = 0; row < grid.RowCount(); ++row)
        EXPECT_EQ(grid.Row(row).size(), 4u);

    // A grid keeps at least one column.
    grid.SetColumnCount(0);
    EXPECT_EQ(grid.ColumnCount(), 1);
    EXPECT_EQ(grid.Row(1).size(), 1u);
}

TEST(GridModelTest, HasDataOnlyWhenADataRowHoldsAText) {
    GridModel grid(3);
    grid.SetCell(0, 1, "title");  // titles are no data
    EXPECT_FALSE(grid.HasData());
    grid.SetRowCount(4);
    grid.SetCell(3, 2, " \t ");
    EXPECT_FALSE(grid.HasData());
    grid.SetCell(3, 2, "x");
    EXPECT_TRUE(grid.HasData());
    grid.DeleteRow(3);
    EXPECT_FALSE(grid.HasData());
}

TEST(GridModelTest, FlagCellsAreTheThreeFlagTextsTrimmed) {
    const struct {
        const char* text;
        std::optional<bool> state;
    } cases[] = {
        {"#-1", true}, {"#1", true}, {" #0 ", false}, {"\t#0\r\n", false}, {"#x", {}},
        {"#", {}},     {"", {}},     {"-1", {}},      {"# 1", {}},         {"#01", {}},
        {"#-0", {}},   {"#10", {}},  {"x#1", {}},     {"#1 #0", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlagCellState(c.text), c.state) << '"' << c.text << '"';
}

}  // namespace
}  // namespace pellmar
