/*
 * Keeps the dialog's per-use rules and its offered target folder. Prepare sets the use and resets
 * the tab, and SelectTab clamps any tab to what that use allows. OfferTarget proposes a free
 * folder name without creating it. Confirm checks the target, creates a pending offer's folder
 * only then, and hands the patterns over. The offer fields are shared by OfferTarget,
 * TargetIsPendingOffer and Confirm.
 */
#include "restore/restore_filter_dialog.h"

#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "restore/restore_target.h"
#include "scan/work_filters.h"

namespace pellmar {

void ApplyRestoreFilters(const RestoreFilterValues& values, TFFWorkFilters& filters) {
    filters.SetDirFilterCharCase(values.dirIgnoreCase);
    filters.SetDirFilterCont(values.dirInclude);
    filters.SetDirFilterInCont(values.dirExclude);
    filters.SetFileFilterCharCase(values.fileIgnoreCase);
    filters.SetFileFilterCont(values.fileInclude);
    filters.SetFileFilterInCont(values.fileExclude);
    // The size list is always emptied, so a restore never filters by size.
    filters.SetFilterSize({});
}

void RestoreFilterDialog::Prepare(Use use) {
    use_ = use;
    SelectTab(kGeneralTab);
}

int RestoreFilterDialog::SelectTab(int tab) {
    switch (use_) {
        case Use::OneFile:
            tab = kGeneralTab;
            break;
        case Use::LoadedPoint:
            // For example, tab 2 (schedule) becomes 0 here, while tab 1 is kept.
            if (tab != kFilterTab)
                tab = kGeneralTab;
            break;
        case Use::Search:
            tab = kFilterTab;
            break;
    }
    tab_ = tab;
    return tab_;
}

void RestoreFilterDialog::OfferTarget(const std::string& base) {
    // The target is treated as an offer only while it still equals the last offered name
    // unchanged.
    const bool offered = !offer_.empty() && values.target == offer_;
    if (!IsBlank(values.target) && !offered)
        return;
    // If that offer already became a folder for the same base, it is kept instead of offering a
    // new name.
    if (offered && offerMade_ && base == offerBase_)
        return;
    offerBase_ = base;
    offer_ = FreeFolderName(base);
    offerMade_ = false;
    values.target = offer_;
}

bool RestoreFilterDialog::TargetIsPendingOffer() const {
    return !offer_.empty() && !offerMade_ && values.target == offer_;
}

void RestoreFilterDialog::Confirm(TFFWorkFilters& filters) {
    if (TargetVisible() && IsBlank(values.target)) {
        SelectTab(kGeneralTab);
        throw InputError(Message(Msg::FieldNotFilled, {Text(Msg::RestoreTargetLabel)}));
    }
    if (TargetVisible() && TargetIsPendingOffer()) {
        // Made only now, so a cancelled dialog leaves nothing behind; a name
        // taken since the offer is passed over, never written into.
        offer_ = CreateFreshFolder(offerBase_);
        offerMade_ = true;
        values.target = offer_;
    }
    // This runs only after the target checks pass, so a thrown InputError leaves `filters`
    // untouched.
    ApplyRestoreFilters(values, filters);
}

}  // namespace pellmar
