/*
 * Opens the configured help file in the desktop's default viewer. Each failure is reported in a
 * message box and makes the function return false.
 */
#include "ui/main/help.h"

#include <QDesktopServices>
#include <QUrl>

#include "common/files.h"
#include "common/messages.h"
#include "ui/widgets/message_box.h"

namespace pellmar::ui {

bool ShowHelpContents(QWidget* parent, const std::string& helpFile, const std::string& appFolder) {
    if (helpFile.empty()) {
        MessageBox::ShowInformation(parent, QString::fromStdString(Text(Msg::UiNoHelpConfigured)));
        return false;
    }
    // Only a name with no '/' is joined to appFolder. Any name containing a slash, even a relative
    // one, is used unchanged.
    const std::string path =
        helpFile.find('/') == std::string::npos ? JoinPath(appFolder, helpFile) : helpFile;
    if (!FileExists(path)) {
        MessageBox::ShowInformation(parent, QString::fromStdString(Message(Msg::UiNoHelp, {path})));
        return false;
    }
    // openUrl is handed a file URL, so the desktop chooses the viewer by the file's type.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)))) {
        MessageBox::ShowError(parent,
                              QString::fromStdString(Message(Msg::UiHelpOpenFailed, {path})));
        return false;
    }
    return true;
}

}  // namespace pellmar::ui
