/*
 * A modal dialog that edits one session record of a SessionEditorModel across tabbed panels:
 * general settings (description, source and destination folders) and filter settings (folder and
 * file patterns and size limits). Data moves between the widgets and the model's record only
 * through ToRecord and FromRecord. Every model action runs inside Act, which writes the widgets to
 * the record first and reads them back afterwards, even when the model throws. Open loads a
 * record, Execute runs the dialog, and OK accepts only when the model's Confirm does not throw.
 */
#include "ui/widgets/filter_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <optional>

#include "common/errors.h"
#include "common/string_holder.h"
#include "ui/widgets/folder_picker.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/skin_button.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widget_helpers.h"

namespace pellmar::ui {

namespace {

std::string S(const QString& text) {
    return text.toStdString();
}

// Reads the rows in display order; an empty list gives an empty vector.
std::vector<std::string> ItemsOf(const QListWidget* list) {
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(list->count()));
    for (int i = 0; i < list->count(); ++i)
        items.push_back(S(list->item(i)->text()));
    return items;
}

// Rebuilds the list from scratch, so the list's selection is lost.
void ShowItems(QListWidget* list, const std::vector<std::string>& items) {
    list->clear();
    for (const auto& item : items)
        list->addItem(Q(item));
}

// Replaces a combo box's items, keeping the chosen index where it still exists.
void ShowChoices(QComboBox* box, const std::vector<std::string>& items) {
    const int index = box->currentIndex();
    box->clear();
    for (const auto& item : items)
        box->addItem(Q(item));
    // Keeps the chosen index after the refill: index 5 on a 3-item box becomes 2, and -1 becomes
    // 0. The std::max keeps the upper bound from dropping to -1 on an empty box, because
    // std::clamp needs a lower bound that is not above the upper one.
    box->setCurrentIndex(std::clamp(index, 0, std::max(box->count() - 1, 0)));
}

// A list a few lines high that grows with the dialog.
QListWidget* NewList(QWidget* parent, const char* name) {
    auto* list = Named(new QListWidget(parent), name);
    // Four text lines, both frame borders and 4 pixels more: a 16-pixel font with a 1-pixel frame
    // gives 64 + 2 + 4 = 70 pixels.
    list->setMinimumHeight(list->fontMetrics().height() * 4 + 2 * list->frameWidth() + 4);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

QToolButton* NewToolButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = Named(new QToolButton(parent), name);
    button->setText(text);
    return button;
}

// The controls of one column of a pattern group.
struct PatternColumn {
    // References to the dialog's own pointer members, so AddPatternGroup stores the widgets it
    // creates straight into them; a PatternColumn must not outlive those members.
    QLabel*& label;
    QLineEdit*& edit;
    QToolButton*& add;
    QListWidget*& list;
};

// Pattern group `number` (1 folders, 2 files): an include and an exclude
// column, each with its caption, its entry and add button and its list,
// and the letter-case box below. The controls are named as the language
// files know them: Label<k> and FlatSpeedButton<k> for column k (1 to 4),
// E<kind>Filter<Cont|InCont> and LB<kind>Filter<Cont|InCont>,
// ChB<kind>FilterCharC, GroupBox<number>.
QGroupBox* AddPatternGroup(QWidget* parent, int number, const QString& kind, const QString& caption,
                           std::array<PatternColumn, 2> columns, QCheckBox*& caseBox) {
    auto* group = Named(new QGroupBox(caption, parent), QStringLiteral("GroupBox%1").arg(number));
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    const QString captions[] = {QStringLiteral("Tartalmazza:"), QStringLiteral("Nem tartalmazza:")};
    const QString filters[] = {kind + QStringLiteral("FilterCont"),
                               kind + QStringLiteral("FilterInCont")};
    for (int column = 0; column < 2; ++column) {
        PatternColumn& c = columns[static_cast<std::size_t>(column)];
        // Column numbers run on across the groups: group 1 gives k 1 and 2, group 2 gives k 3 and
        // 4.
        const int k = (number - 1) * 2 + column + 1;
        c.label = Named(new QLabel(captions[column], group), QStringLiteral("Label%1").arg(k));
        c.edit = Named(new QLineEdit(group), QStringLiteral("E") + filters[column]);
        c.add = Named(new QToolButton(group), QStringLiteral("FlatSpeedButton%1").arg(k));
        c.add->setText(QStringLiteral("+"));
        // The Latin-1 buffer is a temporary that lives only until the end of this statement, so
        // NewList must finish using the name within the call.
        c.list = NewList(group, (QStringLiteral("LB") + filters[column]).toLatin1().constData());
        c.label->setBuddy(c.edit);
        // Row 0 holds the caption across both cells, row 1 the entry and its add button, and row 2
        // the list across both cells; only the entry's grid column stretches.
        grid->addWidget(c.label, 0, column * 2, 1, 2);
        grid->addWidget(c.edit, 1, column * 2);
        grid->addWidget(c.add, 1, column * 2 + 1);
        grid->addWidget(c.list, 2, column * 2, 1, 2);
        grid->setColumnStretch(column * 2, 1);
    }
    caseBox = Named(new QCheckBox(QStringLiteral("Kis- és nagybetű független"), group),
                    QStringLiteral("ChB") + kind + QStringLiteral("FilterCharC"));
    // The case box spans all four grid columns, below both the include column and the exclude
    // column.
    grid->addWidget(caseBox, 3, 0, 1, 4);
    return group;
}

}  // namespace

// Delegates with an empty store path, no system texts and no folder picker, so the folder buttons
// of this dialog do nothing.
TFInhFilterDlg::TFInhFilterDlg(QWidget* parent)
    : TFInhFilterDlg(SessionEditorModel(SessionStore(std::string()), nullptr,
                                        EditorLayout{true, true, true, false}),
                     nullptr, nullptr, parent) {
    // Runs after the delegated constructor has already called FromRecord, so the session reference
    // is set without reloading the widgets.
    model_.SetSessionRef("none");
}

TFInhFilterDlg::TFInhFilterDlg(SessionEditorModel model, const TStringHolder* systemTexts,
                               TFAlt_DrvSel* folderPicker, QWidget* parent)
    : TFInh_SaveForm(parent),
      model_(std::move(model)),
      systemTexts_(systemTexts),
      folderPicker_(folderPicker) {
    setObjectName(QStringLiteral("TFInhFilterDlg"));
    setWindowTitle(QStringLiteral("Folyamat beállítás"));
    setModal(true);
    theme::ApplyWindowColours(*this);

    mainLayout_ = new QVBoxLayout(this);
    mainLayout_->setContentsMargins(8, 8, 8, 8);
    mainLayout_->setSpacing(0);
    // One panel per tab, in tab order; ShowTab relies on the panel index matching the tab index.
    PanelHost = Named(new QStackedWidget(this), "PanelHost");
    Panel01 = Named(new QWidget(PanelHost), "Panel01");
    Panel02 = Named(new QWidget(PanelHost), "Panel02");
    Panel03 = Named(new QWidget(PanelHost), "Panel03");
    for (QWidget* panel : {Panel01, Panel02, Panel03})
        PanelHost->addWidget(panel);
    mainLayout_->addWidget(PanelHost, 1);

    // The tabs sit below the panels.
    FlatTCMain = Named(new QTabBar(this), "FlatTCMain");
    FlatTCMain->setShape(QTabBar::RoundedSouth);
    FlatTCMain->setExpanding(false);
    FlatTCMain->setDrawBase(true);
    for (int i = 0; i < 3; ++i)
        FlatTCMain->addTab(QString());
    mainLayout_->addWidget(FlatTCMain);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    BtnOK = Named(new QPushButton(QStringLiteral("&OK"), this), "BtnOK");
    BtnOK->setDefault(true);
    BtnOK->setAutoDefault(true);
    BtnCancel = Named(new QPushButton(QStringLiteral("&Mégsem"), this), "BtnCancel");
    buttons->addStretch(1);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    mainLayout_->addLayout(buttons);

    BuildGeneralTab();
    BuildFilterTab();

    // One context menu shared by every bound list; OpenPopup records which list opened it.
    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    ActDelete = PopupMenu1->addAction(QStringLiteral("Törlés"));
    ActDelete->setObjectName(QStringLiteral("ActDelete"));
    ActDeleteAll = PopupMenu1->addAction(QStringLiteral("Mindent töröl"));
    ActDeleteAll->setObjectName(QStringLiteral("ActDeleteAll"));
    {
        // The menu in the colours of the dialog's picture buttons.
        const ButtonColours colours;
        QPalette palette = PopupMenu1->palette();
        palette.setColor(QPalette::Window, theme::kWindow);
        palette.setColor(QPalette::WindowText, colours.font);
        palette.setColor(QPalette::ButtonText, colours.font);
        palette.setColor(QPalette::Text, colours.font);
        palette.setColor(QPalette::Highlight, colours.focus);
        palette.setColor(QPalette::HighlightedText, colours.font);
        PopupMenu1->setPalette(palette);
    }
    connect(ActDelete, &QAction::triggered, this, [this] { OnPopup(false); });
    connect(ActDeleteAll, &QAction::triggered, this, [this] { OnPopup(true); });

    // The index is -1 only when the tab bar has no current tab; any other index maps straight to
    // EditorTab.
    connect(FlatTCMain, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0)
            ShowTab(static_cast<EditorTab>(index));
    });
    connect(BtnOK, &QPushButton::clicked, this, &TFInhFilterDlg::OnOk);
    // Cancel rejects the dialog without writing the widgets to the record and without confirming.
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The order matters. The layout hides rows before the first tab is shown, and the texts fill
    // the comparison choices and the tab captions before FromRecord sets the combo index, which it
    // clamps to the choices that are present.
    ApplyLayout();
    ShowTab(EditorTab::General);
    // Called qualified; during construction only this class's versions can run in any case.
    TFInhFilterDlg::ApplyTexts();
    TFInhFilterDlg::FromRecord();
}

void TFInhFilterDlg::BuildGeneralTab() {
    auto* grid = new QGridLayout(Panel01);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);

    ChBactive = Named(new QCheckBox(QStringLiteral("Ütemezés aktív "), Panel01), "ChBactive");
    Lsessionnumber = Named(new QLabel(Panel01), "Lsessionnumber");
    Lsessionnumber->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(ChBactive, 0, 0, 1, 2);
    grid->addWidget(Lsessionnumber, 0, 2);

    Label6 = Named(new QLabel(QStringLiteral("Leírás:"), Panel01), "Label6");
    EDescript = Named(new QLineEdit(Panel01), "EDescript");
    Label6->setBuddy(EDescript);
    grid->addWidget(Label6, 1, 0);
    grid->addWidget(EDescript, 1, 1, 1, 2);

    // A folder row: its caption, the folder (typed only through the picker)
    // and the button that opens the picker where the model says.
    using PickerStart = std::string (SessionEditorModel::*)() const;
    auto folderRow = [this, grid](int row, QLabel* label, QLineEdit* edit, QToolButton* button,
                                  PickerStart start) {
        edit->setReadOnly(true);
        // The mnemonic goes to the button, because the field itself is read-only.
        label->setBuddy(button);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(button, row, 2, Qt::AlignLeft);
        // Writes the widgets to the record first, so the model computes the picker's start from
        // the current fields.
        connect(button, &QToolButton::clicked, this, [this, edit, start] {
            ToRecord();
            ChooseFolder(edit, (model_.*start)());
        });
    };
    Label7 = Named(new QLabel(QStringLiteral("Forrás könyvtár:"), Panel01), "Label7");
    ESourceDir = Named(new QLineEdit(Panel01), "ESourceDir");
    FlatSpeedButton7 = NewToolButton(Panel01, "FlatSpeedButton7", QStringLiteral("..."));
    folderRow(2, Label7, ESourceDir, FlatSpeedButton7, &SessionEditorModel::SourcePickerStart);
    Label8 = Named(new QLabel(QStringLiteral("Cél könyvtár:"), Panel01), "Label8");
    EDestDir = Named(new QLineEdit(Panel01), "EDestDir");
    FlatSpeedButton6 = NewToolButton(Panel01, "FlatSpeedButton6", QStringLiteral("..."));
    folderRow(3, Label8, EDestDir, FlatSpeedButton6, &SessionEditorModel::DestPickerStart);

    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
    // At least 40 widths of 'x', so long paths stay readable; the destination field shares grid
    // column 1 and gets the same width.
    ESourceDir->setMinimumWidth(ESourceDir->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
}

void TFInhFilterDlg::BuildFilterTab() {
    auto* box = new QVBoxLayout(Panel02);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(8);

    // Each brace initialiser binds one PatternColumn to four member pointers, which
    // AddPatternGroup fills.
    GroupBox1 = AddPatternGroup(Panel02, 1, QStringLiteral("Dir"), QStringLiteral("Könyvtár szűrő"),
                                {{{Label1, EDirFilterCont, FlatSpeedButton1, LBDirFilterCont},
                                  {Label2, EDirFilterInCont, FlatSpeedButton2, LBDirFilterInCont}}},
                                ChBDirFilterCharC);
    GroupBox2 =
        AddPatternGroup(Panel02, 2, QStringLiteral("File"), QStringLiteral("Állomány szűrő"),
                        {{{Label3, EFileFilterCont, FlatSpeedButton3, LBFileFilterCont},
                          {Label4, EFileFilterInCont, FlatSpeedButton4, LBFileFilterInCont}}},
                        ChBFileFilterCharC);
    box->addWidget(GroupBox1, 1);
    box->addWidget(GroupBox2, 1);

    GroupBox3 = Named(new QGroupBox(QStringLiteral("Állomány méret szűrő"), Panel02), "GroupBox3");
    auto* grid3 = new QGridLayout(GroupBox3);
    grid3->setHorizontalSpacing(6);
    grid3->setVerticalSpacing(4);
    Label5 = Named(new QLabel(QStringLiteral("Tartalmazza:"), GroupBox3), "Label5");
    CBFilterCont = Named(new QComboBox(GroupBox3), "CBFilterCont");
    SEFilterSize = Named(new QSpinBox(GroupBox3), "SEFilterSize");
    // Limited to the model's size range, and starts at its minimum.
    SEFilterSize->setRange(kFilterSizeMin, kFilterSizeMax);
    SEFilterSize->setValue(kFilterSizeMin);
    CBFilterSize = Named(new QComboBox(GroupBox3), "CBFilterSize");
    // Unit indices 0, 1 and 2 are what ToRecord stores in CBFilterSize.
    for (const char* unit : {"Kb", "Mb", "Gb"})
        CBFilterSize->addItem(QString::fromLatin1(unit));
    FlatSpeedButton5 = NewToolButton(GroupBox3, "FlatSpeedButton5", QStringLiteral("+"));
    LBFilterSize = NewList(GroupBox3, "LBFilterSize");
    Label5->setBuddy(CBFilterCont);
    auto* entry = new QHBoxLayout;
    entry->setSpacing(6);
    entry->addWidget(Label5);
    entry->addWidget(CBFilterCont);
    entry->addWidget(SEFilterSize);
    entry->addWidget(CBFilterSize);
    entry->addWidget(FlatSpeedButton5);
    entry->addStretch(1);
    grid3->addLayout(entry, 0, 0);
    grid3->addWidget(LBFilterSize, 1, 0);
    box->addWidget(GroupBox3, 1);

    // Each binding ties a widget list to its model list. ToRecord, FromRecord and OnPopup all walk
    // these bindings, so a list not wired here is neither saved nor shown, and has no delete menu.
    WireList(LBDirFilterCont, EditorList::DirInclude);
    WireList(LBDirFilterInCont, EditorList::DirExclude);
    WireList(LBFileFilterCont, EditorList::FileInclude);
    WireList(LBFileFilterInCont, EditorList::FileExclude);
    WireList(LBFilterSize, EditorList::Size);

    const std::pair<QToolButton*, EditorList> adds[] = {
        {FlatSpeedButton1, EditorList::DirInclude},  {FlatSpeedButton2, EditorList::DirExclude},
        {FlatSpeedButton3, EditorList::FileInclude}, {FlatSpeedButton4, EditorList::FileExclude},
        {FlatSpeedButton5, EditorList::Size},
    };
    // Act writes the widgets to the record before AddListEntry runs, so the text currently typed
    // in the entry fields is already in the record.
    for (const auto& [button, which] : adds)
        connect(button, &QToolButton::clicked, this,
                [this, which] { Act([this, which] { model_.AddListEntry(which); }); });
}

void TFInhFilterDlg::WireList(QListWidget* list, EditorList which) {
    lists_.push_back({list, which});
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Maps the click position, which is relative to the viewport, to screen coordinates for the
    // menu.
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& pos) {
        OpenPopup(list, list->viewport()->mapToGlobal(pos));
    });
}

void TFInhFilterDlg::ApplyLayout() {
    // Only visibility changes; ToRecord and FromRecord still write and read the hidden fields.
    const EditorLayout& layout = model_.Layout();
    Label6->setVisible(layout.descriptionVisible);
    EDescript->setVisible(layout.descriptionVisible);
    Label7->setVisible(layout.sourceVisible);
    ESourceDir->setVisible(layout.sourceVisible);
    FlatSpeedButton7->setVisible(layout.sourceVisible);
    Label8->setVisible(layout.destVisible);
    EDestDir->setVisible(layout.destVisible);
    FlatSpeedButton6->setVisible(layout.destVisible);
    FlatTCMain->setTabVisible(static_cast<int>(EditorTab::Schedule), layout.scheduleVisible);
}

void TFInhFilterDlg::ApplyTexts() {
    // Hands the labels' current texts to the model before ApplySystemTexts runs; these may have
    // just been set by the texts step.
    EditorCaptions& captions = model_.Captions();
    captions.Label6 = S(Label6->text());
    captions.Label7 = S(Label7->text());
    captions.Label8 = S(Label8->text());
    if (systemTexts_)
        captions.ApplySystemTexts(*systemTexts_);
    // Refills the comparison choices and keeps the chosen index where it still exists.
    ShowChoices(CBFilterCont, captions.filterComparisons);
    // Only tabs that have a caption are renamed; extra tabs keep their text, and extra captions
    // are ignored.
    for (int i = 0; i < FlatTCMain->count(); ++i)
        if (static_cast<std::size_t>(i) < captions.tabCaptions.size())
            FlatTCMain->setTabText(i, Q(captions.tabCaptions[static_cast<std::size_t>(i)]));
}

void TFInhFilterDlg::ToRecord() {
    SessionRecord& r = model_.Record();
    r.ChBactive = ChBactive->isChecked();
    r.EDescript = S(EDescript->text());
    r.ESourceDir = S(ESourceDir->text());
    r.EDestDir = S(EDestDir->text());
    r.EDirFilterCont = S(EDirFilterCont->text());
    r.EDirFilterInCont = S(EDirFilterInCont->text());
    r.EFileFilterCont = S(EFileFilterCont->text());
    r.EFileFilterInCont = S(EFileFilterInCont->text());
    r.ChBDirFilterCharC = ChBDirFilterCharC->isChecked();
    r.ChBFileFilterCharC = ChBFileFilterCharC->isChecked();
    r.SEFilterSize = SEFilterSize->value();
    // A combo box with no current item gives -1, which is stored as 0.
    r.CBFilterCont = std::max(CBFilterCont->currentIndex(), 0);
    r.CBFilterSize = std::max(CBFilterSize->currentIndex(), 0);
    // Each bound list replaces its model list wholesale.
    for (const ListBinding& binding : lists_)
        model_.List(binding.which) = ItemsOf(binding.list);
}

void TFInhFilterDlg::FromRecord() {
    const SessionRecord& r = model_.Record();
    Lsessionnumber->setText(Q(r.number));
    ChBactive->setChecked(r.ChBactive);
    EDescript->setText(Q(r.EDescript));
    ESourceDir->setText(Q(r.ESourceDir));
    EDestDir->setText(Q(r.EDestDir));
    EDirFilterCont->setText(Q(r.EDirFilterCont));
    EDirFilterInCont->setText(Q(r.EDirFilterInCont));
    EFileFilterCont->setText(Q(r.EFileFilterCont));
    EFileFilterInCont->setText(Q(r.EFileFilterInCont));
    ChBDirFilterCharC->setChecked(r.ChBDirFilterCharC);
    ChBFileFilterCharC->setChecked(r.ChBFileFilterCharC);
    SEFilterSize->setValue(r.SEFilterSize);
    // Clamped so that a stored index beyond the choices selects the last one.
    CBFilterCont->setCurrentIndex(std::clamp(r.CBFilterCont, 0, CBFilterCont->count() - 1));
    CBFilterSize->setCurrentIndex(std::clamp(r.CBFilterSize, 0, CBFilterSize->count() - 1));
    for (const ListBinding& binding : lists_)
        ShowItems(binding.list, model_.List(binding.which));
}

bool TFInhFilterDlg::Open(const std::string& sessionRef) {
    model_.SetSessionRef(sessionRef);
    bool loaded = true;
    // On a load error the record is still shown as the model left it, and the error appears over
    // the parent because the dialog is not yet visible. The tab and the focus are left as they
    // were.
    try {
        model_.LoadForMode(true);
    } catch (const Error& e) {
        loaded = false;
        FromRecord();
        MessageBox::ShowError(ErrorParent(), Q(e.what()));
    }
    if (loaded) {
        FromRecord();
        ShowTab(model_.ActiveTab());
        FocusOn(model_.FocusControl());
    }
    return loaded;
}

bool TFInhFilterDlg::Execute(const std::string& sessionRef) {
    if (!Open(sessionRef))
        return false;
    // Only a successful load shows the dialog; the result is true only when the dialog is
    // accepted, which happens in OnOk after Confirm succeeds.
    return exec() == QDialog::Accepted;
}

void TFInhFilterDlg::ShowTab(EditorTab tab) {
    const int index = static_cast<int>(tab);
    if (FlatTCMain->currentIndex() != index) {
        FlatTCMain->setCurrentIndex(index);  // comes back here through currentChanged
        return;
    }
    // Only the current panel is enabled, so the hidden panels take no focus and no mnemonics.
    for (int i = 0; i < PanelHost->count(); ++i)
        PanelHost->widget(i)->setEnabled(i == index);
    PanelHost->setCurrentIndex(index);
    // The model remembers the tab, so that Open and OnOk can return to it.
    model_.SetActiveTab(tab);
}

EditorTab TFInhFilterDlg::CurrentTab() const {
    // The -1 of a tab bar with no current tab maps to the first tab.
    return static_cast<EditorTab>(std::max(FlatTCMain->currentIndex(), 0));
}

void TFInhFilterDlg::FocusOn(const std::string& control) {
    if (control.empty())
        return;
    // The model names controls by object name, searched among all descendants; a name that matches
    // no widget is ignored.
    if (QWidget* widget = findChild<QWidget*>(Q(control)))
        widget->setFocus(Qt::OtherFocusReason);
}

// Returns false and shows the error when the action throws. In both cases the widgets are
// refreshed from the record, so whatever the model changed before throwing is shown.
bool TFInhFilterDlg::Act(const std::function<void()>& action) {
    ToRecord();
    try {
        action();
    } catch (const Error& e) {
        FromRecord();
        MessageBox::ShowError(ErrorParent(), Q(e.what()));
        return false;
    }
    FromRecord();
    return true;
}

QWidget* TFInhFilterDlg::ErrorParent() {
    // While the dialog is hidden, as in Open before exec, errors are shown over the parent.
    return isVisible() ? this : parentWidget();
}

void TFInhFilterDlg::ChooseFolder(QLineEdit* edit, const std::string& start) {
    // Without a picker the folder buttons do nothing.
    if (!folderPicker_)
        return;
    // A cancelled choice leaves the field unchanged.
    if (const std::optional<QString> chosen = folderPicker_->Choose(Q(start)))
        edit->setText(*chosen);
}

void TFInhFilterDlg::OpenPopup(QWidget* target, const QPoint& globalPos) {
    // Remembered for OnPopup, which runs later from the menu's actions.
    popupTarget_ = target;
    PopupMenu1->popup(globalPos);
}

void TFInhFilterDlg::OnPopup(bool all) {
    QWidget* target = popupTarget_;
    // A null target means no list has opened the menu.
    if (!target)
        return;
    for (const ListBinding& binding : lists_) {
        if (binding.list != target)
            continue;
        if (all) {
            Act([&] { model_.DeleteAllListEntries(binding.which); });
            return;
        }
        const QListWidgetItem* item = binding.list->currentItem();
        if (!item || !item->isSelected())
            return;  // nothing selected: nothing to delete
        // The row is read before Act, because Act's FromRecord rebuilds the list and destroys this
        // item.
        const int index = binding.list->row(item);
        Act([&] { model_.DeleteListEntry(binding.which, index); });
        return;
    }
    // Targets that are not bound lists go to PopupAction, which in this class does nothing.
    PopupAction(target, all);
}

bool TFInhFilterDlg::PopupAction(QWidget*, bool) {
    return false;
}

void TFInhFilterDlg::OnOk() {
    // Confirm sees the record as it currently stands in the widgets.
    ToRecord();
    try {
        model_.Confirm();
    } catch (const Error& e) {
        // The dialog stays open on the tab and field concerned.
        FromRecord();
        ShowTab(model_.ActiveTab());
        FocusOn(model_.FocusControl());
        MessageBox::ShowError(this, Q(e.what()));
        return;
    }
    FromRecord();
    // ApplyFilters runs only after a successful Confirm, and before the dialog is accepted.
    ApplyFilters();
    accept();
}

}  // namespace pellmar::ui
