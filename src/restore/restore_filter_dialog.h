#pragma once
// The logic of the restore filter dialog: the restore target, the directory
// and file-name patterns with their letter-case boxes, and the "only the
// point's structure" box. One instance lives for the whole program run and
// keeps its values between uses; each caller prepares it for its own use,
// which decides the visible fields, the usable tabs and what confirming
// requires.

#include <string>
#include <vector>

namespace pellmar {

class TFFWorkFilters;

struct RestoreFilterValues {
    std::string target;  // "Visszatöltés helye"
    std::vector<std::string> dirInclude, dirExclude;
    std::vector<std::string> fileInclude, fileExclude;
    bool dirIgnoreCase = true;   // ChBDirFilterCharC
    bool fileIgnoreCase = true;  // ChBFileFilterCharC
    bool structureOnly = true;  // ChBactive: "Csak a megadott időpontú fájlszerkezet visszatöltése"
};

// Hands the patterns to a filter set as FileFinder2 gets them (the size list
// stays empty).
void ApplyRestoreFilters(const RestoreFilterValues& values, TFFWorkFilters& filters);

class RestoreFilterDialog {
  public:
    enum class Use { OneFile, LoadedPoint, Search };
    static constexpr int kGeneralTab = 0, kFilterTab = 1, kScheduleTab = 2;

    RestoreFilterValues values;

    // Prepares a use: the check box is shown only for a point restore, the
    // target is hidden for a search; the dialog opens on the first tab its
    // rule allows.
    void Prepare(Use use);
    Use CurrentUse() const { return use_; }
    bool CheckBoxVisible() const { return use_ == Use::LoadedPoint; }
    bool TargetVisible() const { return use_ != Use::Search; }
    int ActiveTab() const { return tab_; }
    // The user clicks a tab; the use's rule decides which one is shown.
    int SelectTab(int tab);

    // Offers a new folder (FreeFolderName of `base`, see restore_target.h)
    // as the target when the target is blank or still an earlier offer. The
    // user's own target stays; an offer already made into a folder stays
    // while `base` is the same (one folder for a session's day).
    void OfferTarget(const std::string& base);
    // The target is the offered folder and not made yet.
    bool TargetIsPendingOffer() const;

    // BtnOK: a visible blank target is refused with InputError "Nem töltötte
    // ki a(z) "Visszatöltés helye" mezőt!" (the general tab becomes active);
    // a pending offer is made into its folder now (CreateFreshFolder, which
    // may move it on to a free number and throws when it cannot); then the
    // patterns go to `filters`.
    void Confirm(TFFWorkFilters& filters);
    // The search's end: the target edit is visible again.
    void EndSearch() { use_ = Use::LoadedPoint; }

  private:
    Use use_ = Use::LoadedPoint;
    int tab_ = kGeneralTab;
    std::string offerBase_, offer_;  // the last offer; empty: none
    bool offerMade_ = false;         // its folder exists (made on a confirmation)
};

}  // namespace pellmar
