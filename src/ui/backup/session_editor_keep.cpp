// The session editor's mirror row and keep tab: they show the editor
// model's keep policy and mirror and hand the typed values back; reading,
// checking and saving them is the model's.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "keep/keep_texts.h"
#include "ui/backup/session_editor_dialog.h"
#include "ui/widgets/widget_helpers.h"

namespace pellmar::ui {

namespace {

// A small grey note below a field.
QLabel* NewNote(QWidget* parent, const char* name, const QString& text) {
    auto* note = Named(new QLabel(text, parent), name);
    note->setWordWrap(true);
    // The palette's placeholder text role gives the note its grey from the current style, not from
    // a fixed colour.
    note->setForegroundRole(QPalette::PlaceholderText);
    return note;
}

}  // namespace

// Expects Panel01 to already carry a QGridLayout with the destination in row 3, so it can only run
// after the base dialog has built that tab.
void TFFilterDlgBCK::BuildMirrorRow() {
    // Panel01's grid: the destination is its row 3 and row 4 took the
    // stretch; the mirror and its hint come below the destination.
    auto* grid = qobject_cast<QGridLayout*>(Panel01->layout());
    LMirror = Named(new QLabel(QStringLiteral("Tükör:"), Panel01), "LMirror");
    EMirror = Named(new QLineEdit(Panel01), "EMirror");
    LMirror->setBuddy(EMirror);
    LMirrorHint = NewNote(Panel01, "LMirrorHint",
                          QStringLiteral("Egy rclone távoli tároló és útvonal (például "
                                         "offsite:pellmar) vagy egy helyi könyvtár; üresen "
                                         "nincs tükör."));
    // Row 4's stretch is cleared and moved to row 6, below the hint, so the mirror sits right
    // under the destination and the spare height still collects at the bottom.
    grid->setRowStretch(4, 0);
    grid->addWidget(LMirror, 4, 0);
    grid->addWidget(EMirror, 4, 1);
    // The hint spans columns 1 and 2, so it starts under the field rather than under the label.
    grid->addWidget(LMirrorHint, 5, 1, 1, 2);
    grid->setRowStretch(6, 1);
}

void TFFilterDlgBCK::BuildKeepTab() {
    Panel04 = Named(new QWidget(PanelHost), "Panel04");
    PanelHost->addWidget(Panel04);
    // Each stacked page needs a tab in step with it; the tab is added with an empty title.
    FlatTCMain->addTab(QString());
    // A freshly added page is enabled only if it is already the one shown; otherwise it starts
    // disabled, like a page that is not current.
    Panel04->setEnabled(PanelHost->currentWidget() == Panel04);

    auto* box = new QVBoxLayout(Panel04);
    box->setContentsMargins(12, 12, 12, 12);
    box->setSpacing(10);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    box->addLayout(grid);

    // The members are held by reference, so assigning rule.label and rule.spin in the loop sets
    // the dialog's own pointers.
    struct Rule {
        QLabel*& label;
        QSpinBox*& spin;
        const char* labelName;
        const char* spinName;
        QString caption;
    } rules[] = {
        {LKeepLast, SEKeepLast, "LKeepLast", "SEKeepLast",
         QStringLiteral("Legutóbbi mentések száma:")},
        {LKeepDaily, SEKeepDaily, "LKeepDaily", "SEKeepDaily", QStringLiteral("Napi mentések:")},
        {LKeepWeekly, SEKeepWeekly, "LKeepWeekly", "SEKeepWeekly",
         QStringLiteral("Heti mentések:")},
        {LKeepMonthly, SEKeepMonthly, "LKeepMonthly", "SEKeepMonthly",
         QStringLiteral("Havi mentések:")},
        {LKeepYearly, SEKeepYearly, "LKeepYearly", "SEKeepYearly",
         QStringLiteral("Éves mentések:")},
    };
    int row = 0;
    for (Rule& rule : rules) {
        rule.label = Named(new QLabel(rule.caption, Panel04), rule.labelName);
        rule.spin = Named(new QSpinBox(Panel04), rule.spinName);
        // 0 is the floor because 0 turns a rule off, as the note below says.
        rule.spin->setRange(0, static_cast<int>(kMaxKeepCount));
        rule.label->setBuddy(rule.spin);
        grid->addWidget(rule.label, row, 0);
        grid->addWidget(rule.spin, row, 1);
        // The guard keeps fields that are still stale from being written back. When KeepFromModel
        // sets last and then daily=7, the first valueChanged would otherwise copy the old daily
        // value over the model's 7. The summary is refreshed either way.
        connect(rule.spin, &QSpinBox::valueChanged, this, [this] {
            if (!showingKeep_)
                KeepToModel();
            ShowKeepSummary();
        });
        ++row;
    }
    LMinFree = Named(new QLabel(QStringLiteral("Szabad hely a célon:"), Panel04), "LMinFree");
    EMinFree = Named(new QLineEdit(Panel04), "EMinFree");
    LMinFree->setBuddy(EMinFree);
    LMinFreeHint = NewNote(Panel04, "LMinFreeHint",
                           QStringLiteral("például 20G, 500M vagy 5%; üresen nincs határ"));
    grid->addWidget(LMinFree, row, 0);
    grid->addWidget(EMinFree, row, 1);
    grid->addWidget(LMinFreeHint, row, 2);
    // Column 2 takes all spare width, so the hint grows and the spin boxes and entry keep their
    // natural size.
    grid->setColumnStretch(2, 1);
    connect(EMinFree, &QLineEdit::textChanged, this, [this] {
        if (!showingKeep_)
            KeepToModel();
        ShowKeepSummary();
    });

    LKeepSummary = Named(new QLabel(Panel04), "LKeepSummary");
    LKeepSummary->setWordWrap(true);
    // Plain text, so a summary from the model is never read as rich text markup.
    LKeepSummary->setTextFormat(Qt::PlainText);
    box->addWidget(LKeepSummary);
    LKeepNote = NewNote(Panel04, "LKeepNote",
                        QStringLiteral("A 0 kikapcsolja a szabályt. Ha egy szabály sincs "
                                       "megadva, minden mentés megmarad; a legújabb mentés "
                                       "mindig megmarad."));
    box->addWidget(LKeepNote);
    box->addStretch(1);
}

// Writes every keep count, the mirror and the free-space entry at once, whichever field changed.
// The free-space text goes through the model's SetMinFreeEntry, which does the reading and
// checking.
void TFFilterDlgBCK::KeepToModel() {
    SessionExtras& extras = Model().Extras();
    // The casts cannot see a negative value, because the spin boxes' range starts at 0.
    extras.keep.last = static_cast<unsigned>(SEKeepLast->value());
    extras.keep.daily = static_cast<unsigned>(SEKeepDaily->value());
    extras.keep.weekly = static_cast<unsigned>(SEKeepWeekly->value());
    extras.keep.monthly = static_cast<unsigned>(SEKeepMonthly->value());
    extras.keep.yearly = static_cast<unsigned>(SEKeepYearly->value());
    extras.mirror = EMirror->text().toStdString();
    Model().SetMinFreeEntry(EMinFree->text().toStdString());
}

// showingKeep_ stays true across all the setValue and setText calls, so their change signals
// refresh the summary but do not write back into the model.
void TFFilterDlgBCK::KeepFromModel() {
    showingKeep_ = true;
    const SessionExtras& extras = Model().Extras();
    SEKeepLast->setValue(static_cast<int>(extras.keep.last));
    SEKeepDaily->setValue(static_cast<int>(extras.keep.daily));
    SEKeepWeekly->setValue(static_cast<int>(extras.keep.weekly));
    SEKeepMonthly->setValue(static_cast<int>(extras.keep.monthly));
    SEKeepYearly->setValue(static_cast<int>(extras.keep.yearly));
    EMirror->setText(Q(extras.mirror));
    EMinFree->setText(Q(Model().MinFreeEntry()));
    showingKeep_ = false;
    // Called once more after the flag is cleared, so the summary matches the fully loaded fields
    // even if no value changed and no signal fired.
    ShowKeepSummary();
}

void TFFilterDlgBCK::ShowKeepSummary() {
    // The text comes from the model's ShownKeepPolicy, not from the spin boxes, so it reflects
    // what the model made of the last values handed back.
    LKeepSummary->setText(Q(KeepPolicySummary(Model().ShownKeepPolicy())));
}

}  // namespace pellmar::ui
