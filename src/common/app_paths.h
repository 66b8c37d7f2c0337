#pragma once
// The application folder: sessions, logs, settings and languages live there.

#include <optional>
#include <string>
#include <vector>

namespace pellmar {

struct AppPaths {
    std::string home;          // the application folder, no trailing "/"
    std::string sessions;      // home/sessions
    std::string logs;          // home/logs
    std::string settingsFile;  // home/pellmar.ini
    std::string languages;     // the first folder of languagesSearched that exists,
                               // else the installed share folder (or home/languages)
    // Where the language files were looked for, in order: home/languages,
    // <exe>/../share/pellmar/languages, the installed share folder, and for
    // a program run from its build tree the repository's languages folder.
    // PELLMAR_LANGUAGES=DIR searches DIR last instead of the repository's.
    std::vector<std::string> languagesSearched;
    // None of them exists: the programs speak their built-in language.
    bool languagesMissing = false;
    // PELLMAR_LANGUAGES is set and empty: neither the repository's languages
    // nor the built-in language stand in; without language files every text
    // is the system's own as it stands (what the tests of those texts expect).
    bool systemTextsOnly = false;
    // The built-in language stands in for missing language files.
    bool builtinLanguage = false;
};

// --home wins over PELLMAR_HOME; else the executable's folder when it is
// writable and holds a "sessions" folder (a portable unpacked build); else
// $XDG_DATA_HOME/pellmar (default ~/.local/share/pellmar).
// `installedLanguages` is the installed share folder; `buildTreeLanguages`
// the repository's languages folder, searched only for a program whose path
// lies below `buildDir` (a build that was not installed).
AppPaths ResolveAppPaths(const std::optional<std::string>& homeOption,
                         const std::string& executablePath,
                         const std::string& installedLanguages = {},
                         const std::string& buildDir = {},
                         const std::string& buildTreeLanguages = {});

// ResolveAppPaths with the folders this build was configured with.
AppPaths ResolveProgramPaths(const std::optional<std::string>& homeOption);

// Creates the sessions and logs folders (the start-up step).
void EnsureAppFolders(const AppPaths& paths);

// The running program's full path (/proc/self/exe).
std::string ExecutablePath();

}  // namespace pellmar
