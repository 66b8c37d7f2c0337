/*
 * Builds and runs the restore window: a source folder and session picker in the tool panel, a
 * calendar of backup points, the loaded point's folder tree and files, a search result list and an
 * event list. Folder and point listings run through Background; each takes a serial number, and a
 * reply whose number is no longer current is dropped, so the latest choice wins. Loading a point,
 * restoring and searching go through StartJob on the RestoreWorker, one at a time, with the
 * progress window following them. Found rows arrive in batches and enter the grid in timer-driven
 * slices of 1000, and work that must wait for the last row is queued in afterFound_.
 */
#include "ui/restore/restore_frm.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QSplitter>
#include <QTextCharFormat>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "common/datetime.h"
#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "i18n/system_texts.h"
#include "restore/chain_archives.h"
#include "restore/restore_filter_dialog.h"
#include "restore/restore_ops.h"
#include "restore/restore_target.h"
#include "scan/work_filters.h"
#include "ui/program/engine_module.h"
#include "ui/restore/restore_filter_dlg.h"
#include "ui/restore/restore_proc.h"
#include "ui/restore/restore_tree_model.h"
#include "ui/restore/restore_worker.h"
#include "ui/runs/background.h"
#include "ui/widgets/folder_picker.h"
#include "ui/widgets/grid_frame.h"
#include "ui/widgets/icon_tip.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/skin_button.h"
#include "ui/widgets/widget_helpers.h"

namespace pellmar::ui {

// The window's three lists: their columns, the system-text section of
// their titles and the built-in titles used while the language has none.
struct ListSpec {
    // Number of grid columns, the fixed column 0 included.
    int columns;
    std::string_view section;
    // One string of titles, passed as a one-line list to TitlesFromList when the language's
    // section has no lines.
    const char* builtInTitles;
};

namespace {

// Counted by the '|' separators, each string has as many fields as its list has columns, the first
// being empty for column 0: 4 for points, 3 for files, 8 for search results.
constexpr ListSpec kPointsList{4, system_sections::kDateGridTitles, "|Folyamat|Időpont|Állomány"};
constexpr ListSpec kFilesList{3, system_sections::kFileGridTitles, "|Állomány|Könyvtár"};
constexpr ListSpec kFoundList{8, system_sections::kFilterGridTitles,
                              "|Év|Hónap|Nap|Időpont|Folyamat|Állomány|Könyvtár"};

// The search button's picture: a magnifier in the tool panel's colours.
QIcon SearchIcon() {
    // Drawn at 64×64; QIcon scales it down to the 40×40 icon size set on SB2.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(233, 233, 233), 6));
    p.drawEllipse(QRectF(8, 8, 32, 32));
    p.setPen(QPen(QColor(208, 122, 36), 9, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(37, 37), QPointF(55, 55));
    return QIcon(pixmap);
}

// The backup window's shortcut of an action, as the guidance line names it;
// `fallback` while that window is not there.
std::string BackupShortcut(const char* action, const char* fallback) {
    // The backup window is found by its object name among the top-level widgets, so this window
    // needs no pointer to it; the first TFBackup holding the action with a non-empty shortcut
    // gives the text.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != QLatin1String("TFBackup"))
            continue;
        if (const auto* found = window->findChild<QAction*>(QLatin1String(action));
            found && !found->shortcut().isEmpty())
            return found->shortcut().toString(QKeySequence::NativeText).toStdString();
    }
    return fallback;
}

// Keeps the last two digits with a leading zero: 7 gives "07", 2024 gives "24".
std::string TwoDigits(unsigned value) {
    const unsigned v = value % 100u;
    return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

}  // namespace

TFRestore::TFRestore(TDM& dm, TFAlt_DrvSel* folderPicker, TFFilterDlgRES1* filterDialog,
                     TFRestoreProc* progress, QWidget* parent)
    : TFInhFrms(parent),
      dm_(dm),
      folderPicker_(folderPicker),
      filterDialog_(filterDialog),
      progress_(progress),
      browser_(dm.Paths().sessions,
               [&dm] {
                   // The browser starts on today's date as the engine's clock gives it, not as the
                   // system date.
                   const DateTimeParts now = DecodeDateTime(dm.ClockRef()->Now());
                   return CalendarDay{now.year, now.month, now.day};
               }()),
      treeModel_(new RestoreTreeModel(this)),
      worker_(new RestoreWorker(this)),
      lister_(new Background(this)) {
    // The window never reads a backup folder itself: its listings run on
    // their own threads and come back as calls on this thread.
    browser_.ListLater();
    setObjectName(QStringLiteral("TFRestore"));
    setWindowTitle(QStringLiteral("Restore"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/pellmar.svg")));
    // The order matters: BuildMenus wires popups onto the grids and the tree that BuildPanels
    // creates.
    BuildToolPanel();
    BuildPanels();
    BuildMenus();

    // The worker's reporter feeds the event list and the progress window; statusIsFile_, set by
    // each job before it starts, decides which progress field a status goes to.
    RunReporter& reporter = worker_->Reporter();
    connect(&reporter, &RunReporter::logLine, this,
            [this](const QString& text, bool) { AddEventLine(text); });
    connect(&reporter, &RunReporter::statusChanged, this, [this](const QString& text) {
        // A restore names the member it writes; a search the point it reads.
        if (!progress_)
            return;
        if (statusIsFile_)
            progress_->UpdateProgress(currentArchive_, text);
        else
            progress_->SetStatusText(text);
    });
    // A direct connection: AddFoundRows runs inside the emit, on the emitting thread, and moves
    // the batch's rows out before the emit returns.
    connect(worker_, &RestoreWorker::matchesFound, this, &TFRestore::AddFoundRows,
            Qt::DirectConnection);
    // The progress window's cancel asks the worker to stop the running job.
    if (progress_)
        connect(progress_, &TFRestoreProc::cancelRequested, worker_, &RestoreWorker::RequestStop);

    // Titles go on once all three lists exist; ShowBrowser then fills the boxes and the calendar
    // from the browser's starting state.
    ApplyGridTitles();
    ShowBrowser();
    resize(1000, 700);
}

TFRestore::~TFRestore() = default;

void TFRestore::BuildToolPanel() {
    SB1()->setIcon(QIcon(QStringLiteral(":/icons/restore.svg")));
    SB1()->setIconSize(QSize(40, 40));
    SB1()->setStatusTip(QStringLiteral("Visszaállítás"));
    SB1()->setToolTip(SB1()->statusTip());
    SB2 = Named(new TSkinButton(MenuPanel()), "SB2");
    SB2->setGeometry(72, 8, 56, 56);
    SB2->setIcon(SearchIcon());
    SB2->setIconSize(QSize(40, 40));
    SB2->setStatusTip(QStringLiteral("Keresés"));
    SB2->setToolTip(SB2->statusTip());
    // Ctrl+R restores the loaded point and Ctrl+F searches; the buttons only trigger these
    // actions, so keys and clicks take one path.
    Action1 = AddAction(QStringLiteral("Action1"), QKeySequence(Qt::CTRL | Qt::Key_R));
    Action2 = AddAction(QStringLiteral("Action2"), QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(Action1, &QAction::triggered, this, &TFRestore::RestoreLoadedPoint);
    connect(Action2, &QAction::triggered, this, &TFRestore::Search);
    SetIconTip(SB1(), Action1);
    SetIconTip(SB2, Action2);
    connect(SB1(), &QToolButton::clicked, Action1, &QAction::trigger);
    connect(SB2, &QToolButton::clicked, Action2, &QAction::trigger);

    // eventFilter finds this panel again by the name PSource and widens it whenever the tool panel
    // is resized.
    auto* fields = new QWidget(MenuPanel());
    fields->setObjectName(QStringLiteral("PSource"));
    fields->setGeometry(140, 6, 600, 60);
    auto* grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(4);
    Label1 = Named(new QLabel(QStringLiteral("Forrás könyvtár:"), fields), "Label1");
    ESourceDir = Named(new QLineEdit(fields), "ESourceDir");
    // Read-only: the folder is chosen through SBBrowseSessDir or a session, never typed.
    ESourceDir->setReadOnly(true);
    SBBrowseSessDir = Named(new QToolButton(fields), "SBBrowseSessDir");
    SBBrowseSessDir->setText(QStringLiteral("..."));
    SBBrowseSessDir->setStatusTip(QStringLiteral("Mentési könyvtár kiválasztása"));
    SBBrowseSessDir->setToolTip(SBBrowseSessDir->statusTip());
    Label2 = Named(new QLabel(QStringLiteral("Folyamatok:"), fields), "Label2");
    CBSessions = Named(new QComboBox(fields), "CBSessions");
    CBSessions->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CBSessions->setMinimumContentsLength(30);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(ESourceDir, 0, 1);
    grid->addWidget(SBBrowseSessDir, 0, 2);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(CBSessions, 1, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    // The fields take the width the tool panel has beside the buttons.
    MenuPanel()->installEventFilter(this);

    connect(SBBrowseSessDir, &QToolButton::clicked, this, &TFRestore::SBBrowseSessDirClick);
    // Each change updates the browser, redraws the boxes and the calendar from it and lists the
    // points anew; ShowBrowser blocks the boxes' signals while it sets them, so this does not
    // loop.
    connect(CBSessions, &QComboBox::currentIndexChanged, this, [this](int index) {
        browser_.SelectSession(index);
        ShowBrowser();
        ListPoints();
    });
}

void TFRestore::BuildPanels() {
    auto* layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(4, 4, 4, 0);
    LGuidance = Named(new QLabel(ClientArea()), "LGuidance");
    LGuidance->setWordWrap(true);
    LGuidance->setTextFormat(Qt::PlainText);
    LGuidance->setContentsMargins(4, 4, 4, 4);
    LGuidance->hide();
    layout->addWidget(LGuidance);
    Splitter1 = Named(new QSplitter(Qt::Vertical, ClientArea()), "Splitter1");
    layout->addWidget(Splitter1);
    Splitter2 = Named(new QSplitter(Qt::Horizontal, Splitter1), "Splitter2");

    // Left: the structure of the loaded point.
    Splitter3 = Named(new QSplitter(Qt::Vertical, Splitter2), "Splitter3");
    TVDirsM = Named(new QTreeView(Splitter3), "TVDirsM");
    TVDirsM->setModel(treeModel_);
    TVDirsM->setHeaderHidden(true);
    TVDirsM->setUniformRowHeights(true);
    TVDirsM->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TVDirsM->setContextMenuPolicy(Qt::CustomContextMenu);
    // Each folder selected in the tree fills the files grid with that folder's files.
    connect(TVDirsM->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { ShowFilesOf(treeModel_->NodeOf(current)); });
    FRMGridSessFilesM = AddList(Splitter3, "FRMGridSessFilesM", kFilesList);

    // Right: the calendar and the points of a day.
    GroupBox1 = Named(new QGroupBox(QStringLiteral(" Időpont "), Splitter2), "GroupBox1");
    auto* right = new QGridLayout(GroupBox1);
    Label3 = Named(new QLabel(QStringLiteral("Év:"), GroupBox1), "Label3");
    CBYear = Named(new QComboBox(GroupBox1), "CBYear");
    Label4 = Named(new QLabel(QStringLiteral("Hónap:"), GroupBox1), "Label4");
    CBMonth = Named(new QComboBox(GroupBox1), "CBMonth");
    // The user's own long month names, as the calendar shows them.
    const QLocale locale = QLocale::system();
    // Index 0 is January: CBMonth's index and browser_.SelectedMonth() are used as the same
    // number.
    for (int m = 1; m <= 12; ++m)
        CBMonth->addItem(locale.standaloneMonthName(m, QLocale::LongFormat).trimmed());
    Calendar1 = Named(new QCalendarWidget(GroupBox1), "Calendar1");
    Calendar1->setLocale(locale);
    Calendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    Calendar1->setGridVisible(true);
    Label5 = Named(new QLabel(QStringLiteral("Időpontok:"), GroupBox1), "Label5");
    FRMGridSessDateM = AddList(GroupBox1, "FRMGridSessDateM", kPointsList);
    right->addWidget(Label3, 0, 0);
    right->addWidget(CBYear, 0, 1);
    right->addWidget(Label4, 1, 0);
    right->addWidget(CBMonth, 1, 1);
    right->addWidget(Calendar1, 2, 0, 1, 2);
    right->addWidget(Label5, 3, 0, 1, 2);
    right->addWidget(FRMGridSessDateM, 4, 0, 1, 2);
    right->setRowStretch(4, 1);
    right->setColumnStretch(1, 1);
    Splitter2->setStretchFactor(0, 3);
    Splitter2->setStretchFactor(1, 2);

    // Bottom: the search results and the event list.
    auto* bottom = Named(new QWidget(Splitter1), "PBottom");
    auto* lower = new QVBoxLayout(bottom);
    lower->setContentsMargins(0, 0, 0, 0);
    lower->setSpacing(2);
    Label6 = Named(new QLabel(QStringLiteral("Szűrés eredménye:"), bottom), "Label6");
    FRMGridSessFilterM = AddList(bottom, "FRMGridSessFilterM", kFoundList);
    Label7 = Named(new QLabel(QStringLiteral("Esemény:"), bottom), "Label7");
    LBLogsRestore = Named(new QListWidget(bottom), "LBLogsRestore");
    LBLogsRestore->setUniformItemSizes(true);
    LBLogsRestore->viewport()->setMouseTracking(true);
    LBLogsRestore->viewport()->installEventFilter(this);
    lower->addWidget(Label6);
    lower->addWidget(FRMGridSessFilterM, 3);
    lower->addWidget(Label7);
    lower->addWidget(LBLogsRestore, 2);
    Splitter1->setStretchFactor(0, 3);
    Splitter1->setStretchFactor(1, 2);

    connect(CBYear, &QComboBox::currentIndexChanged, this, [this](int index) {
        browser_.SelectYear(index);
        ShowBrowser();
        ListPoints();
    });
    connect(CBMonth, &QComboBox::currentIndexChanged, this, [this](int index) {
        browser_.SelectMonth(index);
        ShowBrowser();
        ListPoints();
    });
    // The month box follows the chosen day with its signals blocked, so it does not call
    // SelectMonth and list the points a second time.
    connect(Calendar1, &QCalendarWidget::selectionChanged, this, [this] {
        const QDate d = Calendar1->selectedDate();
        browser_.SetCalendar({d.year(), d.month(), d.day()});
        const QSignalBlocker block(CBMonth);
        CBMonth->setCurrentIndex(browser_.SelectedMonth());
        ShowPoints();
        ListPoints();
    });
    // Row 0 is the title row; only a data row loads a point.
    connect(FRMGridSessDateM, &TFRMGridSess::rowDoubleClicked, this, [this](int row) {
        if (row >= 1)
            LoadPointStructure();
    });
    // A double click on a file restores it, as the popup's "Restore file" does.
    for (TFRMGridSess* grid : {FRMGridSessFilesM, FRMGridSessFilterM})
        connect(grid, &TFRMGridSess::rowDoubleClicked, this, [this, grid](int row) {
            if (row < 1)
                return;
            // The clicked row is made current first, because both restore functions read
            // CurrentRow.
            grid->SetCurrentRow(row);
            if (grid == FRMGridSessFilterM)
                RestoreFoundFile();
            else
                RestoreSelectedFile();
        });
}

void TFRestore::BuildMenus() {
    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    Fjlszerkezetmegtekintse1 = PopupMenu1->addAction(QStringLiteral("Fájlszerkezet megtekintése"));
    Fjlszerkezetmegtekintse1->setObjectName(QStringLiteral("Fjlszerkezetmegtekintse1"));
    Teljesvisszallts1 = PopupMenu1->addAction(QStringLiteral("Teljes visszaállítás"));
    Teljesvisszallts1->setObjectName(QStringLiteral("Teljesvisszallts1"));
    connect(Fjlszerkezetmegtekintse1, &QAction::triggered, this, [this] { LoadPointStructure(); });
    connect(Teljesvisszallts1, &QAction::triggered, this, &TFRestore::FullRestoreOfSelectedPoint);

    PopupMenu2 = Named(new QMenu(this), "PopupMenu2");
    Mindentkibont1 = PopupMenu2->addAction(QStringLiteral("Mindent kibont"));
    Mindentkibont1->setObjectName(QStringLiteral("Mindentkibont1"));
    Mindentvisszazr1 = PopupMenu2->addAction(QStringLiteral("Mindent visszazár"));
    Mindentvisszazr1->setObjectName(QStringLiteral("Mindentvisszazr1"));
    connect(Mindentkibont1, &QAction::triggered, TVDirsM, &QTreeView::expandAll);
    connect(Mindentvisszazr1, &QAction::triggered, TVDirsM, &QTreeView::collapseAll);

    PopupMenu3 = Named(new QMenu(this), "PopupMenu3");
    MenuItem2 = PopupMenu3->addAction(QStringLiteral("Állomány visszaállítása"));
    MenuItem2->setObjectName(QStringLiteral("MenuItem2"));
    connect(MenuItem2, &QAction::triggered, this, &TFRestore::OnMenuItem2);

    // The points grid gets PopupMenu1; the files and the search results share PopupMenu3, whose
    // one item asks popupGrid_ which grid opened it.
    for (auto [grid, menu] :
         {std::pair{FRMGridSessDateM, PopupMenu1}, std::pair{FRMGridSessFilesM, PopupMenu3},
          std::pair{FRMGridSessFilterM, PopupMenu3}}) {
        grid->View()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid->View(), &QWidget::customContextMenuRequested, this,
                [this, grid, menu](const QPoint& pos) { OnGridPopup(grid, menu, pos); });
    }
    connect(TVDirsM, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The folder under the pointer is the one the popup acts on.
        const QModelIndex at = TVDirsM->indexAt(pos);
        if (at.isValid())
            TVDirsM->setCurrentIndex(at);
        PopupMenu2->popup(TVDirsM->viewport()->mapToGlobal(pos));
    });
}

void TFRestore::OnGridPopup(TFRMGridSess* grid, QMenu* menu, const QPoint& pos) {
    // The row under the pointer is the one the popup acts on.
    const QModelIndex at = grid->View()->indexAt(pos);
    if (at.isValid())
        grid->SetCurrentRow(at.row() + 1);
    // Remembered for OnMenuItem2, which restores from whichever grid opened the popup.
    popupGrid_ = grid;
    menu->popup(grid->View()->viewport()->mapToGlobal(pos));
}

void TFRestore::OnMenuItem2() {
    if (popupGrid_ == FRMGridSessFilterM)
        RestoreFoundFile();
    else
        RestoreSelectedFile();
}

bool TFRestore::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MenuPanel() && event->type() == QEvent::Resize) {
        // Keeps PSource at x 140, beside the buttons, 148 pixels narrower than the panel but never
        // below 200: a 900-pixel panel gives 752.
        if (auto* fields = MenuPanel()->findChild<QWidget*>(QStringLiteral("PSource")))
            fields->setGeometry(140, 6, std::max(200, MenuPanel()->width() - 148), 60);
    } else if (watched == LBLogsRestore->viewport()) {
        // The hint is the line under the pointer, so a long line can be read whole.
        if (event->type() == QEvent::MouseMove) {
            const QListWidgetItem* item =
                LBLogsRestore->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // No item under the pointer clears the hint, so the last line's text does not linger.
            LBLogsRestore->setToolTip(item ? item->text() : QString());
        } else if (event->type() == QEvent::Leave) {
            LBLogsRestore->setToolTip(QString());
        }
    }
    // Every event goes on to the base's filter as well.
    return TFInhFrms::eventFilter(watched, event);
}

void TFRestore::ApplyTexts() {
    ApplyGridTitles();
    ApplyGuidanceText();
}

// Only a show the program asks for (not a spontaneous one from the window system) reads the
// session folder again.
void TFRestore::showEvent(QShowEvent* event) {
    TFInhFrms::showEvent(event);
    if (!event->spontaneous())
        OpenSessionFolder();
}

TFRMGridSess* TFRestore::AddList(QWidget* parent, const char* name, const ListSpec& spec) {
    // Column 0 is a narrow fixed column; the data start in column 1.
    auto* grid = Named(new TFRMGridSess(parent), name);
    grid->SetColumnCount(spec.columns);
    grid->SetFixedCols(1);
    grid->SetColorSource(SB1());
    // No search yet, no point on the day: no blank row that reads as a result.
    grid->SetHidesEmptyList(true);
    // lists_ keeps each grid with its spec, so TitleList can find its titles again when the
    // language changes.
    lists_.push_back({grid, &spec});
    return grid;
}

void TFRestore::TitleList(TFRMGridSess* grid) {
    for (const auto& [list, spec] : lists_) {
        if (list != grid)
            continue;
        // An empty section means the language has no titles for this list, so the built-in string
        // is used instead.
        std::vector<std::string> lines = dm_.SHSystem().GetSection(spec->section);
        grid->TitlesFromList(lines.empty() ? std::vector<std::string>{spec->builtInTitles} : lines);
        grid->FitColumns();
    }
}

void TFRestore::ClearList(TFRMGridSess* grid) {
    // The titles go back on after every clear.
    grid->ClearGrid();
    TitleList(grid);
}

void TFRestore::ApplyGridTitles() {
    for (const auto& list : lists_)
        TitleList(list.first);
}

int TFRestore::CurrentYear() const {
    return DecodeDateTime(dm_.ClockRef()->Now()).year;
}

bool TFRestore::Busy() const {
    return worker_->Busy();
}

void TFRestore::SBBrowseSessDirClick() {
    if (Busy() || !folderPicker_)
        return;
    // The picker starts from the browser's choice based on the shown session's destination, or on
    // the home folder when no session is shown.
    const std::string start = browser_.PickerStart(shownSession_ ? shownSession_->destination
                                                                 : QDir::homePath().toStdString());
    const std::optional<QString> chosen = folderPicker_->Choose(Q(start));
    if (!chosen)
        return;
    // A folder picked by hand is listed with no session, which sets chosenByHand_ once the listing
    // arrives.
    ListBackupFolder(chosen->toStdString(), std::nullopt);
}

void TFRestore::OpenSessionFolder() {
    // After a hand-picked folder the window no longer follows the session selected in the engine.
    if (chosenByHand_ || Busy())
        return;
    const std::optional<RestoreStartSession> session =
        RestoreStartSessionOf(dm_.Sessions().Grid(), dm_.Sessions().CurrentRow());
    // With no session selected the folder already shown stays; only a window without a folder gets
    // the no-session guidance.
    if (!session) {
        shownSession_.reset();
        if (browser_.BackupFolder().empty()) {
            ESourceDir->clear();
            ShowGuidance(RestoreGuidance::NoSession);
        }
        return;
    }
    // A guidance line still shown means the last listing found no point, so the whole folder is
    // read again rather than only its points.
    if (shownSession_ && shownSession_->number == session->number &&
        shownSession_->destination == session->destination && guidance_ == RestoreGuidance::None) {
        // The same session again: only what runs added since is listed.
        ListPoints();
        return;
    }
    ListBackupFolder(session->destination, session);
}

void TFRestore::ListBackupFolder(const std::string& folder,
                                 std::optional<RestoreStartSession> session) {
    // The check and the lists are read off this thread; the window keeps
    // its state until they arrive, and a later choice wins.
    const int listing = folderListing_ = ++listingSerial_;
    // The work captures only copies (the folder, the shown folder, the year, the sessions folder,
    // the preferred session number), since it runs off this thread.
    lister_->Run<BackupFolderListing>(
        [folder, shown = browser_.BackupFolder(), year = CurrentYear(),
         sessions = browser_.SessionsFolder(),
         preferred = session ? session->number : std::string()] {
            return RestoreBrowser::ListBackupFolder(folder, shown, year, sessions, preferred);
        },
        [this, listing, session](BackupFolderListing& read) {
            // A newer ListBackupFolder has replaced folderListing_, so this reply belongs to an
            // earlier choice and is dropped.
            if (listing != folderListing_)
                return;
            folderListing_ = 0;
            chosenByHand_ = !session;
            shownSession_ = session;
            // read.newest is tested before the listing is moved away; the guidance then comes
            // after ShowBackupFolder, which resets it to None.
            const bool none = !read.newest;
            ShowBackupFolder(std::move(read));
            if (none)
                ShowGuidance(RestoreGuidance::NoPoint, session ? session->label : std::string(),
                             browser_.BackupFolder());
            ListingEnded();
        },
        [this, listing, session, folder](const std::string& error) {
            if (listing != folderListing_)
                return;
            folderListing_ = 0;
            // A hand-picked folder that cannot be read shows an error and leaves the window as it
            // was; a session's folder gets an empty listing, its path and the guidance instead.
            if (!session) {
                MessageBox::ShowError(this, Q(error));
            } else {
                // A session that has not run yet: nothing to show but what to do.
                shownSession_ = session;
                ShowBackupFolder({});
                ESourceDir->setText(Q(folder));
                ShowGuidance(RestoreGuidance::NoPoint, session->label, folder);
            }
            ListingEnded();
        });
}

void TFRestore::ShowGuidance(RestoreGuidance guidance, std::string session, std::string folder) {
    guidance_ = guidance;
    guidanceSession_ = std::move(session);
    guidanceFolder_ = std::move(folder);
    ApplyGuidanceText();
}

void TFRestore::ApplyGuidanceText() {
    // Built again on each text change, so the shortcuts named follow the backup window's; the
    // fallbacks are used while it has none.
    const std::string line = RestoreGuidanceLine(guidance_, guidanceSession_, guidanceFolder_,
                                                 BackupShortcut("Act_NewSess", "Ctrl+N"),
                                                 BackupShortcut("Act_RunSess", "Ctrl+E"));
    LGuidance->setText(Q(line));
    // An empty line hides the label, so no blank strip stays above the splitter.
    LGuidance->setVisible(!line.empty());
}

void TFRestore::ShowBackupFolder(BackupFolderListing listing) {
    // A new folder drops the loaded point, its tree, its files and the search results, which
    // belonged to the folder before.
    browser_.ShowBackupFolder(std::move(listing));
    ShowGuidance(RestoreGuidance::None);
    ESourceDir->setText(Q(browser_.BackupFolder()));
    point_.reset();
    treeModel_->SetPoint(nullptr, QString());
    TVDirsM->setToolTip(QString());
    ClearFilesGrid();
    ClearFoundGrid();
    ShowBrowser();
    ListPoints();
}

void TFRestore::ListPoints() {
    const std::optional<PointsQuery> wanted = browser_.PointsWanted();
    if (!wanted)
        return;
    // Listed anew at every change, so points that runs added since show up;
    // meanwhile the last listing's points are shown.
    const int listing = pointsListing_ = ++listingSerial_;
    lister_->Run<std::vector<BackupPoint>>(
        [query = *wanted] { return PointsOfSessionYear(query.folder, query.year, query.session); },
        [this, listing, query = *wanted](std::vector<BackupPoint>& points) {
            if (listing != pointsListing_)
                return;
            pointsListing_ = 0;
            // The browser gets the query the listing was made for, not the selection as it stands
            // now.
            browser_.SetListedPoints(query, std::move(points));
            MarkPointDays();
            ShowPoints();
            // A point the browser asks to open is loaded only after its day's points are in the
            // grid, because loading reads the grid's current row.
            OpenPointToOpen();
            ListingEnded();
        },
        [this, listing](const std::string& error) {
            if (listing != pointsListing_)
                return;
            pointsListing_ = 0;
            // A failed points listing only adds an event line; the points shown before stay.
            AddEventLine(Q(error));
            ListingEnded();
        });
}

void TFRestore::BackupsChanged(const std::string& destination) {
    // Trailing slashes are stripped from both sides, so "/b/x/" and "/b/x" match; an empty
    // destination never matches.
    const auto folder = [](const std::string& path) { return StripTrailing(path, "/"); };
    if (!destination.empty() && folder(destination) == folder(browser_.BackupFolder()))
        ListPoints();
}

bool TFRestore::Listing() const {
    // openingPoint_ counts as listing too, so listed() waits for the point that a listing chose to
    // open.
    return folderListing_ != 0 || pointsListing_ != 0 || openingPoint_;
}

void TFRestore::OpenPointToOpen() {
    const std::optional<std::size_t> index = browser_.TakePointToOpen();
    // A point already opening is not opened a second time.
    if (!index || openingPoint_)
        return;
    FRMGridSessDateM->SetCurrentRow(static_cast<int>(*index) + 1);
    // LoadPointStructure returns false when the row has no point or a job is running; then nothing
    // is left pending.
    openingPoint_ = LoadPointStructure();
}

void TFRestore::ListingEnded() {
    // listed() is emitted only when no folder listing, points listing or point opening remains.
    if (!Listing())
        emit listed();
}

void TFRestore::ShowBrowser() {
    // A box is cleared and refilled only when its entries differ; its signals stay blocked, so
    // setting the selection here does not call back into the browser.
    auto fill = [](QComboBox* box, const std::vector<std::string>& entries, int selected) {
        const QSignalBlocker block(box);
        QStringList items;
        for (const auto& e : entries)
            items << Q(e);
        QStringList shown;
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
        if (shown != items) {
            box->clear();
            box->addItems(items);
        }
        box->setCurrentIndex(selected);
    };
    fill(CBSessions, browser_.Sessions(), browser_.SelectedSession());
    fill(CBYear, browser_.Years(), browser_.SelectedYear());
    CBSessions->setToolTip(Q(browser_.SessionHint()));
    CBSessions->setStatusTip(Q(browser_.SessionHint()));
    {
        const QSignalBlocker block(CBMonth);
        CBMonth->setCurrentIndex(browser_.SelectedMonth());
    }
    {
        const CalendarDay day = browser_.Calendar();
        const QSignalBlocker block(Calendar1);
        const QDate date(day.year, day.month, day.day);
        // An invalid day (a zero month, for example) leaves the calendar where it was.
        if (date.isValid()) {
            Calendar1->setSelectedDate(date);
            Calendar1->setCurrentPage(date.year(), date.month());
        }
    }
    MarkPointDays();
    ShowPoints();
}

void TFRestore::MarkPointDays() {
    // The days that have points stand out, so a point is found without
    // trying every day of the month.
    Calendar1->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat marked;
    marked.setFontWeight(QFont::Bold);
    marked.setForeground(QColor(208, 122, 36));
    for (const CalendarDay& day : browser_.PointDays())
        Calendar1->setDateTextFormat(QDate(day.year, day.month, day.day), marked);
}

void TFRestore::ShowPoints() {
    ClearList(FRMGridSessDateM);
    // shownPoints_ keeps the points of the rows, so grid row r maps to shownPoints_[r-1], which
    // LoadPointStructure relies on.
    shownPoints_ = browser_.Points();
    if (shownPoints_.empty())
        return;
    GridModel grid = FRMGridSessDateM->Grid();
    // One row more than the points, for the title row: 3 points give 4 rows.
    grid.SetRowCount(static_cast<int>(shownPoints_.size()) + 1);
    for (std::size_t i = 0; i < shownPoints_.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        grid.SetCell(row, 1, shownPoints_[i].session);
        grid.SetCell(row, 2, shownPoints_[i].timeText);
        grid.SetCell(row, 3, shownPoints_[i].archiveName);
    }
    FRMGridSessDateM->SetGrid(std::move(grid));
    FRMGridSessDateM->FitColumns();
}

void TFRestore::ClearFilesGrid() {
    ClearList(FRMGridSessFilesM);
    // Clearing the files also empties the event list, so a new folder chosen in the tree starts it
    // afresh.
    LBLogsRestore->clear();
}

void TFRestore::ClearFoundGrid() {
    ClearList(FRMGridSessFilterM);
    found_.clear();
    // shownFound_ and afterFound_ are reset with found_, so WhenFoundShown runs its callback at
    // once after a search that found nothing.
    shownFound_ = 0;
    afterFound_.clear();
}

void TFRestore::ShowFilesOf(int node) {
    ClearFilesGrid();
    // With no loaded point or a negative node, both lists stay empty.
    if (!point_ || node < 0)
        return;
    const auto& files = point_->FilesOf(node);
    if (files.empty())
        return;
    const std::string folder = point_->FolderText(node);
    GridModel grid = FRMGridSessFilesM->Grid();
    grid.SetRowCount(static_cast<int>(files.size()) + 1);
    int row = 1;
    // files holds indexes into point_->Files(); every row gets the same folder text.
    for (std::size_t i : files) {
        grid.SetCell(row, 1, point_->Files()[i].name);
        grid.SetCell(row, 2, folder);
        ++row;
    }
    FRMGridSessFilesM->SetGrid(std::move(grid));
    // The first file is selected, so the popup's restore works without a click.
    FRMGridSessFilesM->SetCurrentRow(1);
    FRMGridSessFilesM->FitColumns();
}

void TFRestore::AddEventLine(const QString& text) {
    LBLogsRestore->addItem(text);
    LBLogsRestore->scrollToBottom();
}

bool TFRestore::StartJob(const QString& archive, std::function<void(ProgressObserver&)> job,
                         std::function<void(const JobResult&)> done) {
    // Only one job at a time: while one runs, nothing starts and false is returned.
    if (Busy())
        return false;
    currentArchive_ = archive;
    if (progress_) {
        progress_->Begin();
        progress_->UpdateProgress(archive, QString());
    }
    // At the end the progress window closes, the caller's done runs, and jobFinished waits until
    // every found row is in the grid.
    return worker_->Start(std::move(job), [this, done = std::move(done)](const JobResult& end) {
        if (progress_)
            progress_->Finish();
        done(end);
        WhenFoundShown([this] { emit jobFinished(); });
    });
}

void TFRestore::WhenFoundShown(std::function<void()> then) {
    // Runs at once when every found row is in the grid, else waits until ShowMoreFound places the
    // last slice.
    if (shownFound_ == found_.size())
        then();
    else
        afterFound_.push_back(std::move(then));
}

bool TFRestore::LoadPointStructure(std::function<void()> then) {
    const int row = FRMGridSessDateM->CurrentRow();
    // Row 0 is the title, a blank first cell is an empty row, and a row past shownPoints_ has no
    // point.
    if (row < 1 || IsBlank(FRMGridSessDateM->Cell(row, 1).toStdString()) ||
        static_cast<std::size_t>(row) > shownPoints_.size())
        return false;
    const std::string archive = shownPoints_[static_cast<std::size_t>(row) - 1].archivePath;
    // A shared slot: the job fills it on the worker's side and the end callback reads it here.
    auto loaded = std::make_shared<std::shared_ptr<const LoadedPoint>>();
    statusIsFile_ = true;
    return StartJob(
        Q(archive),
        [archive, loaded](ProgressObserver&) {
            *loaded = std::make_shared<const LoadedPoint>(LoadedPoint::FromArchive(archive));
        },
        [this, loaded, then = std::move(then)](const JobResult& end) {
            // openingPoint_ is cleared whatever the outcome; listed() is checked again only when
            // OpenPointToOpen started this load.
            const bool opening = std::exchange(openingPoint_, false);
            // A stopped load installs nothing and runs no follow-up; only a load that produced a
            // point installs it and then runs then, such as the full restore of
            // FullRestoreOfSelectedPoint.
            if (!end.error.empty()) {
                // The tree keeps the point shown before.
                MessageBox::ShowError(this, Q(end.error));
            } else if (!end.Stopped() && *loaded) {
                OnPointLoaded(*loaded);
                if (then)
                    then();
            }
            if (opening)
                ListingEnded();
        });
}

void TFRestore::OnPointLoaded(std::shared_ptr<const LoadedPoint> point) {
    point_ = std::move(point);
    treeModel_->SetPoint(point_, ESourceDir->text());
    ClearFilesGrid();
    TVDirsM->setToolTip(Q(point_->InfoText()));
    // Only the root is expanded; the tree's popup opens or closes all the rest.
    const QModelIndex root = treeModel_->IndexOf(point_->Tree().Root());
    TVDirsM->expand(root);
}

void TFRestore::RestoreSelectedFile() {
    const int row = FRMGridSessFilesM->CurrentRow();
    // The grid's own cells: a name that is not UTF-8 keeps its bytes there,
    // while the text shown has lost them.
    const GridModel& grid = FRMGridSessFilesM->Grid();
    if (!point_ || row < 1 || IsBlank(grid.Cell(row, 1)) || !filterDialog_ || Busy())
        return;
    // The dialog is offered a target made from the point's session and date before it opens.
    OfferTarget(PointSession(point_->ArchivePath()), PointDate(point_->ArchivePath()));
    if (!filterDialog_->ExecuteFor(RestoreFilterDialog::Use::OneFile))
        return;
    // The relative path is the folder cell and the name cell joined with nothing between them.
    const std::string rel = grid.Cell(row, 2) + grid.Cell(row, 1);
    RestoreOneFile(point_->ArchivePath(), rel, point_);
}

void TFRestore::RestoreFoundFile() {
    const int row = FRMGridSessFilterM->CurrentRow();
    if (row < 1 || IsBlank(FRMGridSessFilterM->Cell(row, 1).toStdString()) ||
        static_cast<std::size_t>(row) > found_.size() || browser_.Years().empty() ||
        !filterDialog_ || Busy())
        return;
    {
        // The reference lives only in this block and is taken again after the modal dialog, whose
        // event loop may run code that changes found_.
        const FoundFile& found = found_[static_cast<std::size_t>(row) - 1];
        OfferTarget(found.session, {found.year, found.month, found.day});
    }
    if (!filterDialog_->ExecuteFor(RestoreFilterDialog::Use::OneFile))
        return;
    const FoundFile& found = found_[static_cast<std::size_t>(row) - 1];
    RestoreOneFile(FoundFileArchive(browser_.BackupFolder(), found), found.RelativePath(), nullptr);
}

void TFRestore::OfferTarget(const std::string& session, PointDateParts day) {
    filterDialog_->RestoreModel().OfferTarget(
        RestoreTargetBase(QDir::homePath().toStdString(), browser_.SessionLabel(session), day));
}

void TFRestore::RestoreOneFile(const std::string& archive, const std::string& rel,
                               std::shared_ptr<const LoadedPoint> point) {
    // The target is read after confirmation and copied into the job, so later edits in the dialog
    // do not reach it.
    const std::string target = filterDialog_->Values().target;
    auto result = std::make_shared<FileRestoreResult>();
    statusIsFile_ = true;
    StartJob(
        Q(archive),
        [archive, rel, point, target, result](ProgressObserver& observer) {
            ChainArchives chain(archive);
            // A file of the loaded point in its own version; a found file
            // in the newest copy up to its point.
            *result = point ? RestorePointFile(target, chain, *point, rel, &observer)
                            : RestoreFile(target, chain, rel, std::nullopt, &observer);
        },
        [this, result](const JobResult& end) {
            // A stopped restore says nothing; an engine error or a file that was not restored gets
            // a message box, a restored one an event line.
            if (end.Stopped())
                return;
            if (!end.error.empty())
                MessageBox::ShowError(this, Q(end.error));
            else if (result->restored)
                AddEventLine(Q(result->message));
            else
                MessageBox::ShowError(this, Q(result->message));
        });
}

void TFRestore::RestoreLoadedPoint() {
    if (browser_.BackupFolder().empty() || !point_ || Busy() || !filterDialog_)
        return;
    OfferTarget(PointSession(point_->ArchivePath()), PointDate(point_->ArchivePath()));
    if (!filterDialog_->ExecuteFor(RestoreFilterDialog::Use::LoadedPoint))
        return;
    // A copy of the values, so the job keeps them even if the dialog is used again meanwhile.
    const RestoreFilterValues values = filterDialog_->Values();
    // The filters are built and checked before any job starts, so a bad pattern shows an error and
    // starts nothing; the shared pointer keeps them alive for the job.
    auto filters = std::make_shared<TFFWorkFilters>();
    try {
        ApplyRestoreFilters(values, *filters);
        filters->ValidatePatterns();
    } catch (const Error& e) {
        MessageBox::ShowError(this, Q(e.what()));
        return;
    }
    LBLogsRestore->clear();
    auto outcome = std::make_shared<RestoreOutcome>();
    // point_ is copied, so the job keeps its point even if another one is loaded meanwhile.
    std::shared_ptr<const LoadedPoint> point = point_;
    statusIsFile_ = true;
    StartJob(
        Q(point->ArchivePath()),
        [point, filters, values, outcome](ProgressObserver& observer) {
            ChainArchives chain(point->ArchivePath());
            RestoreRequest request;
            request.target = values.target;
            request.filters = filters.get();
            request.observer = &observer;
            *outcome = values.structureOnly ? RestoreStructure(*point, chain, request)
                                            : RestoreAllArchives(*point, chain, request);
        },
        [this, outcome](const JobResult& end) {
            if (end.Stopped()) {
                AddEventLine(Q(Text(Msg::UiRestoreStopped)));
            } else if (!end.error.empty()) {
                MessageBox::ShowError(this, Q(end.error));  // the event list has its line
            } else {
                // The summary gives the restored, not found and failed counts, in that order.
                AddEventLine(Q(Message(Msg::UiRestoreSummary, {std::to_string(outcome->restored),
                                                               std::to_string(outcome->notFound),
                                                               std::to_string(outcome->failed)})));
            }
        });
}

void TFRestore::FullRestoreOfSelectedPoint() {
    // A row without a point loads nothing; the restore then works on the
    // point loaded before, if any.
    const int row = FRMGridSessDateM->CurrentRow();
    if (row < 1 || IsBlank(FRMGridSessDateM->Cell(row, 1).toStdString())) {
        RestoreLoadedPoint();
        return;
    }
    // The restore runs from the load's end callback, only after a successful load; a load that
    // cannot start restores nothing.
    LoadPointStructure([this] { RestoreLoadedPoint(); });
}

void TFRestore::Search() {
    if (browser_.BackupFolder().empty() || Busy())
        return;
    if (!filterDialog_ || !filterDialog_->ExecuteFor(RestoreFilterDialog::Use::Search))
        return;
    auto filters = std::make_shared<TFFWorkFilters>();
    ApplyRestoreFilters(filterDialog_->Values(), *filters);
    // The checks run in order: no pattern at all informs and stops, a set that may match too much
    // asks first, and only then are the patterns validated.
    if (HasNoPattern(*filters)) {
        MessageBox::ShowInformation(this, Q(Text(Msg::NoFilterGiven)));
        return;
    }
    if (PatternsNeedConfirmation(*filters) &&
        !MessageBox::AskYesNo(this, Q(Text(Msg::TooManyMatches))))
        return;
    try {
        filters->ValidatePatterns();
    } catch (const Error& e) {
        MessageBox::ShowError(this, Q(e.what()));
        return;
    }
    ClearFoundGrid();
    LBLogsRestore->clear();
    SearchScope scope;
    // Index 0 leaves the year unset in the scope, and likewise the session below; a later index
    // narrows the search to that entry.
    if (browser_.SelectedYear() > 0)
        scope.year = browser_.Years()[static_cast<std::size_t>(browser_.SelectedYear())];
    if (browser_.SelectedSession() > 0)
        scope.session = RestoreBrowser::SessionFolderName(
            browser_.Sessions()[static_cast<std::size_t>(browser_.SelectedSession())]);
    // The search writes its own statuses into the progress window, so the status before it is
    // saved and put back at the end.
    const QString savedStatus = progress_ ? progress_->StatusText() : QString();
    auto outcome = std::make_shared<SearchOutcome>();
    const std::string folder = browser_.BackupFolder();
    // The worker pointer goes into the job, so each match is handed to the worker's AddMatch from
    // inside the search.
    RestoreWorker* worker = worker_;
    // False sends the reporter's statuses to the status text rather than to the archive line.
    statusIsFile_ = false;
    StartJob(
        QString(),
        [folder, scope, filters, outcome, worker](ProgressObserver& observer) {
            *outcome = SearchBackups(folder, scope, *filters, observer,
                                     [worker](const FoundFile& f) { worker->AddMatch(f); });
        },
        [this, outcome, savedStatus](const JobResult& end) {
            if (progress_)
                progress_->SetStatusText(savedStatus);
            // The summary follows the last row into the grid.
            WhenFoundShown([this, outcome, end] {
                if (found_.empty())  // else fitted slice by slice
                    FRMGridSessFilterM->FitColumns();
                if (end.Stopped()) {
                    AddEventLine(Q(Text(Msg::UiSearchStopped)));
                } else if (!end.error.empty()) {
                    MessageBox::ShowError(this, Q(end.error));  // the event list has its line
                } else {
                    AddEventLine(
                        Q(Message(Msg::UiSearchSummary, {std::to_string(outcome->matches),
                                                         std::to_string(outcome->archives)})));
                }
            });
        });
}

void TFRestore::AddFoundRows(std::vector<FoundFile>* batch) {
    if (batch->empty())
        return;
    // The progress line shows the archive and path of each batch's last match.
    if (progress_)
        progress_->UpdateProgress(Q(batch->back().archivePath), Q(batch->back().RelativePath()));
    found_.insert(found_.end(), std::make_move_iterator(batch->begin()),
                  std::make_move_iterator(batch->end()));
    // One pending timer at a time: batches arriving before it fires only add to found_.
    if (!foundScheduled_) {
        foundScheduled_ = true;
        QTimer::singleShot(0, this, &TFRestore::ShowMoreFound);
    }
}

void TFRestore::ShowMoreFound() {
    // A search may find far more rows than one turn of the event loop should
    // take: they go into the grid a slice at a time.
    constexpr std::size_t kSlice = 1000;
    // Cleared before the slice, and armed again below when rows remain.
    foundScheduled_ = false;
    const bool first = shownFound_ == 0;
    // Up to 1000 rows past those shown: with 2500 found, the calls place rows 1–1000, 1001–2000,
    // then 2001–2500.
    const std::size_t end = std::min(found_.size(), shownFound_ + kSlice);
    std::vector<std::vector<std::string>> rows;
    rows.reserve(end - shownFound_);
    const int firstRow = static_cast<int>(shownFound_) + 1;
    for (; shownFound_ < end; ++shownFound_) {
        const FoundFile& f = found_[shownFound_];
        // Eight cells to match the columns; cell 0 is the fixed column and stays empty.
        std::vector<std::string>& cells = rows.emplace_back(8);
        // A found file without a year leaves the three date columns empty.
        if (f.year > 0) {
            cells[1] = std::to_string(f.year);
            cells[2] = TwoDigits(f.month);
            cells[3] = TwoDigits(f.day);
        }
        cells[4] = f.time;
        cells[5] = f.session;
        cells[6] = f.name;
        cells[7] = f.folder;
    }
    const int lastRow = static_cast<int>(end);
    FRMGridSessFilterM->SetRows(firstRow, std::move(rows));
    // Measuring every row after every slice would grow with the square of
    // the matches: the columns fit to the first slice, and each later slice
    // only widens them for its own rows.
    if (first && end > 0)
        FRMGridSessFilterM->FitColumns();
    else if (lastRow >= firstRow)
        FRMGridSessFilterM->WidenColumns(firstRow, lastRow);
    // While rows remain, another slice follows on the next turn of the event loop; only after the
    // last slice do the waiting callbacks run.
    if (shownFound_ < found_.size()) {
        foundScheduled_ = true;
        QTimer::singleShot(0, this, &TFRestore::ShowMoreFound);
        return;
    }
    // The queue is moved out before the calls, so a callback that queues another one adds it to a
    // fresh list rather than the one being walked.
    auto waiting = std::move(afterFound_);
    afterFound_.clear();
    for (auto& then : waiting)
        then();
}

}  // namespace pellmar::ui
