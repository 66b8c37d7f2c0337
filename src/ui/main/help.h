#pragma once
// Help: the chosen language's help file opens in the desktop's viewer.

#include <string>

class QWidget;

namespace pellmar::ui {

// Opens the help file; says so in a message box when there is none or the
// desktop cannot open it. A name without a folder is looked up in the
// application folder. Returns whether it was handed to the viewer.
bool ShowHelpContents(QWidget* parent, const std::string& helpFile, const std::string& appFolder);

}  // namespace pellmar::ui
