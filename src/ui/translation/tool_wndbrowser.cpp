/*
 * Lists each open save-form with whether it is active and visible, its title and its focused named
 * control, so the user can pick one as the translation tools' target. Refresh rebuilds records_
 * from TFInh_SaveForm::All() and sorts them by order_, and ShowRecords writes them to the grid.
 * Refresh runs at construction, from the refresh action, on a new sort order, and on each focus
 * change while the browser is visible. Choosing a row goes through SelectRow, which stores target_
 * and emits targetChanged; filling_ keeps grid rebuilds from choosing a row.
 */
#include "ui/translation/tool_wndbrowser.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/string_holder.h"
#include "i18n/system_texts.h"
#include "ui/translation/language_texts.h"
#include "ui/translation/prop_loader.h"

namespace pellmar::ui {

namespace {

QTableWidgetItem* ReadOnlyItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Draws a cell's picture centred, as the yes and no columns want.
class CentredPicture : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style draws the cell without its icon, then the icon is painted at decorationSize
    // centred on the cell rectangle instead of at its left edge.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QIcon picture = cell.icon;
        cell.icon = QIcon();
        cell.features &= ~QStyleOptionViewItem::HasDecoration;
        const QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
        const QSize size = cell.decorationSize;
        picture.paint(
            painter, QRect(cell.rect.center() - QPoint(size.width() / 2, size.height() / 2), size));
    }
};

// A yes or no picture; the flag's text stays in the item for readers.
QTableWidgetItem* FlagItem(bool on) {
    auto* item = ReadOnlyItem(QString());
    item->setIcon(
        QIcon(on ? QStringLiteral(":/icons/flag_on.svg") : QStringLiteral(":/icons/flag_off.svg")));
    item->setData(Qt::UserRole, on ? QStringLiteral("1") : QStringLiteral("0"));
    return item;
}

}  // namespace

QStringList TFToolWndbrowser::Titles(const TStringHolder* systemTexts) {
    return TitlesFromSection(systemTexts, system_sections::kBrowserGrid,
                             {QStringLiteral("Aktív"), QStringLiteral("Látható"),
                              QStringLiteral("Ablak címe"), QStringLiteral("Aktív vezérlő")});
}

TFToolWndbrowser::TFToolWndbrowser(const TStringHolder* systemTexts, QWidget* parent)
    : TFToolWindow("TFToolWndbrowser", QStringLiteral("Ablak azonosító"),
                   QStringLiteral("Lista frissítése"), systemTexts, 0, parent) {
    OperationMenu()->addAction(Act_TBIClose);
    QMenu* sorting = AddMenu("TBSubSorting", QStringLiteral("Rendezés"));
    Act_TBIUnSorted = AddMenuAction(sorting, "Act_TBIUnSorted", QStringLiteral("Rendezetlen"));
    Act_TBIVisible = AddMenuAction(sorting, "Act_TBIVisible", QStringLiteral("Látható"));
    Act_TBIWndName = AddMenuAction(sorting, "Act_TBIWndName", QStringLiteral("Ablak neve"));
    Act_TBICtrlName = AddMenuAction(sorting, "Act_TBICtrlName", QStringLiteral("Control neve"));
    // The group keeps exactly one sort action checked; each action also calls SetOrder, which
    // refreshes the list.
    auto* orders = new QActionGroup(this);
    orders->setExclusive(true);
    const std::pair<QAction*, Order> choices[] = {{Act_TBIUnSorted, Order::Unsorted},
                                                  {Act_TBIVisible, Order::Visible},
                                                  {Act_TBIWndName, Order::WindowName},
                                                  {Act_TBICtrlName, Order::ControlName}};
    for (const auto& [action, order] : choices) {
        action->setCheckable(true);
        orders->addAction(action);
        // order = order copies the structured binding into the lambda.
        connect(action, &QAction::triggered, this, [this, order = order] { SetOrder(order); });
    }
    Act_TBIUnSorted->setChecked(true);
    connect(Act_TBIRefresh, &QAction::triggered, this, &TFToolWndbrowser::Refresh);

    StrGridWnd = new QTableWidget(0, 4, this);
    StrGridWnd->setObjectName(QStringLiteral("StrGridWnd"));
    StrGridWnd->setSelectionBehavior(QAbstractItemView::SelectRows);
    StrGridWnd->setSelectionMode(QAbstractItemView::SingleSelection);
    StrGridWnd->verticalHeader()->hide();
    StrGridWnd->horizontalHeader()->setStretchLastSection(true);
    auto* centred = new CentredPicture(StrGridWnd);
    // Only the two flag columns centre their pictures; the caption and control columns are drawn
    // as usual.
    StrGridWnd->setItemDelegateForColumn(0, centred);
    StrGridWnd->setItemDelegateForColumn(1, centred);
    Content()->addWidget(StrGridWnd);
    // Only a row change the program did not make itself chooses a window; ShowRecords and
    // SelectRow set filling_ first.
    connect(StrGridWnd, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!filling_)
            SelectRow(row);
    });

    // The list follows the program: another window or control becomes active.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        // focusChanged fires for every focus move in the application; the list is rebuilt only
        // while the browser is shown.
        if (isVisible())
            Refresh();
    });
    ApplyTexts();
    Refresh();
    resize(560, 360);
}

void TFToolWndbrowser::ApplyTexts() {
    StrGridWnd->setHorizontalHeaderLabels(Titles(systemTexts_));
}

void TFToolWndbrowser::Refresh() {
    std::vector<WindowRecord> fresh;
    QWidget* active = QApplication::activeWindow();
    for (TFInh_SaveForm* window : TFInh_SaveForm::All()) {
        WindowRecord r;
        r.window = window;
        // Compared with QApplication::activeWindow(), so at most one record is marked active.
        r.active = window == active;
        r.visible = window->isVisible();
        r.caption = window->windowTitle();
        r.className = ClassNameOf(window);
        // Qt's own parts of a control (a tab bar, a viewport) go by the control.
        QWidget* focus = window->focusWidget();
        // Unnamed widgets and widgets whose name starts with qt_ give way to their nearest named
        // ancestor; climbing up to the window itself gives "nil".
        while (focus && focus != window &&
               (focus->objectName().isEmpty() || focus->objectName().startsWith("qt_")))
            focus = focus->parentWidget();
        r.activeControl = focus && focus != window ? focus->objectName() : QStringLiteral("nil");
        fresh.push_back(std::move(r));
    }
    // Captions and names compare with letter case, as the user typed them.
    switch (order_) {
        case Order::Unsorted:
            break;
        case Order::Visible:
            // Visible windows come first, ordered by caption. Between two hidden windows the
            // comparator returns false both ways, so stable_sort keeps their All() order. Example:
            // hidden X, visible "B", visible "A" become A, B, X.
            std::stable_sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) {
                if (a.visible != b.visible)
                    return a.visible;
                return a.visible && a.caption < b.caption;
            });
            break;
        case Order::WindowName:
            std::stable_sort(fresh.begin(), fresh.end(),
                             [](const auto& a, const auto& b) { return a.caption < b.caption; });
            break;
        case Order::ControlName:
            std::stable_sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) {
                return a.activeControl < b.activeControl;
            });
            break;
    }
    records_ = std::move(fresh);
    ShowRecords();
}

void TFToolWndbrowser::ShowRecords() {
    filling_ = true;
    // filling_ is held while every cell is replaced, so currentCellChanged does not select a row.
    StrGridWnd->setRowCount(static_cast<int>(records_.size()));
    int current = -1;
    for (int row = 0; row < static_cast<int>(records_.size()); ++row) {
        const WindowRecord& r = records_[static_cast<std::size_t>(row)];
        StrGridWnd->setItem(row, 0, FlagItem(r.active));
        StrGridWnd->setItem(row, 1, FlagItem(r.visible));
        StrGridWnd->setItem(row, 2, ReadOnlyItem(r.caption));
        StrGridWnd->setItem(row, 3, ReadOnlyItem(r.activeControl));
        if (target_ && r.window == target_)
            current = row;
    }
    // After a rebuild the target's row becomes current again; with no target, or one no longer
    // listed, -1 clears the current cell.
    StrGridWnd->setCurrentCell(current, current < 0 ? -1 : 2);
    StrGridWnd->resizeColumnToContents(2);
    filling_ = false;
}

// The matching action is checked here too, so a call from code leaves the menu in the same state
// as a click.
void TFToolWndbrowser::SetOrder(Order order) {
    order_ = order;
    const std::pair<Order, QAction*> actions[] = {{Order::Unsorted, Act_TBIUnSorted},
                                                  {Order::Visible, Act_TBIVisible},
                                                  {Order::WindowName, Act_TBIWndName},
                                                  {Order::ControlName, Act_TBICtrlName}};
    for (const auto& [o, action] : actions)
        if (o == order)
            action->setChecked(true);
    Refresh();
}

void TFToolWndbrowser::SelectRow(int row) {
    // Rows outside records_, such as -1 from a cleared grid, are ignored.
    if (row < 0 || row >= static_cast<int>(records_.size()))
        return;
    QWidget* window = records_[static_cast<std::size_t>(row)].window;
    if (!window)
        return;  // it no longer exists
    target_ = window;
    // The row is made current when the choice came from code; filling_ stops the
    // currentCellChanged handler from calling SelectRow again.
    if (StrGridWnd->currentRow() != row) {
        filling_ = true;
        StrGridWnd->setCurrentCell(row, 2);
        filling_ = false;
    }
    // Emitted on each choice, even when the same window is chosen again.
    emit targetChanged(window);
}

}  // namespace pellmar::ui
