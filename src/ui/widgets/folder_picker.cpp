/*
 * Builds and runs the folder picker: a folder-only tree on one QFileSystemModel and the selected
 * folder's entries on a second. Choose picks the start folder and runs the dialog modally.
 * ShowFolder drives both views. ListEntries records shown_ and fills EFolder, and MakeNewFolder,
 * the hidden-items toggle and OK all read shown_ as the folder on show. A change of the tree's
 * current index, an activated entry and a newly made folder all lead back to ShowFolder or
 * ListEntries, so shown_ and EFolder change together until the user types. A test preset kept in a
 * function-local static answers the next Choose without showing the window.
 */
#include "ui/widgets/folder_picker.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <utility>

#include "common/errors.h"
#include "shell/new_folder.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/theme.h"

namespace pellmar::ui {

namespace {

// A one-shot answer for the next Choose; Cancel is a valid preset too.
struct Preset {
    // set arms the preset for one Choose; with cancel that Choose returns nullopt, otherwise it
    // returns folder.
    bool set = false;
    bool cancel = false;
    QString folder;
};
// A function-local static is created on first use and is shared by every TFAlt_DrvSel, so a test
// can arm it before any picker exists.
Preset& NextChoice() {
    static Preset next;
    return next;
}

// The home folder, or the root when HOME names nothing usable.
QString Home() {
    const QString home = QDir::cleanPath(QDir::homePath());
    // A home that is missing or names a file falls back to the root folder.
    return QFileInfo(home).isDir() ? home : QDir::rootPath();
}

// The given folder when it exists, else its nearest existing parent. A
// relative path says nothing about where it lives, so it opens at home.
QString StartFolder(const QString& given) {
    // Example: StartFolder("/data/gone/deeper") with only /data existing walks
    // "/data/gone/deeper", then "/data/gone", then "/data", which is returned.
    if (!QDir::isAbsolutePath(given))
        return Home();
    QString folder = QDir::cleanPath(given);
    for (;;) {
        if (QFileInfo(folder).isDir())
            return folder;
        // At the root, path() returns the root itself, so the walk stops there; reaching it
        // without finding a folder gives home.
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return Home();
        folder = parent;
    }
}

// A typed path as a shell would take it: "~" is the home folder and a
// relative path starts from the folder on show.
QString ResolveTyped(const QString& text, const QString& base) {
    if (text.isEmpty())
        return {};
    QString path = text;
    // Only "~" and "~/..." expand; "~name" stays a literal name and resolves under base. Example:
    // "~/x" becomes homePath() + "/x".
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // absoluteFilePath keeps an absolute path and joins a relative one to base. Example: base
    // "/srv" and "logs/../a" give "/srv/a" after cleanPath. With nothing shown yet, the path
    // resolves from home.
    return QDir::cleanPath(QDir(base.isEmpty() ? Home() : base).absoluteFilePath(path));
}

}  // namespace

TFAlt_DrvSel::TFAlt_DrvSel(QWidget* parent) : TFInh_SaveForm(parent) {
    setObjectName(QStringLiteral("TFAlt_DrvSel"));
    setWindowTitle(QStringLiteral("Könyvtár választás"));
    setModal(true);
    theme::ApplyWindowColours(*this);

    // Two models because each carries one filter: the tree lists folders only, while the entry
    // list also shows files (see ApplyHiddenFilter).
    folders_ = new QFileSystemModel(this);
    entries_ = new QFileSystemModel(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    splitter->setMinimumHeight(160);  // a shrunk window keeps a few rows to browse
    ShellTreeView = new QTreeView(splitter);
    ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
    ShellTreeView->setModel(folders_);
    ShellTreeView->setHeaderHidden(true);
    // QFileSystemModel's columns after the name (size, type, date) are hidden, so the tree shows
    // names only.
    for (int column = 1; column < folders_->columnCount(); ++column)
        ShellTreeView->hideColumn(column);
    ShellTreeView->setUniformRowHeights(true);
    ShellTreeView->setAnimated(false);
    ShellTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    ShellTreeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ShellTreeView->header()->setStretchLastSection(false);
    ShellListView = new QListView(splitter);
    ShellListView->setObjectName(QStringLiteral("ShellListView"));
    ShellListView->setModel(entries_);
    ShellListView->setUniformItemSizes(true);
    ShellListView->setSelectionMode(QAbstractItemView::SingleSelection);
    splitter->addWidget(ShellTreeView);
    splitter->addWidget(ShellListView);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    auto* pathRow = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Könyvtár:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    EFolder = new QLineEdit(this);
    EFolder->setObjectName(QStringLiteral("EFolder"));
    Label1->setBuddy(EFolder);
    pathRow->addWidget(Label1);
    pathRow->addWidget(EFolder, 1);
    layout->addLayout(pathRow);

    auto* newRow = new QHBoxLayout;
    Label2 = new QLabel(QStringLiteral("Új könyvtár:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    ENewFolder = new QLineEdit(this);
    ENewFolder->setObjectName(QStringLiteral("ENewFolder"));
    Label2->setBuddy(ENewFolder);
    BtnNewFolder = new QPushButton(QStringLiteral("&Létrehozás"), this);
    BtnNewFolder->setObjectName(QStringLiteral("BtnNewFolder"));
    // Focusing this button never takes the default role from OK.
    BtnNewFolder->setAutoDefault(false);
    BtnNewFolder->setStatusTip(
        QStringLiteral("Új könyvtár létrehozása a kiválasztott könyvtárban"));
    BtnNewFolder->setToolTip(BtnNewFolder->statusTip());
    newRow->addWidget(Label2);
    newRow->addWidget(ENewFolder, 1);
    newRow->addWidget(BtnNewFolder);
    layout->addLayout(newRow);
    // Enter in the name makes the folder instead of closing the dialog.
    ENewFolder->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    ChBHidden = new QCheckBox(QStringLiteral("Rejtett elemek megjelenítése"), this);
    ChBHidden->setObjectName(QStringLiteral("ChBHidden"));
    BtnOK = new QPushButton(QStringLiteral("&OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("&Mégsem"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(ChBHidden);
    buttons->addStretch(1);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);

    // Runs while shown_ is still empty, so it only sets the filters and shows no folder yet.
    ApplyHiddenFilter();
    connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnCurrentChanged(current); });
    connect(ShellListView, &QListView::activated, this, &TFAlt_DrvSel::OnEntryActivated);
    connect(folders_, &QFileSystemModel::directoryLoaded, this, &TFAlt_DrvSel::OnDirectoryLoaded);
    connect(ChBHidden, &QCheckBox::toggled, this, &TFAlt_DrvSel::ApplyHiddenFilter);
    connect(BtnOK, &QPushButton::clicked, this, &TFAlt_DrvSel::OnOk);
    connect(BtnNewFolder, &QPushButton::clicked, this, &TFAlt_DrvSel::MakeNewFolder);
    connect(BtnCancel, &QPushButton::clicked, this, &TFAlt_DrvSel::reject);
    resize(640, 420);
}

void TFAlt_DrvSel::SetNextChoice(std::optional<QString> choice) {
    // Example: SetNextChoice(std::nullopt) stores {true, true, ""}; SetNextChoice(QString("/tmp"))
    // stores {true, false, "/tmp"}.
    NextChoice() = {true, !choice, choice.value_or(QString())};
}

std::optional<QString> TFAlt_DrvSel::Choose(const QString& start) {
    if (Preset& preset = NextChoice(); preset.set) {
        // The preset is disarmed before use and its folder is moved out, so exactly one Choose
        // consumes it.
        preset.set = false;
        if (preset.cancel)
            return std::nullopt;
        return std::exchange(preset.folder, QString());
    }
    // Without this reset a previous run's folder could come back; only OnOk sets chosen_, just
    // before accept.
    chosen_.reset();
    ShowFolder(StartFolder(start));
    ShellTreeView->setFocus();
    // Any close other than OK (Cancel, Escape, the window's close box) gives nullopt.
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return chosen_;
}

void TFAlt_DrvSel::ShowFolder(const QString& folder) {
    // Only the path's own elements are looked up here; their siblings and
    // children arrive later from the model's thread. Making it the model's
    // root path (rather than index()) also finds a hidden folder whose
    // parent was listed before.
    const QModelIndex index = folders_->setRootPath(folder);
    if (index.isValid()) {
        ShellTreeView->setCurrentIndex(index);
        ShellTreeView->expand(index);
        ShellTreeView->scrollTo(index);
    }
    // This call is needed as well as the currentChanged connection, because setCurrentIndex emits
    // that signal only when the index actually changes, for example not when the folder was
    // already current or the index was invalid.
    ListEntries(folder);
}

void TFAlt_DrvSel::ListEntries(const QString& folder) {
    shown_ = folder;
    EFolder->setText(folder);
    // setRootPath starts loading on the model's thread and returns the folder's index at once; its
    // rows appear as they load.
    ShellListView->setRootIndex(entries_->setRootPath(folder));
}

void TFAlt_DrvSel::OnCurrentChanged(const QModelIndex& current) {
    // An invalid index leaves shown_ and the entry list as they were.
    if (current.isValid())
        ListEntries(folders_->filePath(current));
}

void TFAlt_DrvSel::OnEntryActivated(const QModelIndex& entry) {
    // Activating a file does nothing; a folder opens in both views, as if it had been chosen in
    // the tree.
    if (entries_->isDir(entry))
        ShowFolder(entries_->filePath(entry));
}

void TFAlt_DrvSel::OnDirectoryLoaded(const QString& folder) {
    // Siblings listed above the selected folder push it down; keep it in
    // sight while its parents fill in.
    const bool above = folder == QDir::rootPath() || shown_ == folder ||
                       shown_.startsWith(folder + QLatin1Char('/'));
    if (above && ShellTreeView->currentIndex().isValid())
        ShellTreeView->scrollTo(ShellTreeView->currentIndex());
}

void TFAlt_DrvSel::ApplyHiddenFilter() {
    // "." and ".." stay out of both views; hidden entries are added only while the box is ticked.
    QDir::Filters folders = QDir::AllDirs | QDir::NoDotAndDotDot;
    if (ChBHidden->isChecked())
        folders |= QDir::Hidden;
    folders_->setFilter(folders);
    // Only the entry list adds files, so the tree stays folders-only.
    entries_->setFilter(folders | QDir::Files);
    // The filter rebuilds the rows; select the shown folder again.
    if (!shown_.isEmpty())
        ShowFolder(shown_);
}

bool TFAlt_DrvSel::MakeNewFolder() {
    // With no folder on show, the new folder is made under home. A refused name arrives as an
    // Error, whose text goes into the box.
    const QString parent = shown_.isEmpty() ? Home() : shown_;
    try {
        const std::string made =
            pellmar::MakeNewFolder(parent.toStdString(), ENewFolder->text().toStdString());
        // The name is cleared only on success; after a failure it stays selected so it can be
        // corrected.
        ENewFolder->clear();
        ShowFolder(QString::fromStdString(made));
        return true;
    } catch (const Error& e) {
        MessageBox::ShowError(this, QString::fromStdString(e.what()));
        ENewFolder->setFocus();
        ENewFolder->selectAll();
        return false;
    }
}

bool TFAlt_DrvSel::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps Return/Enter in ENewFolder from reaching the dialog, where it would
    // press OK. Every other key and every other object goes to the base filter.
    if (watched == ENewFolder && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The result is ignored here because a failure has already shown its error box.
            MakeNewFolder();
            return true;
        }
    }
    return TFInh_SaveForm::eventFilter(watched, event);
}

void TFAlt_DrvSel::OnOk() {
    const QString typed = EFolder->text();
    // Typed text is resolved against the folder on show. Example: "sub" with shown_ "/data" gives
    // "/data/sub", which is accepted only if it is a folder; otherwise the dialog stays open.
    const QString folder = ResolveTyped(typed, shown_);
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        chosen_ = folder;
        accept();
        return;
    }
    MessageBox::ShowError(
        this, folder.isEmpty() ? QStringLiteral("Nem választott könyvtárat!")
                               : QStringLiteral("A(z) \"%1\" könyvtár nem létezik!").arg(folder));
    EFolder->setFocus();
    EFolder->selectAll();
}

}  // namespace pellmar::ui
