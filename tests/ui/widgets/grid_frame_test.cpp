// The list grid: its cell drawing checked on rendered pixels, its column
// fitting against the font's metrics, and its rows, signals and owner
// drawing driven as a window would.

#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <string>
#include <tuple>
#include <vector>

#include "sessions/grid_model.h"
#include "ui/widgets/grid_frame.h"
#include "ui/widgets/skin_button.h"
#include "ui_test_registry.h"

using pellmar::GridModel;
using pellmar::ui::ButtonColours;
using pellmar::ui::GridColours;
using pellmar::ui::TFRMGridSess;
using pellmar::ui::TSkinButton;

namespace {

// A shown frame with a colour source, as an owning window sets it up.
struct Shown {
    // Sizes the window and the frame alike so the frame covers it, and hands the frame a hidden
    // skin button to read its colours from. The pixel tests compare against that button's colours.
    // `ok` records whether the window got exposed, and each test checks it before grabbing.
    Shown() {
        window.resize(640, 240);
        frame = new TFRMGridSess(&window);
        frame->setGeometry(0, 0, 640, 240);
        button = new TSkinButton(&window);
        button->hide();
        frame->SetColorSource(button);
        window.show();
        ok = QTest::qWaitForWindowExposed(&window);
    }

    QTableView* View() const { return frame->View(); }
    // One image pixel per logical pixel, whatever the screen's scale.
    QImage Grab() const {
        // The image has the view's logical size and the default device pixel ratio of 1, so
        // `render` draws one image pixel per logical pixel. The points from `At` and `CellInGrab`
        // index the image directly.
        QImage image(View()->size(), QImage::Format_ARGB32_Premultiplied);
        View()->render(&image);
        return image;
    }
    // A point inside a cell, in the coordinates of the view's grab.
    QPoint At(int row, int col, QPoint inCell) const {
        // `CellRect` is relative to the widget that shows the cell. The title row 0 lives in the
        // horizontal header's viewport and data rows live in the view's viewport, so the point is
        // mapped from that host into view coordinates, which is what `Grab` draws.
        const QRect cell = frame->CellRect(row, col);
        QWidget* host = row == 0 ? View()->horizontalHeader()->viewport() : View()->viewport();
        return host->mapTo(View(), cell.topLeft() + inCell);
    }
    // Keeps the cell's size and moves only its top-left corner into grab coordinates.
    QRect CellInGrab(int row, int col) const {
        const QRect cell = frame->CellRect(row, col);
        return {At(row, col, QPoint()), cell.size()};
    }
    // Stays in viewport coordinates because the mouse events in these tests go to the viewport. It
    // only makes sense for data rows.
    QPoint Centre(int row, int col) const {
        return frame->CellRect(row, col).center();  // viewport coordinates
    }

    // The window is the parent of `frame` and `button`, so both are deleted with it.
    QWidget window;
    TFRMGridSess* frame;
    TSkinButton* button;
    bool ok = false;
};

// QRect's `right()` and `bottom()` are inclusive, so every pixel of `area` is tested. An empty
// area yields true.
bool AllPixels(const QImage& image, const QRect& area, const QColor& colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) != colour)
                return false;
    return true;
}

// Gives a single brightness per colour, so the text test can measure how far apart two colours
// are.
int Grey(const QColor& c) {
    return qGray(c.rgb());
}

// Row 0 gets a title in every column, and rows 1..dataRows get text from column 2 on. Columns 0
// and 1, the two fixed columns of a default frame, stay empty. For example, `Filled(3)` gives a
// grid with 4 rows, of which the view shows 3 data rows.
GridModel Filled(int dataRows, int columns = 8) {
    GridModel grid(columns);
    grid.SetRowCount(dataRows + 1);
    for (int col = 0; col < columns; ++col)
        grid.SetCell(0, col, "title " + std::to_string(col));
    for (int row = 1; row <= dataRows; ++row)
        for (int col = 2; col < columns; ++col)
            grid.SetCell(row, col, "r" + std::to_string(row) + " c" + std::to_string(col));
    return grid;
}

}  // namespace

class GridFrameTest : public QObject {
    Q_OBJECT

  private slots:
    void defaults() {
        TFRMGridSess frame;
        QCOMPARE(frame.objectName(), QStringLiteral("FRMGridSess"));
        auto* view = frame.findChild<QTableView*>(QStringLiteral("SGridSess"));
        QCOMPARE(view, frame.View());
        // A fresh frame has 8 columns and 2 grid rows, the title row plus one data row, with the
        // first data row current.
        QCOMPARE(frame.ColumnCount(), 8);
        QCOMPARE(frame.RowCount(), 2);
        QCOMPARE(frame.FixedCols(), 2);
        QCOMPARE(frame.CurrentRow(), 1);
        const int widths[] = {22, 22, 87, 206, 139, 22, 22, 22};
        for (int col = 0; col < 8; ++col) {
            QCOMPARE(frame.ColumnWidth(col), widths[col]);
            QCOMPARE(view->horizontalHeader()->sectionResizeMode(col), QHeaderView::Interactive);
        }
        // The view's model holds only the data rows, because the title row is drawn by the header.
        QCOMPARE(view->model()->rowCount(), 1);
        QCOMPARE(view->rowHeight(0), 22);
        // The title row is as high as a data row, whatever the style's header.
        QCOMPARE(view->horizontalHeader()->sizeHint().height(), 22);
        QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);

        // One setter changes both the data row height and the header height, keeping the two
        // equal.
        frame.SetDefaultRowHeight(30);
        QCOMPARE(view->rowHeight(0), 30);
        QCOMPARE(view->horizontalHeader()->sizeHint().height(), 30);
    }

    // Pixels are compared with the window's Base colour: while a colour source is set some pixel
    // differs from it, and without one every pixel matches it.
    void withoutColorSourceNothingIsDrawn() {
        Shown s;
        QVERIFY(s.ok);
        GridModel grid = Filled(3);
        grid.SetCell(1, 1, "#-1");
        grid.SetCell(2, 1, "#0");
        s.frame->SetGrid(grid);
        s.frame->SetCurrentRow(2);
        // Undrawn, the view shows the window's colour, not the cells' silver.
        const QColor empty = s.View()->viewport()->palette().color(QPalette::Base);
        QCOMPARE(empty, s.window.palette().color(QPalette::Base));
        QVERIFY(empty != s.frame->Colours().grid);
        const QRect all(QPoint(), s.View()->size());

        // The grab must contain at least one pixel that differs from Base. Only then does the
        // later all-Base result prove that drawing stopped.
        QVERIFY(!AllPixels(s.Grab(), all, empty));  // drawn while the source is set
        s.frame->SetColorSource(nullptr);
        QVERIFY(AllPixels(s.Grab(), all, empty));

        // A source that goes away counts as none, never as a dangling one.
        auto* doomed = new TSkinButton(&s.window);
        // After the button is deleted, the frame reports no source and draws as it does with none.
        s.frame->SetColorSource(doomed);
        QVERIFY(!AllPixels(s.Grab(), all, empty));
        delete doomed;
        QCOMPARE(s.frame->ColorSource(), nullptr);
        QVERIFY(AllPixels(s.Grab(), all, empty));
    }

    // Title-row cells and cells in the fixed columns 0 and 1 are "fixed" even in the current row.
    // Other cells of the current row are "current", and all remaining cells are "plain".
    void cellsTakeTheColoursOfTheirKind_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("kind");
        QTest::newRow("title") << 0 << 3 << "fixed";
        QTest::newRow("fixed column") << 2 << 0 << "fixed";
        QTest::newRow("fixed column in the current row") << 1 << 1 << "fixed";
        QTest::newRow("current row") << 1 << 3 << "current";
        QTest::newRow("other data cell") << 2 << 3 << "plain";
        QTest::newRow("other data cell, last column") << 3 << 7 << "plain";
    }

    void cellsTakeTheColoursOfTheirKind() {
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(QString, kind);
        Shown s;
        QVERIFY(s.ok);
        GridModel grid(8);
        grid.SetRowCount(4);
        // Dark and light letters in every cell, all at its left end.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 8; ++c)
                grid.SetCell(r, c, "W");
        // Row 1 is made current so that the data rows include both the current kind and the plain
        // kind.
        s.frame->SetGrid(grid);
        s.frame->SetCurrentRow(1);
        const GridColours grid_colours = s.frame->Colours();
        const ButtonColours& source = s.button->Colours();
        // Fixed cells use the grid's fixed colour, current cells the button's focus colour, and
        // plain cells the grid colour. The text is in the font colour only on fixed cells;
        // elsewhere it is in the fixed colour.
        const QColor background = kind == "fixed"     ? grid_colours.fixed
                                  : kind == "current" ? source.focus
                                                      : grid_colours.grid;
        const QColor text = kind == "fixed" ? grid_colours.font : grid_colours.fixed;
        // Fixed and current cells are drawn raised: highlight on the top and left edges, shadow on
        // the bottom and right edges. Plain cells have no frame.
        const bool raised = kind != "plain";

        const QImage image = s.Grab();
        const QRect cell = s.CellInGrab(row, col);
        // The single "W" sits at the left end, so a pixel two in from the right edge at mid-height
        // shows only background.
        QCOMPARE(image.pixelColor({cell.right() - 2, cell.center().y()}), background);
        // The edge probes stay off the top-right and bottom-left corners, where highlight and
        // shadow meet.
        QCOMPARE(image.pixelColor(cell.topLeft()), raised ? source.highlight : background);
        QCOMPARE(image.pixelColor({cell.left(), cell.bottom() - 1}),
                 raised ? source.highlight : background);
        QCOMPARE(image.pixelColor(cell.bottomRight()), raised ? source.shadow : background);
        QCOMPARE(image.pixelColor({cell.right(), cell.top() + 1}),
                 raised ? source.shadow : background);

        // The text starts 4 pixels in and has the text colour: the pixel
        // farthest from the background is nearer to the text colour.
        const QRect inside = cell.adjusted(1, 1, -1, -1);
        // Inside the 1-pixel frame, the first 3 columns are pure background, so text starts at
        // pixel 4 of the cell.
        QVERIFY(
            AllPixels(image, QRect(inside.left(), inside.top(), 3, inside.height()), background));
        // Antialiased text has no single exact colour. The test therefore takes the pixel whose
        // grey is farthest from the background's grey.
        QColor farthest = background;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(Grey(c) - Grey(background)) >
                    std::abs(Grey(farthest) - Grey(background)))
                    farthest = c;
            }
        // It passes if that pixel is nearer to the text colour than to the background. For
        // example, with background grey 192, text grey 0 and a farthest pixel of 40, the distances
        // are 40 and 152, so it passes.
        QVERIFY2(
            std::abs(Grey(farthest) - Grey(text)) < std::abs(Grey(farthest) - Grey(background)),
            qPrintable(farthest.name()));
    }

    void framesStaySharpAtDoubleScale() {
        Shown s;
        QVERIFY(s.ok);
        // The image is twice the view's size with device pixel ratio 2, so `render` still paints
        // in logical coordinates while each logical pixel covers 2×2 device pixels.
        QImage image(s.View()->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        s.View()->render(&image);
        const ButtonColours& source = s.button->Colours();
        const QRect cell = s.CellInGrab(0, 3);
        // The probe sits 5 logical pixels left of the title cell's right edge, away from both the
        // corners and the left-aligned text, and is then doubled to a device column.
        const int x = 2 * (cell.right() - 5);
        // One logical pixel of frame is two whole device pixels, no blend.
        QCOMPARE(image.pixelColor(x, 2 * cell.top()), source.highlight);
        // With the cell's top at logical row t, device rows 2t and 2t+1 must both be highlight and
        // row 2t+2 must be fill. A half-covered row would show a blend instead.
        QCOMPARE(image.pixelColor(x, 2 * cell.top() + 1), source.highlight);
        QCOMPARE(image.pixelColor(x, 2 * cell.top() + 2), s.frame->Colours().fixed);
        QCOMPARE(image.pixelColor(x, 2 * cell.bottom() - 1), s.frame->Colours().fixed);
        // In the same way, logical row b becomes device rows 2b and 2b+1, both of which must be
        // shadow.
        QCOMPARE(image.pixelColor(x, 2 * cell.bottom()), source.shadow);
        QCOMPARE(image.pixelColor(x, 2 * cell.bottom() + 1), source.shadow);
    }

    void flagCellsShowTheirPictures() {
        Shown s;
        QVERIFY(s.ok);
        GridModel grid(8);
        // Texts are placed in rows 1 to 5 of column 5. The picture comparisons below show that
        // `#-1` and `#1` get `Image1`, while `#0` and ` #0 ` (with spaces around it) get `Image2`.
        // `#x` stays text.
        const char* texts[] = {"#-1", " #0 ", "#x", "#1", "#0"};
        for (int i = 0; i < 5; ++i)
            grid.SetCell(i + 1, 5, texts[i]);
        // Row 6 becomes a data row that can be current, so none of the flag rows take the focus
        // colour.
        grid.SetRowCount(7);
        s.frame->SetGrid(grid);
        s.frame->SetCurrentRow(6);  // the flag rows drawn on the grid's colour
        const QColor silver = s.frame->Colours().grid;
        const int side = TFRMGridSess::kFlagSize;

        // Builds the expected look: the icon painted at `kFlagSize` over the grid's colour, as it
        // would be centred in a plain cell.
        auto expected = [&](const QIcon& icon) {
            QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
            picture.fill(silver);
            QPainter painter(&picture);
            icon.paint(&painter, QRect(0, 0, side, side));
            return picture;
        };
        const QImage on = expected(s.frame->Image1());
        const QImage off = expected(s.frame->Image2());
        QVERIFY(on != off);

        const QImage image = s.Grab();
        // Cuts a `kFlagSize` square from the cell's centre, using integer halves of the spare
        // width and height. It is converted to the same format as the expected image so that `==`
        // compares pixels.
        auto picture = [&](int row) {
            const QRect cell = s.CellInGrab(row, 5);
            return image
                .copy(cell.left() + (cell.width() - side) / 2,
                      cell.top() + (cell.height() - side) / 2, side, side)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const ButtonColours& source = s.button->Colours();
        QCOMPARE(picture(1), on);
        QCOMPARE(picture(2), off);
        QCOMPARE(picture(4), on);
        QCOMPARE(picture(5), off);
        // A flag cell is framed even off the current row; "#x" is text.
        QCOMPARE(image.pixelColor(s.CellInGrab(1, 5).topLeft()), source.highlight);
        // Row 1 holds a flag and its corner is highlight although the row is not current. Row 3's
        // `#x` is a plain text cell with no frame.
        QCOMPARE(image.pixelColor(s.CellInGrab(3, 5).topLeft()), silver);
        QVERIFY(picture(3) != on && picture(3) != off);
        // The text area starts 4 pixels in, as for every text cell. Some pixel there must differ
        // from silver, so the text is drawn.
        const QRect text = s.CellInGrab(3, 5).adjusted(4, 1, -1, -1);
        QVERIFY(!AllPixels(image, text, silver));
    }

    // A list that hides its emptiness shows no row until a cell holds a
    // text, and none again once the texts are gone; the grid keeps its row.
    void anEmptyListShowsNoRowWhenAsked() {
        TFRMGridSess frame;
        QAbstractItemModel* model = frame.View()->model();
        QCOMPARE(model->rowCount(), 1);
        // The model drops to 0 rows as soon as the flag is set. The grid itself keeps its one
        // empty data row.
        frame.SetHidesEmptyList(true);
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(frame.ShowsNoRow());
        // A title alone does not count as content.
        frame.SetCell(0, 2, "title");
        QCOMPARE(model->rowCount(), 0);
        frame.SetCell(1, 2, "text");
        QCOMPARE(model->rowCount(), 1);
        // A cell holding only a space counts as empty again, so the row disappears from the model.
        frame.SetCell(1, 2, " ");
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(frame.RowCount(), 2);
        // A grid with content shows all its data rows. After `ClearGrid` the model is empty again
        // until the flag is turned off, when the one empty row returns.
        frame.SetGrid(Filled(3));
        QCOMPARE(model->rowCount(), 3);
        frame.ClearGrid();
        QCOMPARE(model->rowCount(), 0);
        frame.SetHidesEmptyList(false);
        QCOMPARE(model->rowCount(), 1);
    }

    void clearGridLeavesOneEmptyDataRow() {
        TFRMGridSess frame;
        frame.SetGrid(Filled(5));
        frame.SetCurrentRow(4);
        QSignalSpy moved(&frame, &TFRMGridSess::currentRowChanged);
        const int width = frame.ColumnWidth(3);

        // After clearing, the grid is back to one empty data row with empty titles (the header
        // data for column 3 is empty too). The current row is reset to 1, and exactly one change
        // signal carries that 1.
        frame.ClearGrid();
        QCOMPARE(frame.RowCount(), 2);
        QCOMPARE(frame.View()->model()->rowCount(), 1);
        for (int row = 0; row < frame.RowCount(); ++row)
            for (int col = 0; col < frame.ColumnCount(); ++col)
                QCOMPARE(frame.Cell(row, col), QString());
        QCOMPARE(frame.View()->model()->headerData(3, Qt::Horizontal), QVariant(QString()));
        QCOMPARE(frame.CurrentRow(), 1);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).toInt(), 1);
        // Clearing does not touch the column widths.
        QCOMPARE(frame.ColumnWidth(3), width);
    }

    // The expected width is `defaultWidth/2 + max(defaultWidth, advance + 5)` over the non-blank
    // texts of the column, title included. For blank cells with default 22, that is 11 + 22 = 33.
    void fitColumn_data() {
        QTest::addColumn<int>("defaultWidth");
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<QStringList>("texts");  // rows 0.. of column 3
        QTest::newRow("widest text") << 22 << 0 << QStringList{"title", "a", "a much longer text"};
        QTest::newRow("title is widest") << 22 << 0 << QStringList{"a wide title here", "a", ""};
        QTest::newRow("blank cells count for nothing")
            << 22 << 0 << QStringList{"", "      ", "\t", "                                 "};
        QTest::newRow("short texts keep the default") << 22 << 0 << QStringList{"i", "1"};
        // An odd default shows the integer halving. If `ab` measured 12, the widest value would be
        // max(9, 17) = 17 and the width 9/2 + 17 = 4 + 17 = 21.
        QTest::newRow("narrow default, odd width") << 9 << 0 << QStringList{"", "ab", "   "};
        QTest::newRow("larger font") << 22 << 24 << QStringList{"title", "a much longer text"};
    }

    void fitColumn() {
        QFETCH(int, defaultWidth);
        QFETCH(int, pointSize);
        QFETCH(QStringList, texts);
        TFRMGridSess frame;
        // A point size of 0 keeps the frame's default font.
        if (pointSize > 0) {
            QFont font = frame.font();
            font.setPointSize(pointSize);
            frame.setFont(font);
        }
        frame.SetDefaultColWidth(defaultWidth);
        for (int row = 0; row < texts.size(); ++row)
            frame.SetCell(row, 3, texts[row]);

        frame.FitColumn(3);
        // Measured with the view's font on its viewport, so the expected width follows the font
        // set on the frame.
        const QFontMetrics metrics(frame.View()->font(), frame.View()->viewport());
        int widest = defaultWidth;
        for (const QString& text : texts)
            if (!text.trimmed().isEmpty())
                widest = std::max(widest, metrics.horizontalAdvance(text) + 5);
        QCOMPARE(frame.ColumnWidth(3), defaultWidth / 2 + widest);
        // Fitting one column leaves its neighbour at the default.
        QCOMPARE(frame.ColumnWidth(2), defaultWidth);  // only that column
    }

    void columnsKeepTheirWidthsWhenTheGridChanges() {
        TFRMGridSess frame;
        frame.SetColumnWidth(3, 300);
        // Growing to 10 columns keeps the width of column 3 and gives the new columns the default
        // width.
        frame.SetColumnCount(10);
        QCOMPARE(frame.ColumnWidth(3), 300);
        QCOMPARE(frame.ColumnWidth(9), frame.DefaultColWidth());
        // A 6-column grid shrinks the column count but not the widths of the columns that remain.
        // Column 4 still has its initial 139.
        frame.SetGrid(Filled(20, 6));
        QCOMPARE(frame.ColumnCount(), 6);
        QCOMPARE(frame.View()->model()->columnCount(), 6);
        QCOMPARE(frame.ColumnWidth(3), 300);
        QCOMPARE(frame.ColumnWidth(4), 139);
        frame.ClearGrid();
        QCOMPARE(frame.ColumnWidth(3), 300);
    }

    void ownerDrawsItsColumn() {
        Shown s;
        QVERIFY(s.ok);
        GridModel grid = Filled(2);
        s.frame->SetGrid(grid);
        const QColor mark(255, 0, 255);
        std::vector<std::tuple<int, int, QString, QRect>> calls;
        // The owner gets the painter, the cell's rect, its row and column, and its text. Returning
        // true means the owner drew the cell; otherwise the frame draws it.
        s.frame->ownerDraw = [&](QPainter& painter, const QRect& rect, int row, int col,
                                 const QString& text) {
            calls.emplace_back(row, col, text, rect);
            if (col != 4)
                return false;
            // Wider than the cell: the frame keeps the owner inside it.
            painter.fillRect(rect.adjusted(-30, -30, 30, 30), mark);
            return true;
        };
        const QImage image = s.Grab();
        for (int row = 0; row <= 2; ++row) {
            QCOMPARE(image.pixelColor(s.CellInGrab(row, 4).center()), mark);
            // Column 3 is 206 pixels wide, so 60 pixels right of its centre is still inside it.
            // The owner's fill, spilling 30 pixels past column 4, must reach neither there nor
            // column 5.
            QVERIFY(image.pixelColor(s.CellInGrab(row, 3).center() + QPoint(60, 0)) != mark);
            QVERIFY(image.pixelColor(s.CellInGrab(row, 5).center()) != mark);
        }
        // For each probed cell, checks the first recorded call: it must carry the cell's own text,
        // and a rect the size of `CellRect`. Row 0 proves that titles go through the owner too.
        auto called = [&](int row, int col) {
            for (const auto& [r, c, text, rect] : calls)
                if (r == row && c == col)
                    return text == s.frame->Cell(row, col) &&
                           rect.size() == s.frame->CellRect(row, col).size();
            return false;
        };
        QVERIFY(called(0, 4));
        QVERIFY(called(1, 4));
        QVERIFY(called(2, 3));

        calls.clear();
        // Without a colour source, nothing is drawn, and the owner is not called either.
        s.frame->SetColorSource(nullptr);
        s.Grab();
        QVERIFY(calls.empty());
    }

    void tenThousandRowsLoadFitAndScroll() {
        Shown s;
        QVERIFY(s.ok);
        // Any Qt warning during loading, fitting or scrolling fails the test.
        QTest::failOnWarning(QRegularExpression(".*"));
        GridModel grid = Filled(10000);
        grid.SetCell(10000, 3, "the longest text of the whole column is in the last row");
        // Column 0 gets a long text, but `FitColumns` still leaves it at 22.
        grid.SetCell(5, 0, "a long text in the column that fitting leaves alone");
        s.frame->SetGrid(grid);
        QCOMPARE(s.View()->model()->rowCount(), 10000);

        s.frame->FitColumns();
        const QFontMetrics metrics(s.View()->font(), s.View()->viewport());
        // The longest text of column 3 is in the very last row, so fitting must measure all 10000
        // rows. The +5 and the half default match `fitColumn`.
        QCOMPARE(s.frame->ColumnWidth(3), s.frame->DefaultColWidth() / 2 +
                                              metrics.horizontalAdvance(s.frame->Cell(10000, 3)) +
                                              5);
        QCOMPARE(s.frame->ColumnWidth(0), 22);

        QScrollBar* bar = s.View()->verticalScrollBar();
        // Scrolls to the middle, the end, the top and the end again, and renders each position.
        for (int value : {bar->maximum() / 2, bar->maximum(), 0, bar->maximum()}) {
            bar->setValue(value);
            QVERIFY(!s.Grab().isNull());
        }
        // Making the last row current scrolls it fully into the viewport. Its right end is then in
        // the focus colour.
        s.frame->SetCurrentRow(10000);
        const QImage image = s.Grab();
        const QRect last = s.frame->CellRect(10000, 3);
        QVERIFY(s.View()->viewport()->rect().contains(last));
        QCOMPARE(
            image.pixelColor(s.CellInGrab(10000, 3).center() + QPoint(last.width() / 2 - 3, 0)),
            s.button->Colours().focus);

        s.frame->ClearGrid();
        // Even after 10000 rows, clearing brings the model back to the one empty data row.
        QCOMPARE(s.View()->model()->rowCount(), 1);
        QVERIFY(!s.Grab().isNull());
    }

    void rowsAddedASliceAtATimeEndAsOneFitWouldLeaveThem() {
        // A search's rows arrive in slices: each slice is set in one step
        // and only widens the columns for its own rows, and the end result
        // is the grid and the widths of cells set one by one and fitted once.
        auto rowsOf = [](int first, int count) {
            std::vector<std::vector<std::string>> rows;
            for (int row = first; row < first + count; ++row) {
                std::vector<std::string>& cells = rows.emplace_back(6);
                cells[1] = std::to_string(row);
                cells[3] = row == 2 ? "wide in the first slice" : "x";
                cells[4] = row == 7 ? "the widest text of the column, in a later slice" : "y";
            }
            return rows;
        };
        TFRMGridSess sliced, whole;
        for (TFRMGridSess* frame : {&sliced, &whole}) {
            frame->SetColumnCount(6);
            frame->SetCell(0, 3, "title");
        }
        QSignalSpy inserted(sliced.View()->model(), &QAbstractItemModel::rowsInserted);
        // `SetRows` puts a whole slice in at once: the spy counts one `rowsInserted` for each
        // call.
        sliced.SetRows(1, rowsOf(1, 4));
        sliced.FitColumns();
        const int firstFit = sliced.ColumnWidth(4);
        // A width set by hand that is larger than the content needs must survive the later
        // widening.
        sliced.SetColumnWidth(3, sliced.ColumnWidth(3) + 40);  // wider than needed: kept
        const int widened = sliced.ColumnWidth(3);
        sliced.SetRows(5, rowsOf(5, 4));
        // Widens only for rows 5 to 8. Row 7 holds the widest text of column 4, so that column
        // grows past its first fit.
        sliced.WidenColumns(5, 8);
        QCOMPARE(inserted.count(), 2);  // one insertion per slice
        QCOMPARE(sliced.View()->model()->rowCount(), 8);
        QCOMPARE(sliced.Cell(7, 4), QString("the widest text of the column, in a later slice"));

        // Runs once over the eight rows and fills columns 1 to 5 cell by cell. Column 0 stays
        // empty in both frames.
        for (const auto& cells : {rowsOf(1, 8)}) {
            for (std::size_t i = 0; i < cells.size(); ++i)
                for (int col = 1; col < 6; ++col)
                    whole.SetCell(static_cast<int>(i) + 1, col,
                                  QString::fromStdString(cells[i][col]));
        }
        whole.FitColumns();
        QCOMPARE(sliced.Grid().DataRowCount(), whole.Grid().DataRowCount());
        for (int row = 1; row <= 8; ++row)
            for (int col = 0; col < 6; ++col)
                QCOMPARE(sliced.Cell(row, col), whole.Cell(row, col));
        // Column 4 must have grown from the second slice and must end equal to one fit over all
        // rows. Column 3 keeps the hand-set width, because widening never narrows.
        QVERIFY(sliced.ColumnWidth(4) > firstFit);
        QCOMPARE(sliced.ColumnWidth(4), whole.ColumnWidth(4));
        QCOMPARE(sliced.ColumnWidth(1), whole.ColumnWidth(1));
        QCOMPARE(sliced.ColumnWidth(3), widened);  // never narrowed
    }

    void setGridKeepsTheCurrentRowWhileItExists() {
        TFRMGridSess frame;
        frame.SetGrid(Filled(100));
        frame.SetCurrentRow(50);
        QSignalSpy moved(&frame, &TFRMGridSess::currentRowChanged);
        // Row 50 still exists in an 80-row grid, so the current row stays and no signal is sent.
        // The view's index is 49, because data row r is model row r−1.
        frame.SetGrid(Filled(80));
        QCOMPARE(frame.CurrentRow(), 50);
        QCOMPARE(frame.View()->currentIndex().row(), 49);
        QCOMPARE(moved.count(), 0);
        // With 10 rows the current row is clamped to the last one, 10, and one signal reports it.
        frame.SetGrid(Filled(10));
        QCOMPARE(frame.CurrentRow(), 10);
        QCOMPARE(frame.View()->currentIndex().row(), 9);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).toInt(), 10);
    }

    void mouseAndKeysMoveTheCurrentRow() {
        Shown s;
        QVERIFY(s.ok);
        s.frame->SetGrid(Filled(5));
        QSignalSpy moved(s.frame, &TFRMGridSess::currentRowChanged);
        QSignalSpy doubled(s.frame, &TFRMGridSess::rowDoubleClicked);
        QSignalSpy hovered(s.frame, &TFRMGridSess::cellHovered);
        QWidget* viewport = s.View()->viewport();

        // A single click makes the clicked row current and emits one change. It does not count as
        // a double click.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, s.Centre(3, 4));
        QCOMPARE(s.frame->CurrentRow(), 3);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.last().at(0).toInt(), 3);
        QCOMPARE(doubled.count(), 0);

        // A real double click: the first click's press and release, then
        // the double-click event in place of the second press.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, s.Centre(4, 2));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, s.Centre(4, 2));
        QCOMPARE(doubled.count(), 1);
        QCOMPARE(doubled.last().at(0).toInt(), 4);
        QCOMPARE(s.frame->CurrentRow(), 4);

        // Below the last row there is no row to open.
        const QRect last = s.frame->CellRect(5, 2);
        // With rows 22 pixels high, 40 pixels below the centre of row 5 is past the last row, so
        // the double click there emits nothing.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, last.center() + QPoint(0, 40));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, last.center() + QPoint(0, 40));
        QCOMPARE(doubled.count(), 1);

        // The Down key moves to the next row through the view's own key handling.
        QTest::keyClick(s.View(), Qt::Key_Down);
        QCOMPARE(s.frame->CurrentRow(), 5);
        QCOMPARE(moved.last().at(0).toInt(), 5);

        // Setting the row that is already current emits nothing. Since 99 clamps to the last row,
        // 5, which is already current, it emits nothing either.
        const int before = moved.count();
        s.frame->SetCurrentRow(5);
        QCOMPARE(moved.count(), before);
        s.frame->SetCurrentRow(99);  // beyond the rows: the last one
        QCOMPARE(moved.count(), before);
        // A real move emits once and moves the view's index to model row 1.
        s.frame->SetCurrentRow(2);
        QCOMPARE(moved.count(), before + 1);
        QCOMPARE(s.View()->currentIndex().row(), 1);

        QTest::mouseMove(viewport, s.Centre(2, 4));
        // Waits until the hover signal arrives, then checks its row and column.
        QTRY_VERIFY(!hovered.isEmpty());
        QCOMPARE(hovered.last().at(0).toInt(), 2);
        QCOMPARE(hovered.last().at(1).toInt(), 4);
    }
};

PELLMAR_UI_TEST(GridFrameTest)
#include "grid_frame_test.moc"
