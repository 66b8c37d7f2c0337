/*
 * Shows, for the target window, one grid per property kind, each row holding a control's name, a
 * new text to type and the text it shows now, and writes typed texts back through CompPropLoader.
 * Refresh has CollectProperties produce "name¦text" lines for each kind, and FillGrid turns them
 * into rows. ApplyChanges collects the same lines again, puts typed texts into them and hands them
 * to ApplyCollected; ApplySave then rewrites the window's section of the property file. filling_
 * silences the grids' signals while rows are rebuilt, and shownTarget_ decides whether typed texts
 * survive a refresh.
 */
#include "ui/translation/tool_prop_editor.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <map>

#include "common/errors.h"
#include "common/string_holder.h"
#include "common/text.h"
#include "i18n/hint_wrap.h"
#include "i18n/system_texts.h"
#include "ui/translation/language_texts.h"
#include "ui/translation/tool_wndbrowser.h"
#include "ui/widgets/message_box.h"

namespace pellmar::ui {

namespace {

// Column order of every grid: a marker for inherited entries, the control name, the typed new text
// and the current text; the four titles follow the same order.
constexpr int kColMarker = 0;
constexpr int kColName = 1;
constexpr int kColNew = 2;
constexpr int kColCurrent = 3;

// kTabs[i] describes the page for kTabTypes[i], so the constructor indexes grids_, kTabs and
// kTabTypes with the same i.
struct TabSpec {
    const char* page;
    const char* caption;
    const char* grid;
};
// In the order of kTabTypes.
constexpr TabSpec kTabs[] = {
    {"TSCaption", "Cím", "StrGridPropCaption"},
    {"TSHint", "Tip", "StrGridPropHint"},
    {"TSHotKey", "Forró gomb", "StrGridPropHotKey"},
    {"TSHlpCon", "Súgó szám", "StrGridPropHlpCon"},
    {"TSTag", "Tag editor", "StrGridPropTag"},
    {"TSImgIndex", "Kép index", "StrGridPropImgIndex"},
    {"TSFldOrigin", "Mező eredet", "StrGridPropFldOrigin"},
};

// Only the new text is typed; the others keep what they show (the text
// stays in the item's user data to put it back).
QTableWidgetItem* Cell(const QString& text, bool editable) {
    // The shown text is also kept under Qt::UserRole, so the itemChanged handler can put back a
    // read-only cell whose text was changed.
    auto* item = new QTableWidgetItem(text);
    item->setData(Qt::UserRole, text);
    item->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                            : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QPushButton* SetButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(QStringLiteral("&Beállít"), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

QStringList TFToolPropEditor::Titles(const TStringHolder* systemTexts) {
    return TitlesFromSection(systemTexts, system_sections::kPropEditorGrids,
                             {QString(), QStringLiteral("Név"), QStringLiteral("Új szöveg"),
                              QStringLiteral("Jelenlegi szöveg")});
}

TFToolPropEditor::TFToolPropEditor(const TStringHolder* systemTexts, QWidget* parent)
    : TFToolWindow("TFToolPropEditor", QStringLiteral("Tulajdonság szerkesztő"),
                   QStringLiteral("Frissítés"), systemTexts, 4, parent) {
    QMenu* operation = OperationMenu();
    Act_TBIApplyChan =
        AddMenuAction(operation, "Act_TBIApplyChan", QStringLiteral("Módosítások érvényesítése"));
    Act_TBIApplySave = AddMenuAction(operation, "Act_TBIApplySave", QStringLiteral("Mentés"));
    operation->addSeparator();
    operation->addAction(Act_TBIClose);
    connect(Act_TBIRefresh, &QAction::triggered, this, &TFToolPropEditor::Refresh);
    connect(Act_TBIApplyChan, &QAction::triggered, this, &TFToolPropEditor::ApplyChanges);
    connect(Act_TBIApplySave, &QAction::triggered, this, &TFToolPropEditor::ApplySave);

    PCPropEdit = new QTabWidget(this);
    PCPropEdit->setObjectName(QStringLiteral("PCPropEdit"));
    Content()->addWidget(PCPropEdit);
    // Page i carries property kind kTabTypes[i], so PCPropEdit's tab index, grids_ and kTabTypes
    // all line up.
    for (std::size_t i = 0; i < kTabTypes.size(); ++i) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(kTabs[i].page));
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(4, 4, 4, 4);
        auto* grid = new QTableWidget(0, 4, page);
        grid->setObjectName(QString::fromLatin1(kTabs[i].grid));
        grid->verticalHeader()->hide();
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setColumnWidth(kColMarker, 24);
        box->addWidget(grid);
        grids_[i] = grid;
        PCPropEdit->addTab(page, QString::fromUtf8(kTabs[i].caption));
        // While filling_ is set, FillGrid writes cells on purpose, so nothing is undone.
        connect(grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
            // Edits outside the new-text column are undone.
            if (!filling_ && item->column() != kColNew &&
                item->text() != item->data(Qt::UserRole).toString())
                item->setText(item->data(Qt::UserRole).toString());
        });
        connect(grid, &QTableWidget::currentCellChanged, this,
                [this, grid](int row, int col) { CopyToEditors(grid, row, col); });
    }
    StrGridPropCaption = grids_[0];
    StrGridPropHint = grids_[1];
    StrGridPropHotKey = grids_[2];
    StrGridPropHlpCon = grids_[3];
    StrGridPropTag = grids_[4];
    StrGridPropImgIndex = grids_[5];
    StrGridPropFldOrigin = grids_[6];

    // By kTabs order, page 1 is the hint tab and page 2 the shortcut tab; their layout is the
    // QVBoxLayout made in the loop, which makes the static_cast hold.
    QWidget* hintPage = PCPropEdit->widget(1);
    MmHintVal = new QPlainTextEdit(hintPage);
    MmHintVal->setObjectName(QStringLiteral("MmHintVal"));
    MmHintVal->setMaximumHeight(MmHintVal->fontMetrics().height() * 4 + 12);
    BtnSetHintVal = SetButton(hintPage, "BtnSetHintVal");
    auto* hintRow = new QHBoxLayout;
    hintRow->addWidget(MmHintVal, 1);
    hintRow->addWidget(BtnSetHintVal, 0, Qt::AlignTop);
    static_cast<QVBoxLayout*>(hintPage->layout())->addLayout(hintRow);
    // The memo may hold several lines; RemoveLineBreaks puts the hint on one line, as the grids
    // show it. Only a current cell in the new-text column is written.
    connect(BtnSetHintVal, &QPushButton::clicked, this, [this] {
        QTableWidgetItem* item = StrGridPropHint->currentItem();
        if (item && item->column() == kColNew)
            item->setText(
                QString::fromStdString(RemoveLineBreaks(MmHintVal->toPlainText().toStdString())));
    });

    QWidget* keyPage = PCPropEdit->widget(2);
    HotKey_SetVal = new QKeySequenceEdit(keyPage);
    HotKey_SetVal->setObjectName(QStringLiteral("HotKey_SetVal"));
    BtnSetHKVal = SetButton(keyPage, "BtnSetHKVal");
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(HotKey_SetVal, 1);
    keyRow->addWidget(BtnSetHKVal);
    static_cast<QVBoxLayout*>(keyPage->layout())->addLayout(keyRow);
    // The shortcut is written as portable text such as "Ctrl+N", the form CopyToEditors reads back
    // with QKeySequence::fromString.
    connect(BtnSetHKVal, &QPushButton::clicked, this, [this] {
        QTableWidgetItem* item = StrGridPropHotKey->currentItem();
        if (item && item->column() == kColNew)
            item->setText(HotKey_SetVal->keySequence().toString(QKeySequence::PortableText));
    });

    // Only the chosen tab's panel takes input.
    auto enableCurrent = [this](int current) {
        for (int i = 0; i < PCPropEdit->count(); ++i)
            PCPropEdit->widget(i)->setEnabled(i == current);
    };
    connect(PCPropEdit, &QTabWidget::currentChanged, this, enableCurrent);
    // The first tab became current before this connection existed, so the enabled state is set
    // once by hand.
    enableCurrent(0);

    ApplyTexts();
    resize(640, 460);
}

void TFToolPropEditor::ApplyTexts() {
    const QStringList titles = Titles(systemTexts_);
    for (QTableWidget* grid : grids_)
        grid->setHorizontalHeaderLabels(titles);
}

QTableWidget* TFToolPropEditor::GridOf(TPropType type) const {
    for (std::size_t i = 0; i < kTabTypes.size(); ++i)
        if (kTabTypes[i] == type)
            return grids_[i];
    return nullptr;
}

// A set target function wins. Otherwise the first window browser among the open save-forms names
// the window. With neither, the result is nullptr, which Refresh, ApplyChanges and ApplySave treat
// as nothing to do.
QWidget* TFToolPropEditor::Target() const {
    if (target)
        return target();
    for (TFInh_SaveForm* window : TFInh_SaveForm::All())
        if (auto* browser = qobject_cast<TFToolWndbrowser*>(window))
            return browser->Target();
    return nullptr;
}

// Each activation re-reads the target, so a window chosen in the browser meanwhile appears at
// once.
bool TFToolPropEditor::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        Refresh();
    return TFInh_SaveForm::event(event);
}

// Names of controls to skip, one per non-blank line of the system texts' not-components section,
// trimmed; without system texts nothing is excluded.
QStringList TFToolPropEditor::Exclusions() const {
    QStringList names;
    if (!systemTexts_)
        return names;
    for (const std::string& line :
         systemTexts_->GetSection(system_sections::kPropEditorNotComponents))
        if (!IsBlank(line))
            names << QString::fromStdString(Trim(line));
    return names;
}

// Only the new and current columns feed an editor; a missing item gives an empty text. Tabs other
// than hint and shortcut have no editor.
void TFToolPropEditor::CopyToEditors(QTableWidget* grid, int row, int col) {
    if (filling_ || row < 0 || (col != kColNew && col != kColCurrent))
        return;
    const QTableWidgetItem* item = grid->item(row, col);
    const QString text = item ? item->text() : QString();
    if (grid == StrGridPropHint)
        MmHintVal->setPlainText(text);
    else if (grid == StrGridPropHotKey)
        HotKey_SetVal->setKeySequence(QKeySequence::fromString(text, QKeySequence::PortableText));
}

// Example: collected lines "BtnOk¦OK" and "EdName¦" followed by the none-string give a single row,
// BtnOk with current text OK, because EdName has no such property.
void TFToolPropEditor::FillGrid(QTableWidget* grid, TPropType type, QWidget* window) {
    // What was typed for the same window survives a refresh.
    std::map<QString, QString> typed;
    // shownTarget_ is a QPointer, so a window that has been closed reads as null and never
    // matches.
    if (window == shownTarget_)
        for (int row = 0; row < grid->rowCount(); ++row)
            if (grid->item(row, kColNew) && !grid->item(row, kColNew)->text().isEmpty())
                typed[grid->item(row, kColName)->text()] = grid->item(row, kColNew)->text();

    CompPropLoader.GetPropertyType = type;
    CompPropLoader.CollectProperties(window, Exclusions());
    TStringHolder file;
    // If the file cannot be loaded, it stays empty; rows are still built from the live window.
    try {
        file.LoadFile(CompPropLoader.ComponentIniFile);
    } catch (const Error&) {
        // No markers then; saving names the fault.
    }
    const auto inherited = ReadPropertySection(file, kInheritedSection);
    const QString separator = QString::fromStdString(CompPropLoader.settings.SeparateChar);
    const QString none = QString::fromStdString(CompPropLoader.settings.NoneString);

    grid->setRowCount(0);
    for (const QString& line : CompPropLoader.GetPropertsList) {
        // The name runs up to the first separator and the text is everything after it, so a text
        // may itself contain the separator.
        const int at = line.indexOf(separator);
        const QString name = line.left(at);
        const QString text = line.mid(at + separator.size());
        if (text == none)
            continue;  // the control has no such property
        const int row = grid->rowCount();
        grid->insertRow(row);
        auto* marker = Cell(QString(), false);
        if (inherited.count(name.toStdString()))
            marker->setIcon(QIcon(QStringLiteral(":/icons/flag_on.svg")));
        grid->setItem(row, kColMarker, marker);
        grid->setItem(row, kColName, Cell(name, false));
        // Typed texts are matched by name, so a text comes back to its control even if the row
        // number changed.
        const auto kept = typed.find(name);
        grid->setItem(row, kColNew, Cell(kept == typed.end() ? QString() : kept->second, true));
        grid->setItem(row, kColCurrent, Cell(text, false));
    }
    grid->resizeColumnToContents(kColName);
}

// filling_ is held across all seven fills. shownTarget_ is set only afterwards, so each FillGrid
// compares against the window shown before.
void TFToolPropEditor::Refresh() {
    QWidget* window = Target();
    if (!window)
        return;
    CompPropLoader.ComponentIniFile = PropertyFile();
    filling_ = true;
    for (std::size_t i = 0; i < kTabTypes.size(); ++i)
        FillGrid(grids_[i], kTabTypes[i], window);
    filling_ = false;
    shownTarget_ = window;
}

// Lines are collected again from the live window, not read from the grid, so a line whose row has
// nothing typed is applied as the control already shows it.
void TFToolPropEditor::ApplyChanges() {
    QWidget* window = Target();
    if (!window)
        return;
    const QStringList exclusions = Exclusions();
    const QString separator = QString::fromStdString(CompPropLoader.settings.SeparateChar);
    CompPropLoader.ComponentIniFile = PropertyFile();
    bool failed = false;
    for (std::size_t i = 0; i < kTabTypes.size(); ++i) {
        QTableWidget* grid = grids_[i];
        CompPropLoader.GetPropertyType = kTabTypes[i];
        CompPropLoader.CollectProperties(window, exclusions);
        // The collected lines and the grid rows come in the same order.
        int row = 0;
        // FillGrid made rows only for lines that have a text, so a line whose name differs from
        // the next row's name was skipped there; it stays as collected, and row does not advance.
        // Example: lines A, B (none), C against rows A, C.
        for (QString& line : CompPropLoader.GetPropertsList) {
            if (row >= grid->rowCount())
                break;
            const QString name = line.left(line.indexOf(separator));
            if (grid->item(row, kColName)->text() != name)
                continue;
            const QString typed = grid->item(row, kColNew)->text();
            // A blank typed text keeps the collected line, so an empty cell leaves that property
            // as it is.
            if (!typed.trimmed().isEmpty())
                line = name + separator + typed;
            ++row;
        }
        // A text that does not read (a tag of letters) is named; the rest
        // still applies.
        try {
            CompPropLoader.ApplyCollected(window, exclusions);
        } catch (const Error& e) {
            // failed records that at least one kind threw; it decides below whether typed texts
            // are kept.
            failed = true;
            MessageBox::ShowError(this, QString::fromStdString(e.what()));
        }
    }
    // Texts that depend on the captions (grid titles, the editor's field
    // names) follow them.
    if (auto* form = qobject_cast<TFInh_SaveForm*>(window))
        form->AfterTextsStep();
    // Applied: the typed texts are now the current ones. After a failure
    // they stay, so the one to correct is not lost.
    if (!failed)
        shownTarget_ = nullptr;
    // With shownTarget_ cleared, FillGrid keeps no typed text, so the new-text column empties and
    // the current column shows the applied texts.
    Refresh();
}

// The save follows ApplyChanges in every case and takes the window's texts as they stand
// afterwards.
void TFToolPropEditor::ApplySave() {
    QWidget* window = Target();
    if (!window)
        return;
    ApplyChanges();
    CompPropLoader.ComponentIniFile = PropertyFile();
    // The section is named by the window's class name, which LoadProperties uses to find a
    // window's entry; replace=true writes the section anew.
    CompPropLoader.IniFileSection = ClassNameOf(window).toStdString();
    try {
        CompPropLoader.SaveProperties(window, Exclusions(), true);
    } catch (const Error& e) {
        MessageBox::ShowError(this, QString::fromStdString(e.what()));
    }
    // This refresh reads the file just written, so the inherited markers match it.
    Refresh();
}

}  // namespace pellmar::ui
