/*
 * Fills a window's area with a word-wrapped note that names the command-line commands doing that
 * window's job.
 */
#include "ui/pending_windows.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/messages.h"
#include "ui/engine_module.h"
#include "ui/skin_button.h"
#include "ui/theme.h"

namespace pellmar::ui {

void AddPendingNote(QWidget* area, const char* cliCommands) {
    // The layout is installed on `area` itself, so the area is expected to have none yet.
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* note =
        new QLabel(QString::fromStdString(Message(Msg::UiNotBuiltYet, {cliCommands})), area);
    note->setObjectName(QStringLiteral("PendingNote"));
    note->setWordWrap(true);
    // Selectable so the command names can be copied.
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(note);
    layout->addStretch(1);
}

}  // namespace pellmar::ui
