#pragma once
// Starting with the desktop session: an XDG autostart entry, the mapping of
// the start-with-the-system switch of the settings.

#include <string>

namespace pellmar {

// $XDG_CONFIG_HOME/autostart/pellmar.desktop (XDG_CONFIG_HOME unset or not
// absolute: $HOME/.config, else the password database's home). Throws Error
// when no home folder can be found.
std::string AutostartFilePath();

// The entry: a Desktop Entry with Type=Application, Name=<name>, Exec=<program
// path>[ <firstArg>] with each argument quoted as the Desktop Entry format
// requires, Icon, Terminal=false, X-GNOME-Autostart-enabled=true. With a
// non-empty firstArg the Name is "<name> - <firstArg>". Written atomically,
// folder created. With `remove` the file is deleted (missing is fine), so an
// entry written with an argument is removed too. Throws Error naming the file
// on failure, InputError when a value is not UTF-8 (a desktop entry must be).
void SetAutoStart(const std::string& name, const std::string& programPath,
                  const std::string& firstArg, bool remove);

bool AutostartExists();

// The settings' start-with-the-desktop switch: the entry named `title` for
// this program (ExecutablePath) with `firstArg`, written when `on`, removed
// when not. Throws as SetAutoStart.
void SetStartWithDesktop(bool on, const std::string& title, const std::string& firstArg);

}  // namespace pellmar
