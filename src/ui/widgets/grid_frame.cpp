/*
 * Implements the session grid frame: a QTableView over a GridModel in which the frame paints every
 * cell, titles included. GridTableModel shows grid row 0 as the horizontal header and grid row r
 * as Qt row r − 1; the shape it reports changes only through Synchronise, which sends Qt's insert
 * and remove notices. Most of the frame's mutators note the current row, change grid_, then call
 * Synchronise(old), which resizes the model, puts the current row back on the view and emits
 * currentRowChanged only when it moved. Painting runs DrawGridCell, then the optional ownerDraw,
 * then PaintCell, with colours from CellLook and the colour-source button. The hover views report
 * the pointer's cell through Hover.
 */
#include "ui/widgets/grid_frame.h"

#include <QAbstractTableModel>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIconEngine>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <memory>
#include <unordered_set>

#include "common/text.h"

// The icons are compiled into a static library, whose resources are only
// linked in when something asks for them by name.
static void InitIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace pellmar::ui {

namespace {

// kTextLeft indents text from the cell's left edge; kFitMargin is added to each measured text
// width when a column is fitted.
constexpr int kTextLeft = 4;
constexpr int kFitMargin = 5;
// A column dragged narrower than this could no longer be found to drag back.
constexpr int kMinimumColumnWidth = 4;
// One entry per column; the array's length (8) sets the grid's starting column count in the
// constructor.
constexpr int kInitialWidths[] = {22, 22, 87, 206, 139, 22, 22, 22};

// Draws a flag picture from its SVG at any size and scale; when the SVG is
// missing or broken it draws a plain box (ticked for "on"), so a flag cell
// never comes out empty.
class FlagIconEngine : public QIconEngine {
  public:
    // The renderer is kept only if the file exists and parses; otherwise svg_ stays null and paint
    // draws the fallback box.
    FlagIconEngine(bool on, const QString& svgPath) : on_(on) {
        if (QFile::exists(svgPath)) {
            auto svg = std::make_shared<QSvgRenderer>(svgPath);
            if (svg->isValid()) {
                svg->setAspectRatioMode(Qt::KeepAspectRatio);
                svg_ = std::move(svg);
            }
        }
    }

    // Mode and state are ignored, so disabled and selected icons draw the same picture.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        if (svg_) {
            svg_->render(painter, QRectF(rect));
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The box is inset 1 px, and the outline half a pixel more, so the 1 px pen lands on whole
        // pixels. Example: for a 16×16 rect the box spans 1 to 15 and the outline runs at 1.5 to
        // 14.5.
        const QRectF box = QRectF(rect).adjusted(1, 1, -1, -1);
        painter->setPen(QPen(QColor(64, 64, 64), 1));
        painter->setBrush(QColor(250, 250, 250));
        painter->drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        if (on_) {
            QPainterPath tick;
            // The tick's points are fractions of the box so it scales with the icon; the pen is a
            // sixth of the box width, but never below 1.5.
            tick.moveTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.5);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.75);
            tick.lineTo(box.left() + box.width() * 0.82, box.top() + box.height() * 0.22);
            painter->setPen(QPen(QColor(24, 128, 40), std::max(1.5, box.width() / 6.0),
                                 Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // Drawn into a transparent pixmap of the asked size, so QIcon's pixmap and paint give the
        // same picture.
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return result;
    }

    // The copy shares the renderer through shared_ptr instead of parsing the SVG again.
    QIconEngine* clone() const override { return new FlagIconEngine(*this); }
    QString key() const override { return QStringLiteral("pellmar-flag"); }

  private:
    bool on_;
    std::shared_ptr<QSvgRenderer> svg_;
};

}  // namespace

CellAppearance CellLook(const GridColours& grid, const ButtonColours& source, bool fixed,
                        bool currentRow, std::string_view text) {
    // Fixed cells use the fixed colour with font-colour text. Other cells use the grid colour, or
    // the source's focus colour on the current row, with fixed-colour text. Flag text replaces the
    // content and raises any cell.
    CellAppearance look;
    if (fixed) {
        look.background = grid.fixed;
        look.text = grid.font;
        look.raised = true;
    } else {
        look.background = currentRow ? source.focus : grid.grid;
        look.text = grid.fixed;
        look.raised = currentRow;
    }
    // FlagCellState is empty for ordinary text; otherwise it holds whether the flag is on.
    if (const auto on = FlagCellState(text)) {
        look.raised = true;
        look.content = *on ? CellContent::FlagOn : CellContent::FlagOff;
    }
    return look;
}

// The data rows of the grid as a Qt model; row 0 is its horizontal header.
// The shape it reports follows the grid only through Synchronise, so views
// hear of every inserted or removed row and column.
class GridTableModel : public QAbstractTableModel {
  public:
    // rows_ and columns_ start at the grid's shape, and from then on only Resize changes them, so
    // the counts a view sees never change without a notice.
    GridTableModel(const GridModel& grid, QObject* parent)
        : QAbstractTableModel(parent),
          grid_(grid),
          rows_(grid.DataRowCount()),
          columns_(grid.ColumnCount()) {}

    // A list with nothing in it shows no row rather than its one blank row.
    bool hideEmpty = false;

    int rowCount(const QModelIndex& parent = {}) const override {
        // Valid parents have no children: a flat table.
        return parent.isValid() ? 0 : rows_;
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : columns_;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // Qt row r reads grid row r + 1, because grid row 0 holds the titles.
        return QString::fromStdString(grid_.Cell(index.row() + 1, index.column()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
            return {};
        return QString::fromStdString(grid_.Cell(0, section));
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Selectable but never edited; the view's NoSelection mode keeps cells from showing as
        // selected.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    void Synchronise() {
        Resize(columns_, grid_.ColumnCount(), &GridTableModel::beginInsertColumns,
               &GridTableModel::endInsertColumns, &GridTableModel::beginRemoveColumns,
               &GridTableModel::endRemoveColumns);
        Resize(rows_, ShownRows(), &GridTableModel::beginInsertRows, &GridTableModel::endInsertRows,
               &GridTableModel::beginRemoveRows, &GridTableModel::endRemoveRows);
        // Every cell and title is reported changed, because a replaced grid can alter texts
        // without altering its shape.
        emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1), {Qt::DisplayRole});
        emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
    }

    void CellChanged(int row, int col) {
        // Only that title repaints. For data rows, a flip of the hidden-empty state needs a full
        // resize. Example: with hideEmpty, a list showing 0 rows gets its first text; ShownRows
        // becomes 1, which differs from rows_ (0), so Synchronise inserts the row.
        if (row == 0)
            emit headerDataChanged(Qt::Horizontal, col, col);
        else if (ShownRows() != rows_)
            Synchronise();  // the first text of an empty list, or its last one gone
        else
            emit dataChanged(index(row - 1, col), index(row - 1, col), {Qt::DisplayRole});
    }

  private:
    // With hideEmpty and no data, 0 rows are shown, although the grid keeps its blank data row.
    int ShownRows() const { return hideEmpty && !grid_.HasData() ? 0 : grid_.DataRowCount(); }

    using Begin = void (QAbstractItemModel::*)(const QModelIndex&, int, int);
    using End = void (QAbstractItemModel::*)();
    // Grows or shrinks one dimension of the views to `wanted`.
    void Resize(int& shown, int wanted, Begin beginInsert, End endInsert, Begin beginRemove,
                End endRemove) {
        // Example: shown 3, wanted 5 gives beginInsert(root, 3, 4); shown 5, wanted 2 gives
        // beginRemove(root, 2, 4). shown changes between begin and end, which is where Qt expects
        // the count to change.
        if (wanted > shown) {
            (this->*beginInsert)({}, shown, wanted - 1);
            shown = wanted;
            (this->*endInsert)();
        } else if (wanted < shown) {
            (this->*beginRemove)({}, wanted, shown - 1);
            shown = wanted;
            (this->*endRemove)();
        }
    }

    // A reference into the frame's own grid_; SetGrid assigns into that object rather than
    // replacing it, so the reference stays valid.
    const GridModel& grid_;
    int rows_;
    int columns_;
};

class GridCellDelegate : public QStyledItemDelegate {
  public:
    GridCellDelegate(const TFRMGridSess* frame, QObject* parent)
        : QStyledItemDelegate(parent), frame_(frame) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The delegate draws nothing itself; it turns the Qt row into the grid row and leaves the
        // whole cell to the frame.
        frame_->DrawGridCell(*painter, option.rect, index.row() + 1, index.column());
    }

  private:
    const TFRMGridSess* frame_;
};

// A view of the frame's grid that tells the frame which cell the pointer
// is over (row 0 the titles; -1 -1 none), for the hints.
template <class View>
class HoverView : public View {
  public:
    template <class... Args>
    explicit HoverView(TFRMGridSess* frame, Args&&... args)
        : View(std::forward<Args>(args)...), frame_(frame) {
        // Mouse tracking delivers moves with no button held, which the hover hints need.
        View::viewport()->setMouseTracking(true);
    }

  protected:
    virtual std::pair<int, int> CellAt(const QPoint& at) const = 0;

    void mouseMoveEvent(QMouseEvent* event) override {
        View::mouseMoveEvent(event);
        const auto [row, col] = CellAt(event->position().toPoint());
        frame_->Hover(row, col);
    }

    bool viewportEvent(QEvent* event) override {
        // Leaving the viewport reports -1, -1; Hover drops repeats, so this emits at most once.
        if (event->type() == QEvent::Leave)
            frame_->Hover(-1, -1);
        return View::viewportEvent(event);
    }

    TFRMGridSess* frame_;
};

// The title row: drawn by the frame like every other cell, and the place
// where the user resizes the columns.
class GridHeader : public HoverView<QHeaderView> {
  public:
    GridHeader(TFRMGridSess* frame, QWidget* parent)
        : HoverView<QHeaderView>(frame, Qt::Horizontal, parent) {}

    QSize sizeHint() const override {
        // The title row takes the frame's row height rather than the style's, so it matches the
        // data rows.
        return {QHeaderView::sizeHint().width(), frame_->DefaultRowHeight()};
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        // Beyond the titles the colour below the rows, the window's.
        const QWidget* rows = frame_->View()->viewport();
        painter.fillRect(event->rect(), rows->palette().color(rows->backgroundRole()));
        for (int col = 0; col < count(); ++col) {
            if (isSectionHidden(col))
                continue;
            // Each visible section's rectangle in the viewport, at full header height; sections
            // outside the exposed area are skipped.
            const QRect rect(sectionViewportPosition(col), 0, sectionSize(col),
                             viewport()->height());
            if (rect.intersects(event->rect()))
                frame_->DrawGridCell(painter, rect, 0, col);
        }
    }

    std::pair<int, int> CellAt(const QPoint& at) const override {
        const int col = logicalIndexAt(at);
        // Outside every section both values are -1; inside one, row 0 stands for the titles.
        return {col < 0 ? -1 : 0, col};
    }
};

class GridView : public HoverView<QTableView> {
  public:
    GridView(TFRMGridSess* frame, QWidget* parent) : HoverView<QTableView>(frame, parent) {}

    // Exposes the protected updateGeometries, so a new row height lays out the header and scroll
    // bars at once.
    void Relayout() { updateGeometries(); }

  protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        QTableView::currentChanged(current, previous);
        // Passes the grid row on; the frame ignores -1 and its own current row.
        frame_->OnViewCurrentChanged(current.isValid() ? current.row() + 1 : -1);
    }

    std::pair<int, int> CellAt(const QPoint& at) const override {
        const QModelIndex index = indexAt(at);
        return index.isValid() ? std::pair{index.row() + 1, index.column()} : std::pair{-1, -1};
    }
};

TFRMGridSess::TFRMGridSess(QWidget* parent)
    : QFrame(parent), grid_(static_cast<int>(std::size(kInitialWidths))) {
    // The static's initialiser runs InitIconResources once, on the first frame, before the icons
    // are loaded by resource path.
    static const bool resourcesReady = (InitIconResources(), true);
    (void)resourcesReady;
    setObjectName(QStringLiteral("FRMGridSess"));
    // image1_ is the on flag and image2_ the off flag; each falls back to a drawn box when its
    // resource is missing.
    image1_ = QIcon(new FlagIconEngine(true, QStringLiteral(":/icons/flag_on.svg")));
    image2_ = QIcon(new FlagIconEngine(false, QStringLiteral(":/icons/flag_off.svg")));

    model_ = new GridTableModel(grid_, this);
    view_ = new GridView(this, this);
    view_->setObjectName(QStringLiteral("SGridSess"));
    auto* header = new GridHeader(this, view_);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(kMinimumColumnWidth);
    header->setDefaultSectionSize(defaultColWidth_);
    // The last column takes the width the others leave, so the rows reach
    // the frame's right edge at any scale and in any language.
    header->setStretchLastSection(true);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    view_->setHorizontalHeader(header);
    view_->setModel(model_);
    view_->setItemDelegate(new GridCellDelegate(this, view_));

    // Every row has the same height, so the header keeps one size for all
    // of them and ten thousand rows cost no more than ten.
    QHeaderView* rows = view_->verticalHeader();
    rows->hide();
    // A minimum of 1 matches SetDefaultRowHeight's floor, so a small row height is not raised to
    // the style's minimum.
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(defaultRowHeight_);

    // The current row is the selection: no selection model state, so the
    // style never paints a highlight of its own under the cells.
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setShowGrid(false);
    view_->setWordWrap(false);
    view_->setCornerButtonEnabled(false);
    view_->setTabKeyNavigation(false);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    SetColours(colours_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    // The widths are applied after setModel, once the header has its sections.
    for (int col = 0; col < grid_.ColumnCount(); ++col)
        SetColumnWidth(col, kInitialWidths[col]);

    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // Double-clicks pass the grid row on, so a click on the first data row emits 1.
        if (index.isValid())
            emit rowDoubleClicked(index.row() + 1);
    });
    ApplyCurrentRow(grid_.CurrentRow());
}

TFRMGridSess::~TFRMGridSess() = default;

void TFRMGridSess::SetGrid(GridModel grid) {
    // The old current row is given to the new grid, so the position carries over.
    const int old = CurrentRow();
    grid_ = std::move(grid);
    grid_.SetCurrentRow(old);
    Synchronise(old);
}

QString TFRMGridSess::Cell(int row, int col) const {
    return QString::fromStdString(grid_.Cell(row, col));
}

void TFRMGridSess::SetCell(int row, int col, const QString& text) {
    // Negative rows and columns out of range are ignored. A row past the end grows the grid and
    // needs a full Synchronise; an existing cell only reports itself.
    if (row < 0 || col < 0 || col >= ColumnCount())
        return;
    const bool grows = row >= RowCount();
    grid_.SetCell(row, col, text.toStdString());
    if (grows)
        Synchronise(CurrentRow());
    else
        model_->CellChanged(row, col);
}

void TFRMGridSess::SetRowCount(int rows) {
    const int old = CurrentRow();
    grid_.SetRowCount(rows);
    Synchronise(old);
}

void TFRMGridSess::SetRows(int firstRow, std::vector<std::vector<std::string>> rows) {
    // Rows start at 1 because row 0 holds the titles; an empty batch does nothing.
    if (firstRow < 1 || rows.empty())
        return;
    const int old = CurrentRow();
    // Example: firstRow 5 with 3 rows gives last 7, so a 6-row grid grows to 8. Texts past
    // ColumnCount are dropped, and short rows leave their remaining cells unchanged.
    const int last = firstRow + static_cast<int>(rows.size()) - 1;
    if (last >= RowCount())
        grid_.SetRowCount(last + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int columns = std::min(ColumnCount(), static_cast<int>(rows[i].size()));
        for (int col = 0; col < columns; ++col)
            grid_.SetCell(firstRow + static_cast<int>(i), col, std::move(rows[i][col]));
    }
    // One Synchronise covers the whole batch, so the views hear one insert rather than one per
    // cell.
    Synchronise(old);
}

void TFRMGridSess::DeleteRow(int row) {
    const int old = CurrentRow();
    grid_.DeleteRow(row);
    Synchronise(old);
}

void TFRMGridSess::TitlesFromList(const std::vector<std::string>& lines) {
    const int old = CurrentRow();
    grid_.TitlesFromList(lines);
    Synchronise(old);
}

void TFRMGridSess::SetColumnCount(int columns) {
    const int old = CurrentRow();
    grid_.SetColumnCount(columns);
    Synchronise(old);
}

void TFRMGridSess::SetHidesEmptyList(bool hide) {
    model_->hideEmpty = hide;
    Synchronise(CurrentRow());
}

bool TFRMGridSess::ShowsNoRow() const {
    // Asks the view's model, so with hideEmpty an empty list counts as showing no row even though
    // RowCount includes its blank row.
    return view_->model()->rowCount() == 0;
}

void TFRMGridSess::SetFixedCols(int columns) {
    // Only painting reads fixedCols_, so a repaint applies it.
    fixedCols_ = std::max(columns, 0);
    view_->viewport()->update();
}

int TFRMGridSess::ColumnWidth(int col) const {
    return view_->horizontalHeader()->sectionSize(col);
}

void TFRMGridSess::SetColumnWidth(int col, int width) {
    if (col < 0 || col >= ColumnCount() || width < 0)
        return;
    view_->horizontalHeader()->resizeSection(col, width);
}

void TFRMGridSess::SetDefaultColWidth(int width) {
    defaultColWidth_ = std::max(width, 0);
    view_->horizontalHeader()->setDefaultSectionSize(defaultColWidth_);
    // Every column is reset to the new default, which replaces any width the user set.
    for (int col = 0; col < ColumnCount(); ++col)
        SetColumnWidth(col, defaultColWidth_);
}

void TFRMGridSess::SetDefaultRowHeight(int height) {
    defaultRowHeight_ = std::max(height, 1);
    view_->verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
    // updateGeometry makes the header's layout ask sizeHint again, which now gives the new row
    // height.
    view_->horizontalHeader()->updateGeometry();
    static_cast<GridView*>(view_)->Relayout();
}

void TFRMGridSess::ClearGrid() {
    const int old = CurrentRow();
    grid_.ClearGrid();
    Synchronise(old);
}

int TFRMGridSess::FittedWidth(int col, int firstRow, int lastRow) const {
    // One measuring object for the whole column, and each text measured
    // once: the rows can be many (a search lists every file at every point,
    // so names, folders, dates and sessions repeat).
    const QFontMetrics metrics(view_->font(), view_->viewport());
    std::unordered_set<std::string_view> measured;
    int widest = 0;
    for (int row = std::max(firstRow, 0); row <= lastRow && row < RowCount(); ++row) {
        const std::string& text = grid_.Cell(row, col);
        // Blank texts are skipped, and a repeated text is measured only once. The string_view keys
        // point into grid_'s cells, which the loop does not change.
        if (IsBlank(text) || !measured.insert(text).second)
            continue;
        widest =
            std::max(widest, metrics.horizontalAdvance(QString::fromStdString(text)) + kFitMargin);
    }
    // The range is clamped to rows 0 to RowCount() − 1, so the title counts. Example: with default
    // 64 and a widest text of 100 + 5 = 105, the width is 32 + 105 = 137; an all-blank column gets
    // 32 + 64 = 96.
    return defaultColWidth_ / 2 + std::max(defaultColWidth_, widest);
}

void TFRMGridSess::FitColumn(int col) {
    if (col < 0 || col >= ColumnCount())
        return;
    SetColumnWidth(col, FittedWidth(col, 0, RowCount() - 1));
}

void TFRMGridSess::FitColumns() {
    // Column 0 is never fitted.
    for (int col = 1; col < ColumnCount(); ++col)
        FitColumn(col);
}

void TFRMGridSess::WidenColumns(int firstRow, int lastRow) {
    for (int col = 1; col < ColumnCount(); ++col) {
        const int width = FittedWidth(col, firstRow, lastRow);
        // Unlike FitColumns this only widens, so a column the user made wider keeps its width;
        // only the given rows are measured.
        if (width > ColumnWidth(col))
            SetColumnWidth(col, width);
    }
}

void TFRMGridSess::SetColorSource(TSkinButton* button) {
    // Painting starts once a source is set; both the rows and the titles repaint.
    colorSource_ = button;
    view_->viewport()->update();
    view_->horizontalHeader()->viewport()->update();
}

void TFRMGridSess::SetColours(const GridColours& colours) {
    // Only the cells take these colours: the area around them (below the
    // last row, the corner) keeps the window's palette, so a short list
    // leaves no light block inside a dark window.
    colours_ = colours;
    view_->viewport()->update();
    view_->horizontalHeader()->viewport()->update();
}

void TFRMGridSess::SetCurrentRow(int row) {
    const int old = CurrentRow();
    ApplyCurrentRow(row);
    // Scrolls even when the row did not change, so a repeated call brings the current row back
    // into view.
    view_->scrollTo(view_->currentIndex());
    // UpdateRow repaints only the old and new rows; the signal fires only if the row really moved
    // once GridModel took it.
    if (CurrentRow() != old) {
        UpdateRow(old);
        UpdateRow(CurrentRow());
        emit currentRowChanged(CurrentRow());
    }
}

QRect TFRMGridSess::CellRect(int row, int col) const {
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount())
        return {};
    QHeaderView* header = view_->horizontalHeader();
    // Coordinates are in the viewports, the header's for row 0 and the table's for other rows; a
    // cell out of range gives an empty QRect.
    const int x = header->sectionViewportPosition(col);
    const int width = header->sectionSize(col);
    if (row == 0)
        return {x, 0, width, header->viewport()->height()};
    return {x, view_->rowViewportPosition(row - 1), width, view_->rowHeight(row - 1)};
}

void TFRMGridSess::DrawGridCell(QPainter& painter, const QRect& rect, int row, int col) const {
    if (!colorSource_)
        return;
    const QString text = Cell(row, col);
    painter.save();
    // The clip keeps ownerDraw and long text inside the cell; restore removes it along with any
    // pen or font change.
    painter.setClipRect(rect, Qt::IntersectClip);
    // ownerDraw returning true means it drew the cell; false, or no handler, falls back to
    // PaintCell.
    if (!(ownerDraw && ownerDraw(painter, rect, row, col, text)))
        PaintCell(painter, rect, row, col, text);
    painter.restore();
}

void TFRMGridSess::PaintCell(QPainter& painter, const QRect& rect, int row, int col,
                             const QString& text) const {
    if (!colorSource_)
        return;
    const bool fixed = row < FixedRows() || col < fixedCols_;
    // Fixed rows never take the current-row highlight, even when CurrentRow points at one.
    const bool current = row >= FixedRows() && row == CurrentRow();
    const CellAppearance look =
        CellLook(colours_, colorSource_->Colours(), fixed, current, text.toStdString());
    painter.fillRect(rect, look.background);
    if (look.raised)
        DrawRaised(painter, rect);
    switch (look.content) {
        case CellContent::FlagOn:
        case CellContent::FlagOff: {
            // The flag is kFlagSize square and centred; a smaller cell crops it through the clip.
            const QRect picture(rect.left() + (rect.width() - kFlagSize) / 2,
                                rect.top() + (rect.height() - kFlagSize) / 2, kFlagSize, kFlagSize);
            (look.content == CellContent::FlagOn ? image1_ : image2_).paint(&painter, picture);
            break;
        }
        case CellContent::Text: {
            painter.setFont(view_->font());
            painter.setPen(look.text);
            // The line height of the font: what "Wq" spans from top to bottom.
            const int height = painter.fontMetrics().height();
            // Text is indented kTextLeft and centred one line high. Example: in a 20 px row with a
            // 14 px line, the text starts at top + 3.
            const QRect line(rect.left() + kTextLeft, rect.top() + (rect.height() - height) / 2,
                             std::max(rect.width() - kTextLeft, 0), height);
            painter.drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
            break;
        }
    }
}

void TFRMGridSess::DrawRaised(QPainter& painter, const QRect& rect) const {
    if (!colorSource_ || rect.isEmpty())
        return;
    // Whole logical pixels, so the frame stays sharp at any scale.
    const ButtonColours& colours = colorSource_->Colours();
    // Highlight goes on the top and left edges and shadow on the bottom and right; QRect's bottom
    // and right are the last pixels inside, so all four lines lie within the cell.
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), colours.highlight);
    painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), colours.highlight);
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), colours.shadow);
    painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), colours.shadow);
}

void TFRMGridSess::Synchronise(int oldCurrent) {
    // grid_ already holds the new current row, so the view's moves of its
    // current index while rows go are not reported.
    model_->Synchronise();
    ApplyCurrentRow(CurrentRow());
    view_->horizontalHeader()->viewport()->update();
    view_->viewport()->update();
    if (CurrentRow() != oldCurrent)
        emit currentRowChanged(CurrentRow());
}

void TFRMGridSess::ApplyCurrentRow(int row) {
    grid_.SetCurrentRow(row);
    QItemSelectionModel* selection = view_->selectionModel();
    // Keeps the view's current column; when there is none yet, column 0.
    const int col = std::max(view_->currentIndex().column(), 0);
    const QModelIndex index = model_->index(CurrentRow() - 1, col);
    // NoUpdate moves the current index without selecting anything. An invalid index (no rows
    // shown, or row 0) leaves the view as it is.
    if (selection && index.isValid() && view_->currentIndex() != index)
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void TFRMGridSess::OnViewCurrentChanged(int row) {
    // Row -1 and repeats are dropped, including the echo of ApplyCurrentRow's own index move,
    // which arrives equal to CurrentRow.
    if (row < 1 || row == CurrentRow())
        return;
    const int old = CurrentRow();
    grid_.SetCurrentRow(row);
    UpdateRow(old);
    UpdateRow(CurrentRow());
    emit currentRowChanged(CurrentRow());
}

void TFRMGridSess::Hover(int row, int col) {
    // Repeats of the same cell emit nothing, so moves within one cell stay quiet.
    if (row == hoverRow_ && col == hoverCol_)
        return;
    hoverRow_ = row;
    hoverCol_ = col;
    emit cellHovered(row, col);
}

void TFRMGridSess::UpdateRow(int row) {
    // Only data rows that exist are repainted here; row 0 and rows past the end are skipped.
    if (row < 1 || row >= RowCount())
        return;
    const int y = view_->rowViewportPosition(row - 1);
    // A row scrolled wholly above or below the viewport needs no repaint.
    if (y < -view_->rowHeight(row - 1) || y > view_->viewport()->height())
        return;
    view_->viewport()->update(QRect(0, y, view_->viewport()->width(), view_->rowHeight(row - 1)));
}

}  // namespace pellmar::ui
