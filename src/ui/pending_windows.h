#pragma once
// Windows whose full contents are not built yet. They exist from start-up
// on with their names and bases, so the start-up order, the main window's
// buttons and the language files already find them; until they are built
// each says which pellmar-cli command does its job.

#include "ui/base_windows.h"
#include "ui/tool_prop_editor.h"
#include "ui/tool_wndbrowser.h"
#include "ui/restore_filter_dlg.h"
#include "ui/restore_proc.h"

class QWidget;

namespace pellmar::ui {

// Adds the "not built yet" note to a window's area.
void AddPendingNote(QWidget* area, const char* cliCommands);

}  // namespace pellmar::ui
