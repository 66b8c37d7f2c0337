/*
 * Builds and runs the schedule tab of the session editor, on top of TFInhFilterDlg. The tab holds
 * a start time with an hourly repeat, a weekly repeat with day checks, month-day checks, a one-row
 * schedule grid, an exception grid and the last and next run times. ToRecord moves widget values
 * into the SessionEditorModel's record and FromRecord brings them back; ShowGrids rebuilds both
 * grids from the record. Mask columns (4 and 5 of the schedule grid, 2 and 3 of the exceptions)
 * are drawn through the owner-draw hook with the model's caption text and fitted to it. They are
 * squeezed back toward their title width whenever the grid's viewport is too narrow.
 */
#include "ui/backup/session_editor_dialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "sessions/editor_texts.h"
#include "ui/program/engine_module.h"
#include "ui/widgets/grid_frame.h"
#include "ui/widgets/icon_tip.h"
#include "ui/widgets/skin_button.h"
#include "ui/widgets/widget_helpers.h"

namespace pellmar::ui {

namespace {

// Handed to each grid as its default column width.
constexpr int kGridColumnWidth = 8;
constexpr int kFitMargin = 5;  // as the grid frame fits its columns
// Month days are laid out seven to a row.
constexpr int kMonthDayColumns = 7;
// Times travel between the time edit and the record as "HH:mm" text, both ways.
constexpr const char* kTimeFormat = "HH:mm";

// Items are checkable but not selectable and start unchecked; ShowChecks later sets them from the
// model.
QListWidget* NewCheckList(QWidget* parent, const char* name,
                          const std::vector<std::string>& captions) {
    auto* list = Named(new QListWidget(parent), name);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const auto& caption : captions) {
        auto* item = new QListWidgetItem(Q(caption), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    return list;
}

// The largest item of a list as its delegate draws it.
QSize LargestItem(const QListWidget* list) {
    // An empty list yields the default, invalid QSize.
    QSize largest;
    for (int i = 0; i < list->count(); ++i)
        largest = largest.expandedTo(list->sizeHintForIndex(list->model()->index(i, 0)));
    return largest;
}

std::vector<bool> ChecksOf(const QListWidget* list) {
    std::vector<bool> checks(static_cast<std::size_t>(list->count()));
    for (int i = 0; i < list->count(); ++i)
        checks[static_cast<std::size_t>(i)] = list->item(i)->checkState() == Qt::Checked;
    return checks;
}

// Stops at the shorter of list and vector: extra items keep their state and extra values are
// ignored.
void ShowChecks(QListWidget* list, const std::vector<bool>& checks) {
    for (int i = 0; i < list->count() && static_cast<std::size_t>(i) < checks.size(); ++i)
        list->item(i)->setCheckState(checks[static_cast<std::size_t>(i)] ? Qt::Checked
                                                                         : Qt::Unchecked);
}

// The grid's contents: the titles in row 0, the record's rows below.
GridModel GridOf(const std::vector<std::string>& titles, const std::vector<GridRow>& rows,
                 int columns) {
    // Columns past the titles given keep their cells unset in row 0.
    GridModel grid(columns);
    for (int col = 0; col < columns && static_cast<std::size_t>(col) < titles.size(); ++col)
        grid.SetCell(0, col, titles[static_cast<std::size_t>(col)]);
    // At least one data row is kept, so a record with no rows gives a grid of two rows: the titles
    // and one blank row.
    grid.SetRowCount(std::max<int>(static_cast<int>(rows.size()), 1) + 1);
    // Record cell c goes to column c + 1 because column 0 is the fixed column; with 6 columns,
    // cells 0 to 4 land in columns 1 to 5 and any further cells are dropped.
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size() && static_cast<int>(c) + 1 < columns; ++c)
            grid.SetCell(static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c]);
    return grid;
}

// A column wide enough for the texts it shows instead of its cells' (the
// mask columns), by the grid frame's fitting rule.
void FitShownColumn(TFRMGridSess* frame, int col, const std::vector<QString>& texts) {
    const QFontMetrics metrics(frame->View()->font());
    int widest = 0;
    // Blank texts are left out, so a column with only blank texts keeps the default width.
    for (const QString& text : texts)
        if (!text.trimmed().isEmpty())
            widest = std::max(widest, metrics.horizontalAdvance(text) + kFitMargin);
    const int width = frame->DefaultColWidth();
    // With a default width of 60 and a widest text of 100 pixels (105 with the margin), the width
    // is 30 + 105 = 135; with nothing wider than 60 it is 30 + 60 = 90.
    frame->SetColumnWidth(col, width / 2 + std::max(width, widest));
}

// A mask cell: filled and framed like the grid's cells, with the captions
// of its set items as the text, cut short with an ellipsis when the column
// was narrowed to keep the grid in sight (the hint shows all of it).
void DrawMaskCell(const TFRMGridSess& frame, QPainter& painter, const QRect& rect, int row, int col,
                  const QString& text) {
    const QFontMetrics metrics(frame.View()->font());
    // The elision width is the cell width less the margin, never below zero.
    frame.PaintCell(
        painter, rect, row, col,
        metrics.elidedText(text, Qt::ElideRight, std::max(rect.width() - kFitMargin, 0)));
    // The raised frame is drawn over the painted cell.
    frame.DrawRaised(painter, rect);
}

}  // namespace

// The model reads and writes sessions through a SessionStore on the sessions folder and uses the
// TDM's clock.
TFFilterDlgBCK::TFFilterDlgBCK(TDM& dm, TFAlt_DrvSel* folderPicker, QWidget* parent)
    : TFInhFilterDlg(SessionEditorModel(SessionStore(dm.Paths().sessions), dm.ClockRef()),
                     &dm.SHSystem(), folderPicker, parent) {
    setObjectName(QStringLiteral("TFFilterDlgBCK"));
    // The tab must exist before ApplyTexts and FromRecord, which read and fill its widgets; both
    // are called by this class's name, so this class's versions run.
    BuildScheduleTab();
    TFFilterDlgBCK::ApplyTexts();
    TFFilterDlgBCK::FromRecord();
    // The lists and grids would ask for far more room than they need.
    resize(minimumSizeHint().expandedTo(QSize(760, 0)) + QSize(0, 60));
}

void TFFilterDlgBCK::BuildScheduleTab() {
    auto* panel = new QVBoxLayout(Panel03);
    panel->setContentsMargins(8, 8, 8, 8);
    panel->setSpacing(8);
    const EditorCaptions& captions = Model().Captions();

    // The entry of a schedule or exception row.
    auto* entries = new QHBoxLayout;
    entries->setSpacing(8);
    panel->addLayout(entries);

    FlatGroupBox2 =
        Named(new QGroupBox(QStringLiteral(" Ütemezett ismétlés "), Panel03), "FlatGroupBox2");
    auto* repeat = new QGridLayout(FlatGroupBox2);
    Label9 = Named(new QLabel(QStringLiteral("Időpont:"), FlatGroupBox2), "Label9");
    // The time starts at 00:00 and the spin boxes at their minimum until FromRecord fills them.
    DTPTimeStart = Named(new QTimeEdit(FlatGroupBox2), "DTPTimeStart");
    DTPTimeStart->setDisplayFormat(QString::fromLatin1(kTimeFormat));
    DTPTimeStart->setTime(QTime(0, 0));
    Label9->setBuddy(DTPTimeStart);
    SERepeatHourly = Named(new QSpinBox(FlatGroupBox2), "SERepeatHourly");
    SERepeatHourly->setRange(kRepeatHourlyMin, kRepeatHourlyMax);
    SERepeatHourly->setValue(kRepeatHourlyMin);
    Label12 = Named(new QLabel(QStringLiteral("óránként"), FlatGroupBox2), "Label12");
    repeat->addWidget(Label9, 0, 0);
    repeat->addWidget(DTPTimeStart, 0, 1);
    repeat->addWidget(SERepeatHourly, 1, 0);
    repeat->addWidget(Label12, 1, 1);
    repeat->setRowStretch(2, 1);
    entries->addWidget(FlatGroupBox2);

    FlatGroupBox1 =
        Named(new QGroupBox(QStringLiteral(" Heti rendszeresség "), Panel03), "FlatGroupBox1");
    auto* weekly = new QGridLayout(FlatGroupBox1);
    SERepeatWeekly = Named(new QSpinBox(FlatGroupBox1), "SERepeatWeekly");
    SERepeatWeekly->setRange(kRepeatWeeklyMin, kRepeatWeeklyMax);
    SERepeatWeekly->setValue(kRepeatWeeklyMin);
    Label11 = Named(new QLabel(QStringLiteral("hetenként"), FlatGroupBox1), "Label11");
    Label10 = Named(new QLabel(QStringLiteral("Nap:"), FlatGroupBox1), "Label10");
    ChLBRepeatWeekly = NewCheckList(FlatGroupBox1, "ChLBRepeatWeekly", captions.weekdayNames);
    Label10->setBuddy(ChLBRepeatWeekly);
    weekly->addWidget(SERepeatWeekly, 0, 0);
    weekly->addWidget(Label11, 0, 1);
    weekly->addWidget(Label10, 1, 0, 1, 2);
    weekly->addWidget(ChLBRepeatWeekly, 2, 0, 1, 2);
    weekly->setRowStretch(3, 1);
    entries->addWidget(FlatGroupBox1);

    FlatGroupBox3 =
        Named(new QGroupBox(QStringLiteral(" Hónap napján "), Panel03), "FlatGroupBox3");
    auto* days = new QVBoxLayout(FlatGroupBox3);
    ChBAllSet = Named(new QCheckBox(QStringLiteral("Mindent kijelöl"), FlatGroupBox3), "ChBAllSet");
    ChLBRepeatMDays = NewCheckList(FlatGroupBox3, "ChLBRepeatMDays", MonthDayCaptions());
    {
        // The 31 days as a calendar-like block of whole rows, all in sight.
        ChLBRepeatMDays->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Items flow left to right and wrap, so the fixed width below decides how many days fit in
        // a row.
        ChLBRepeatMDays->setFlow(QListView::LeftToRight);
        ChLBRepeatMDays->setWrapping(true);
        ChLBRepeatMDays->setResizeMode(QListView::Adjust);
        ChLBRepeatMDays->setUniformItemSizes(true);
        // Each slot is the largest item plus 6 by 2 pixels, so all day numbers take the same
        // space.
        const QSize cell = LargestItem(ChLBRepeatMDays) + QSize(6, 2);
        ChLBRepeatMDays->setGridSize(cell);
        // Rows are rounded up: 31 days at seven a row need (31 + 6) / 7 = 5 rows.
        const int rows = (kMonthDayCount + kMonthDayColumns - 1) / kMonthDayColumns;
        const int frame = 2 * ChLBRepeatMDays->frameWidth() + 2;
        // With the fixed size and both scroll bars off, the block never scrolls.
        ChLBRepeatMDays->setFixedSize(kMonthDayColumns * cell.width() + frame,
                                      rows * cell.height() + frame);
    }
    days->addWidget(ChBAllSet);
    days->addWidget(ChLBRepeatMDays);
    days->addStretch(1);
    entries->addWidget(FlatGroupBox3);
    entries->addStretch(1);

    // The schedule row.
    auto* scheduleRow = new QHBoxLayout;
    scheduleRow->setSpacing(6);
    SBAddTimed = Named(new TSkinButton(Panel03), "SBAddTimed");
    SBAddTimed->setIcon(QIcon(QStringLiteral(":/icons/row_add.svg")));
    SBAddTimed->setToolTip(QStringLiteral("Új időzítés"));
    SBAddTimed->setStatusTip(SBAddTimed->toolTip());
    SetIconTip(SBAddTimed);
    FRMGridSessTimeSt = Named(new TFRMGridSess(Panel03), "FRMGridSessTimeSt");
    // SBAddTimed must exist before SetUpGrid, which takes it as the grid's colour source; the
    // extra column is the fixed first column.
    SetUpGrid(FRMGridSessTimeSt, kScheduleColumns + 1);
    {
        // The title row and the one schedule row, with room for the
        // scroll bar that long masks bring.
        const int height = 2 * FRMGridSessTimeSt->DefaultRowHeight() +
                           style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
        FRMGridSessTimeSt->setFixedHeight(height);
        // The add button is a square as tall as the grid.
        SBAddTimed->setFixedSize(height, height);
    }
    scheduleRow->addWidget(SBAddTimed, 0, Qt::AlignTop);
    scheduleRow->addWidget(FRMGridSessTimeSt, 1);
    panel->addLayout(scheduleRow);

    // The exception rows.
    Label15 = Named(new QLabel(QStringLiteral("Kivételek:"), Panel03), "Label15");
    panel->addWidget(Label15);
    auto* exceptionRows = new QHBoxLayout;
    exceptionRows->setSpacing(6);
    SBAddTimedExc = Named(new TSkinButton(Panel03), "SBAddTimedExc");
    SBAddTimedExc->setIcon(QIcon(QStringLiteral(":/icons/row_exception.svg")));
    SBAddTimedExc->setToolTip(QStringLiteral("Új kivétel"));
    SBAddTimedExc->setStatusTip(SBAddTimedExc->toolTip());
    SetIconTip(SBAddTimedExc);
    // Depends on SBAddTimed having been sized above.
    SBAddTimedExc->setFixedSize(SBAddTimed->size());
    FRMGridSessTimeStExc = Named(new TFRMGridSess(Panel03), "FRMGridSessTimeStExc");
    SetUpGrid(FRMGridSessTimeStExc, kExceptionColumns + 1);
    // Room for four rows, the title row included, plus the scroll bar.
    FRMGridSessTimeStExc->setMinimumHeight(4 * FRMGridSessTimeStExc->DefaultRowHeight() +
                                           style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);
    Label15->setBuddy(FRMGridSessTimeStExc);
    exceptionRows->addWidget(SBAddTimedExc, 0, Qt::AlignTop);
    exceptionRows->addWidget(FRMGridSessTimeStExc, 1);
    panel->addLayout(exceptionRows, 1);

    // The times of the last and the next run.
    auto* times = new QHBoxLayout;
    times->setSpacing(6);
    Label13 = Named(new QLabel(QStringLiteral("Utolsó mentés időpontja:"), Panel03), "Label13");
    ELastExecute = Named(new QLineEdit(Panel03), "ELastExecute");
    Label14 = Named(new QLabel(QStringLiteral("Következő mentés időpontja:"), Panel03), "Label14");
    ENextExecute = Named(new QLineEdit(Panel03), "ENextExecute");
    for (QLineEdit* edit : {ELastExecute, ENextExecute}) {
        edit->setReadOnly(true);
        // Wide enough for a date and time shaped like "0000.00.00 00:00", plus 24 pixels.
        edit->setMinimumWidth(
            edit->fontMetrics().horizontalAdvance(QStringLiteral("0000.00.00 00:00")) + 24);
    }
    Label13->setBuddy(ELastExecute);
    Label14->setBuddy(ENextExecute);
    times->addWidget(Label13);
    times->addWidget(ELastExecute, 1);
    times->addSpacing(12);
    times->addWidget(Label14);
    times->addWidget(ENextExecute, 1);
    panel->addLayout(times);

    // Mask columns show the captions of their set items.
    using CellText = std::string (SessionEditorModel::*)(int index, int col) const;
    // The cell text is a pointer to a model member, so one helper serves both grids with their own
    // text.
    auto drawMasks = [this](TFRMGridSess* grid, std::array<int, 2> masks, CellText text) {
        grid->ownerDraw = [this, grid, masks, text](QPainter& painter, const QRect& rect, int row,
                                                    int col, const QString&) {
            // Returning false leaves the cell to the grid; the title row and the other columns are
            // not drawn here.
            if (row < 1 || (col != masks[0] && col != masks[1]))
                return false;
            // Grid row 1 is record index 0.
            DrawMaskCell(*grid, painter, rect, row, col, Q((Model().*text)(row - 1, col)));
            return true;
        };
    };
    // These column pairs are the same ones ShowGrids fits and KeepMasksInView squeezes.
    drawMasks(FRMGridSessTimeSt, {4, 5}, &SessionEditorModel::ScheduleCellText);
    drawMasks(FRMGridSessTimeStExc, {2, 3}, &SessionEditorModel::ExceptionCellText);
    connect(FRMGridSessTimeSt, &TFRMGridSess::cellHovered, this, &TFFilterDlgBCK::ShowMaskHint);
    connect(FRMGridSessTimeStExc, &TFRMGridSess::cellHovered, this,
            &TFFilterDlgBCK::ShowExceptionHint);
    // Viewport resizes reach eventFilter, which squeezes the masks again.
    for (TFRMGridSess* grid : {FRMGridSessTimeSt, FRMGridSessTimeStExc})
        grid->View()->viewport()->installEventFilter(this);

    connect(SBAddTimed, &QToolButton::clicked, this,
            [this] { Act([this] { Model().AddScheduleRow(); }); });
    connect(SBAddTimedExc, &QToolButton::clicked, this,
            [this] { Act([this] { Model().AddExceptionRow(); }); });
    connect(ChBAllSet, &QCheckBox::clicked, this,
            [this](bool checked) { Act([this, checked] { Model().SetAllDays(checked); }); });
    // Double-clicked grid rows become record indices by subtracting 1.
    connect(FRMGridSessTimeSt, &TFRMGridSess::rowDoubleClicked, this,
            [this](int row) { Act([this, row] { Model().PickScheduleRow(row - 1); }); });
    connect(FRMGridSessTimeStExc, &TFRMGridSess::rowDoubleClicked, this,
            [this](int row) { Act([this, row] { Model().PickExceptionRow(row - 1); }); });

    QTableView* exceptions = FRMGridSessTimeStExc->View();
    exceptions->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right-click on the exception grid opens the popup at the pointer's screen position;
    // PopupAction then carries out the chosen delete.
    connect(exceptions, &QWidget::customContextMenuRequested, this,
            [this, exceptions](const QPoint& pos) {
                OpenPopup(FRMGridSessTimeStExc, exceptions->viewport()->mapToGlobal(pos));
            });
}

void TFFilterDlgBCK::SetUpGrid(TFRMGridSess* grid, int columns) {
    grid->SetColumnCount(columns);
    // The one fixed column is the one that GridOf leaves empty in every data row.
    grid->SetFixedCols(1);
    grid->SetDefaultColWidth(kGridColumnWidth);
    grid->SetColorSource(SBAddTimed);
    grid->setFocusProxy(grid->View());
}

void TFFilterDlgBCK::ApplyTexts() {
    // The base texts come first; the model's captions then take this tab's label and group titles,
    // so the model's captions match what the tab shows.
    TFInhFilterDlg::ApplyTexts();
    EditorCaptions& captions = Model().Captions();
    captions.Label9 = Label9->text().toStdString();
    captions.Label10 = Label10->text().toStdString();
    captions.Label11 = Label11->text().toStdString();
    captions.Label12 = Label12->text().toStdString();
    captions.FlatGroupBox3 = FlatGroupBox3->title().toStdString();
    // Only as many day names as the captions hold are applied; other items keep their text.
    for (int i = 0; i < ChLBRepeatWeekly->count(); ++i)
        if (static_cast<std::size_t>(i) < captions.weekdayNames.size())
            ChLBRepeatWeekly->item(i)->setText(
                Q(captions.weekdayNames[static_cast<std::size_t>(i)]));
    // A language's day names may be wider: the whole week stays in sight.
    const QSize item = LargestItem(ChLBRepeatWeekly);
    const int frame = 2 * ChLBRepeatWeekly->frameWidth() + 4;
    ChLBRepeatWeekly->setMinimumWidth(item.width() + frame);
    // The height fits every day exactly, so the whole week shows without scrolling.
    ChLBRepeatWeekly->setFixedHeight(item.height() * ChLBRepeatWeekly->count() + frame);
    // The grids are rebuilt so that their titles and mask texts follow the new captions.
    ShowGrids();
}

void TFFilterDlgBCK::ToRecord() {
    // Base fields first, then this tab's; the day checks go through the model's setters rather
    // than straight into the record.
    TFInhFilterDlg::ToRecord();
    SessionRecord& r = Model().Record();
    r.DTPTimeStart = DTPTimeStart->time().toString(QString::fromLatin1(kTimeFormat)).toStdString();
    r.SERepeatHourly = SERepeatHourly->value();
    r.SERepeatWeekly = SERepeatWeekly->value();
    Model().SetWeekdayChecks(ChecksOf(ChLBRepeatWeekly));
    Model().SetMonthDayChecks(ChecksOf(ChLBRepeatMDays));
    r.ChBAllSet = ChBAllSet->isChecked();
}

void TFFilterDlgBCK::FromRecord() {
    TFInhFilterDlg::FromRecord();
    const SessionRecord& r = Model().Record();
    DTPTimeStart->setTime(QTime::fromString(Q(r.DTPTimeStart), QString::fromLatin1(kTimeFormat)));
    SERepeatHourly->setValue(r.SERepeatHourly);
    SERepeatWeekly->setValue(r.SERepeatWeekly);
    ShowChecks(ChLBRepeatWeekly, Model().WeekdayChecks());
    ShowChecks(ChLBRepeatMDays, Model().MonthDayChecks());
    ChBAllSet->setChecked(r.ChBAllSet);
    // The last and next run times are only shown; ToRecord does not write them back.
    ELastExecute->setText(Q(r.ELastExecute));
    ENextExecute->setText(Q(r.ENextExecute));
    ShowGrids();
}

void TFFilterDlgBCK::ShowGrids() {
    const SessionEditorModel& model = Model();
    const SessionRecord& r = model.Record();
    FRMGridSessTimeSt->SetGrid(
        GridOf(model.ScheduleTitles(), r.FRMGridSessTimeSt, FRMGridSessTimeSt->ColumnCount()));
    FRMGridSessTimeStExc->SetGrid(GridOf(model.ExceptionTitles(), r.FRMGridSessTimeStExc,
                                         FRMGridSessTimeStExc->ColumnCount()));
    // General fitting comes first; the mask columns are refitted below.
    FRMGridSessTimeSt->FitColumns();
    FRMGridSessTimeStExc->FitColumns();

    // The mask columns are as wide as the captions they show, as long as
    // the grid has room for them.
    auto fitMasks = [](TFRMGridSess* frame, std::initializer_list<int> columns, auto shown) {
        std::vector<MaskWidth> masks;
        for (int col : columns) {
            // Fitting to the title alone gives the least width a squeeze may leave; fitting to all
            // texts then gives the wanted width.
            const QString title = frame->Cell(0, col);
            FitShownColumn(frame, col, {title});
            const int least = frame->ColumnWidth(col);
            std::vector<QString> texts{title};
            for (int row = 1; row < frame->RowCount(); ++row)
                texts.push_back(Q(shown(row - 1, col)));
            FitShownColumn(frame, col, texts);
            // A MaskWidth holds the column, the fitted width and the least width, in that order.
            masks.push_back({col, frame->ColumnWidth(col), least});
        }
        return masks;
    };
    scheduleMasks_ = fitMasks(FRMGridSessTimeSt, {4, 5}, [&](int index, int col) {
        return model.ScheduleCellText(index, col);
    });
    exceptionMasks_ = fitMasks(FRMGridSessTimeStExc, {2, 3}, [&](int index, int col) {
        return model.ExceptionCellText(index, col);
    });
    KeepMasksInView(FRMGridSessTimeSt);
    KeepMasksInView(FRMGridSessTimeStExc);
}

// Only the mask columns are narrowed; the other columns keep their widths.
void TFFilterDlgBCK::KeepMasksInView(TFRMGridSess* grid) {
    const std::vector<MaskWidth>& masks =
        grid == FRMGridSessTimeSt ? scheduleMasks_ : exceptionMasks_;
    std::vector<int> widths;
    int total = 0;
    for (int col = 0; col < grid->ColumnCount(); ++col)
        total += grid->ColumnWidth(col);
    // The total becomes the grid's width with each mask at its fitted width, whatever width it has
    // now.
    for (const MaskWidth& mask : masks) {
        widths.push_back(mask.fitted);
        total += mask.fitted - grid->ColumnWidth(mask.col);
    }
    // A pixel at a time from the widest column that may still give one:
    // the columns end up as even as their least widths allow.
    for (int excess = total - grid->View()->viewport()->width(); excess > 0; --excess) {
        std::size_t widest = masks.size();
        for (std::size_t i = 0; i < masks.size(); ++i)
            if (widths[i] > masks[i].least &&
                (widest == masks.size() || widths[i] > widths[widest]))
                widest = i;
        if (widest == masks.size())
            break;
        --widths[widest];
    }
    // Only widths that changed are set.
    for (std::size_t i = 0; i < masks.size(); ++i)
        if (grid->ColumnWidth(masks[i].col) != widths[i])
            grid->SetColumnWidth(masks[i].col, widths[i]);
}

bool TFFilterDlgBCK::eventFilter(QObject* watched, QEvent* event) {
    // A resize of either grid's viewport squeezes that grid again; every event still goes on to
    // the base filter.
    if (event->type() == QEvent::Resize) {
        for (TFRMGridSess* grid : {FRMGridSessTimeSt, FRMGridSessTimeStExc})
            if (watched == grid->View()->viewport())
                KeepMasksInView(grid);
    }
    return TFInhFilterDlg::eventFilter(watched, event);
}

void TFFilterDlgBCK::ShowMaskHint(int row, int col) {
    // Hovering the title row clears the tooltip.
    const QString hint = row >= 1 ? Q(Model().ScheduleHint(row - 1, col)) : QString();
    FRMGridSessTimeSt->View()->viewport()->setToolTip(hint);
}

void TFFilterDlgBCK::ShowExceptionHint(int row, int col) {
    const QString hint = row >= 1 ? Q(Model().ExceptionHint(row - 1, col)) : QString();
    FRMGridSessTimeStExc->View()->viewport()->setToolTip(hint);
}

bool TFFilterDlgBCK::PopupAction(QWidget* target, bool all) {
    // Only the exception grid has a popup; false tells the caller the target is not handled here.
    if (target != FRMGridSessTimeStExc)
        return false;
    // The current grid row becomes a record index before Act; with all set, every exception row is
    // deleted instead.
    const int index = FRMGridSessTimeStExc->CurrentRow() - 1;
    Act([this, all, index] {
        if (all)
            Model().DeleteAllExceptionRows();
        else
            Model().DeleteExceptionRow(index);
    });
    return true;
}

}  // namespace pellmar::ui
