#pragma once
// The list view of every window: a grid of texts over a GridModel, owner
// drawn in the colours of a tool button of the owning window. Row 0 of the
// grid (the titles) is the view's header, so it stays in sight and carries
// the column resizing; data row r is row r - 1 of the Qt model.

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/grid_model.h"
#include "ui/widgets/skin_button.h"

class QPainter;

namespace pellmar::ui {

class GridTableModel;

// The grid's own colours: background, fixed cells, text of fixed cells.
struct GridColours {
    QColor grid{192, 192, 192};
    QColor fixed{64, 64, 64};
    QColor font{233, 233, 233};
};

enum class CellContent { Text, FlagOn, FlagOff };

// How one cell is drawn.
struct CellAppearance {
    QColor background;
    QColor text;
    bool raised = false;  // a raised 3D frame in the colour source's highlight/shadow
    CellContent content = CellContent::Text;
};

// The drawing decision for a cell: fixed cells in the fixed colours, the
// current row in the colour source's focus colour, flag cells as pictures.
CellAppearance CellLook(const GridColours& grid, const ButtonColours& source, bool fixed,
                        bool currentRow, std::string_view text);

class TFRMGridSess : public QFrame {
    Q_OBJECT
  public:
    static constexpr int kFlagSize = 13;  // the flag pictures, logical pixels

    explicit TFRMGridSess(QWidget* parent = nullptr);
    ~TFRMGridSess() override;

    // The view (objectName "SGridSess").
    QTableView* View() const { return view_; }

    const pellmar::GridModel& Grid() const { return grid_; }
    // Replaces the contents; the current row stays where it was when the new
    // grid still has that row, else it moves to the new grid's last row.
    void SetGrid(pellmar::GridModel grid);
    QString Cell(int row, int col) const;
    // Grows the grid when the row lies beyond it; ignores a column outside it.
    void SetCell(int row, int col, const QString& text);
    void SetRowCount(int rows);
    // Fills the rows from firstRow on with the given cells (column 0 first),
    // growing the grid as needed, with one update of the view for them all:
    // a search's thousands of rows do not cost a signal per cell.
    void SetRows(int firstRow, std::vector<std::vector<std::string>> rows);
    void DeleteRow(int row);
    void TitlesFromList(const std::vector<std::string>& lines);

    int ColumnCount() const { return grid_.ColumnCount(); }
    int RowCount() const { return grid_.RowCount(); }
    void SetColumnCount(int columns);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int columns);
    int FixedRows() const { return 1; }
    // A list without any text in its rows shows no row at all, instead of
    // its one blank row as the current one (the grid keeps that row).
    void SetHidesEmptyList(bool hide);
    bool ShowsNoRow() const;

    int ColumnWidth(int col) const;
    void SetColumnWidth(int col, int width);
    int DefaultColWidth() const { return defaultColWidth_; }
    // Every column takes the new default width.
    void SetDefaultColWidth(int width);
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int height);

    // Every cell emptied, 2 rows remain; the titles are gone until the owner
    // fills them again.
    void ClearGrid();
    // The column as wide as its widest non-blank text (at least the default
    // width) plus half the default width.
    void FitColumn(int col);
    // Columns 1 to the last; column 0 keeps its width.
    void FitColumns();
    // Columns 1 to the last made wide enough for the rows firstRow to
    // lastRow too, never narrower: rows added a slice at a time are measured
    // once, not with every row before them again.
    void WidenColumns(int firstRow, int lastRow);

    // The button whose colours the drawing borrows; while none is set (or
    // after it is destroyed) no cell is drawn at all.
    TSkinButton* ColorSource() const { return colorSource_; }
    void SetColorSource(TSkinButton* button);

    const GridColours& Colours() const { return colours_; }
    void SetColours(const GridColours& colours);

    // Image1 / Image2: the "on" and "off" flag pictures.
    const QIcon& Image1() const { return image1_; }
    const QIcon& Image2() const { return image2_; }

    // The selected data row (1 .. RowCount() - 1).
    int CurrentRow() const { return grid_.CurrentRow(); }
    void SetCurrentRow(int row);

    // The cell's rectangle in the view's viewport (row 0 in the header's).
    QRect CellRect(int row, int col) const;

    // Owners draw some columns themselves: called for every cell (clipped to
    // it) before the standard drawing, only while a colour source is set;
    // returns true when the cell is drawn.
    std::function<bool(QPainter&, const QRect&, int row, int col, const QString& text)> ownerDraw;

    // The standard drawing of a cell, also for owners that draw a cell with
    // another text.
    void PaintCell(QPainter& painter, const QRect& rect, int row, int col,
                   const QString& text) const;
    // A raised 3D frame in the colour source's highlight and shadow colours.
    void DrawRaised(QPainter& painter, const QRect& rect) const;
    // The owner drawing or the standard drawing of a cell of the grid.
    void DrawGridCell(QPainter& painter, const QRect& rect, int row, int col) const;

  signals:
    void currentRowChanged(int row);
    void rowDoubleClicked(int row);
    // (-1, -1) when the mouse leaves the cells.
    void cellHovered(int row, int col);

  private:
    template <class View>
    friend class HoverView;
    friend class GridView;
    friend class GridHeader;

    // Tells the Qt model what changed in grid_, puts the view's current row
    // back and reports the current row when it is no longer `oldCurrent`.
    void Synchronise(int oldCurrent);
    // The width FitColumn gives the column for the texts of the rows
    // firstRow to lastRow.
    int FittedWidth(int col, int firstRow, int lastRow) const;
    void ApplyCurrentRow(int row);
    void OnViewCurrentChanged(int modelRow);
    void Hover(int row, int col);
    void UpdateRow(int row);

    pellmar::GridModel grid_;
    GridTableModel* model_;
    QTableView* view_;
    QPointer<TSkinButton> colorSource_;
    GridColours colours_;
    QIcon image1_;
    QIcon image2_;
    int fixedCols_ = 2;
    int defaultColWidth_ = 22;
    int defaultRowHeight_ = 22;
    int hoverRow_ = -1;
    int hoverCol_ = -1;
};

}  // namespace pellmar::ui
