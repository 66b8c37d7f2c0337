#pragma once
// The restore window: choosing a backup folder and narrowing it to a
// session, a year, a month and a day lists the points of that day; a point's
// structure opens as a folder tree over the files of the selected folder;
// one file, a point's structure or everything its chain holds is restored,
// and every point in scope is searched by patterns. The lists follow the
// browser logic of the core; loading, restoring and searching run on the
// restore worker's thread while the progress window offers the cancel, so
// this window never waits for them.

#include <QComboBox>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "restore/backup_search.h"
#include "restore/browser_model.h"
#include "restore/loaded_point.h"
#include "shell/restore_start.h"
#include "shell/run_job.h"
#include "ui/widgets/base_windows.h"

class QAction;
class QCalendarWidget;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QSplitter;
class QToolButton;
class QTreeView;

namespace pellmar::ui {

class TDM;
class TFAlt_DrvSel;
class TFFilterDlgRES1;
class TFRestoreProc;
class TFRMGridSess;
class TSkinButton;
class RestoreTreeModel;
class RestoreWorker;
class Background;
struct ListSpec;  // one of the window's lists

class TFRestore : public TFInhFrms {
    Q_OBJECT
  public:
    TFRestore(TDM& dm, TFAlt_DrvSel* folderPicker, TFFilterDlgRES1* filterDialog,
              TFRestoreProc* progress, QWidget* parent = nullptr);
    ~TFRestore() override;

    // Tool panel.
    TSkinButton* SB2;
    QAction* Action1;  // restore the loaded point
    QAction* Action2;  // search
    QLabel* Label1;
    QLineEdit* ESourceDir;
    // What to do when there is nothing to restore yet; hidden otherwise.
    QLabel* LGuidance;
    QToolButton* SBBrowseSessDir;
    QLabel* Label2;
    QComboBox* CBSessions;
    // Right panel.
    QGroupBox* GroupBox1;
    QLabel* Label3;
    QComboBox* CBYear;
    QLabel* Label4;
    QComboBox* CBMonth;
    QCalendarWidget* Calendar1;
    QLabel* Label5;
    TFRMGridSess* FRMGridSessDateM;
    // Left panel.
    QTreeView* TVDirsM;
    TFRMGridSess* FRMGridSessFilesM;
    // Bottom panel.
    QLabel* Label6;
    TFRMGridSess* FRMGridSessFilterM;
    QLabel* Label7;
    QListWidget* LBLogsRestore;
    QSplitter* Splitter1;
    QSplitter* Splitter2;
    QSplitter* Splitter3;
    // Popup menus.
    QMenu* PopupMenu1;  // points grid
    QAction* Fjlszerkezetmegtekintse1;
    QAction* Teljesvisszallts1;
    QMenu* PopupMenu2;  // tree
    QAction* Mindentkibont1;
    QAction* Mindentvisszazr1;
    QMenu* PopupMenu3;  // file grid and found-files grid
    QAction* MenuItem2;

    // The user's actions, also for tests and the screenshots.
    void SBBrowseSessDirClick();
    // Opening the window: unless a folder was chosen here by hand, it shows
    // the destination of the session the backup window has selected (else
    // of the first session), read off this thread, on its newest point.
    void OpenSessionFolder();
    // Loads the point of the points grid's current row; `then` runs after a
    // successful load. False when nothing was started.
    bool LoadPointStructure(std::function<void()> then = {});
    void RestoreSelectedFile();         // file grid popup and double click
    void RestoreFoundFile();            // found-files grid popup and double click
    void RestoreLoadedPoint();          // SB1
    void FullRestoreOfSelectedPoint();  // points grid popup "Teljes visszaállítás"
    void Search();                      // SB2

    // A run into `destination` ended: its keep step may have dropped points
    // and it may have added one, so the points shown from that backup folder
    // are listed anew.
    void BackupsChanged(const std::string& destination);

    const pellmar::RestoreBrowser& Browser() const { return browser_; }
    // The loaded point; nullptr when none.
    const pellmar::LoadedPoint* Point() const { return point_.get(); }
    RestoreTreeModel* TreeModel() const { return treeModel_; }
    RestoreWorker* Worker() const { return worker_; }
    const std::deque<pellmar::FoundFile>& Found() const { return found_; }
    // A load, restore or search is running.
    bool Busy() const;
    // A listing of the backup folder (its lists, a session-year's points)
    // is being read, or the newest point it showed is being opened; its
    // result is not shown yet.
    bool Listing() const;

  signals:
    // A load, restore or search ended (its results are shown).
    void jobFinished();
    // The listings asked for are read and shown.
    void listed();

  protected:
    void ApplyTexts() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildToolPanel();
    void BuildPanels();
    void BuildMenus();
    void ApplyGridTitles();
    // One of the three lists: made with its columns, titled, cleared.
    TFRMGridSess* AddList(QWidget* parent, const char* name, const ListSpec& spec);
    void TitleList(TFRMGridSess* grid);
    void ClearList(TFRMGridSess* grid);
    // The lists, the calendar and the points grid as the browser holds them.
    void ShowBrowser();
    void ShowPoints();
    void MarkPointDays();
    void ShowBackupFolder(pellmar::BackupFolderListing listing);
    // Reads a backup folder off this thread and shows it. A folder chosen by
    // hand that is not a backup folder is refused in an error box; a
    // session's destination without backups yet shows the guidance line.
    void ListBackupFolder(const std::string& folder,
                          std::optional<pellmar::RestoreStartSession> session);
    void ShowGuidance(pellmar::RestoreGuidance guidance, std::string session = {},
                      std::string folder = {});
    void ApplyGuidanceText();
    // Selects and loads the point the folder's listing chose to open.
    void OpenPointToOpen();
    // Offers the restore dialog a new folder named after the session and day.
    void OfferTarget(const std::string& session, pellmar::PointDateParts day);
    // Lists the points the browser's selection wants, off this thread.
    void ListPoints();
    void ListingEnded();
    void ShowFilesOf(int node);
    void ClearFilesGrid();
    void ClearFoundGrid();
    void AddEventLine(const QString& text);
    void AddFoundRows(std::vector<pellmar::FoundFile>* batch);
    void ShowMoreFound();
    // Runs `then` once every found row is in the grid.
    void WhenFoundShown(std::function<void()> then);
    void OnPointLoaded(std::shared_ptr<const pellmar::LoadedPoint> point);
    // Starts a job with the progress window shown; `done` runs after it.
    bool StartJob(const QString& archive, std::function<void(pellmar::ProgressObserver&)> job,
                  std::function<void(const pellmar::JobResult&)> done);
    void OnGridPopup(TFRMGridSess* grid, QMenu* menu, const QPoint& pos);
    void OnMenuItem2();
    // With a point, the file in the version that point lists; without one
    // (a found file), the newest copy up to the archive's point.
    void RestoreOneFile(const std::string& archive, const std::string& rel,
                        std::shared_ptr<const pellmar::LoadedPoint> point);
    int CurrentYear() const;

    TDM& dm_;
    TFAlt_DrvSel* folderPicker_;
    TFFilterDlgRES1* filterDialog_;
    TFRestoreProc* progress_;
    pellmar::RestoreBrowser browser_;
    std::vector<pellmar::BackupPoint> shownPoints_;
    std::shared_ptr<const pellmar::LoadedPoint> point_;
    RestoreTreeModel* treeModel_;
    std::vector<std::pair<TFRMGridSess*, const ListSpec*>> lists_;
    RestoreWorker* worker_;
    Background* lister_;
    int listingSerial_ = 0;  // numbers every listing asked for
    int folderListing_ = 0;  // the folder listing waited for; 0: none
    int pointsListing_ = 0;  // the points listing waited for; 0: none
    // A deque: a search can find millions of rows, and a vector would move
    // them all each time it grows, on the user-interface thread.
    std::deque<pellmar::FoundFile> found_;
    std::size_t shownFound_ = 0;  // rows of found_ in the grid
    bool foundScheduled_ = false;
    std::vector<std::function<void()>> afterFound_;
    TFRMGridSess* popupGrid_ = nullptr;
    QString currentArchive_;
    bool chosenByHand_ = false;  // the folder came from the picker, not a session
    std::optional<pellmar::RestoreStartSession> shownSession_;  // whose folder is shown
    bool openingPoint_ = false;  // the newest point is being loaded on its own
    pellmar::RestoreGuidance guidance_ = pellmar::RestoreGuidance::None;
    std::string guidanceSession_, guidanceFolder_;
    // Whether the worker's status texts name files (a restore) or points (a search).
    bool statusIsFile_ = true;
};

}  // namespace pellmar::ui
