#pragma once
// The application folder: sessions, logs, settings and languages live there.

#include <optional>
#include <string>

namespace pellmar {

struct AppPaths {
    std::string home;          // the application folder, no trailing "/"
    std::string sessions;      // home/sessions
    std::string logs;          // home/logs
    std::string settingsFile;  // home/pellmar.ini
    std::string languages;     // home/languages, else <exe>/../share/pellmar/languages,
                               // else the installed share folder
};

// --home wins over PELLMAR_HOME; else the executable's folder when it is
// writable and holds a "sessions" folder (a portable unpacked build); else
// $XDG_DATA_HOME/pellmar (default ~/.local/share/pellmar).
AppPaths ResolveAppPaths(const std::optional<std::string>& homeOption,
                         const std::string& executablePath,
                         const std::string& installedLanguages = {});

// Creates the sessions and logs folders (the start-up step).
void EnsureAppFolders(const AppPaths& paths);

// The running program's full path (/proc/self/exe).
std::string ExecutablePath();

}  // namespace pellmar
