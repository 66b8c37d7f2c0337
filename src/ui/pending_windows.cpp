#include "ui/pending_windows.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/messages.h"
#include "ui/engine_module.h"
#include "ui/skin_button.h"
#include "ui/theme.h"

namespace pellmar::ui {

void AddPendingNote(QWidget* area, const char* cliCommands) {
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* note =
        new QLabel(QString::fromStdString(Message(Msg::UiNotBuiltYet, {cliCommands})), area);
    note->setObjectName(QStringLiteral("PendingNote"));
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(note);
    layout->addStretch(1);
}

namespace {
void Prepare(TFInh_SaveForm& window, const char* name, const char* caption, QSize size) {
    window.setObjectName(QString::fromLatin1(name));
    window.setWindowTitle(QString::fromUtf8(caption));
    theme::ApplyWindowColours(window);
    window.resize(size);
}
}  // namespace

TFToolPropEditor::TFToolPropEditor(QWidget* parent) : TFInh_SaveForm(parent) {
    Prepare(*this, "TFToolPropEditor", "Property editor", {560, 420});
    AddPendingNote(this, "languages/<language>/Components.ini");
}

TFToolWndbrowser::TFToolWndbrowser(QWidget* parent) : TFInh_SaveForm(parent) {
    Prepare(*this, "TFToolWndbrowser", "Window browser", {420, 360});
    AddPendingNote(this, "languages/<language>/Components.ini");
}

TFRestore::TFRestore(QWidget* parent) : TFInhFrms(parent) {
    setObjectName(QStringLiteral("TFRestore"));
    setWindowTitle(QStringLiteral("Restore"));
    SB1()->setIcon(QIcon(QStringLiteral(":/icons/restore.svg")));
    AddPendingNote(ClientArea(),
                   "pellmar-cli points DEST, tree ARCHIVE, restore ARCHIVE TARGET, search DEST");
    resize(760, 520);
}

}  // namespace pellmar::ui
