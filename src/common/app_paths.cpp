/*
 * Chooses the application folder and derives the sessions, logs, settings and language paths from
 * it. ResolveAppPaths takes the executable path and the language folders as parameters;
 * ResolveProgramPaths fills them from /proc/self/exe and the build's macros. The home folder comes
 * from the first of: the option, PELLMAR_HOME, a writable executable folder holding "sessions",
 * then XDG_DATA_HOME or HOME. The language candidates are listed in order, and the first one that
 * exists wins. EnsureAppFolders creates only the logs and sessions folders.
 */
#include "common/app_paths.h"

#include <unistd.h>

#include <cstdlib>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"

namespace pellmar {

std::string ExecutablePath() {
    char buf[4096];
    // readlink adds no terminating null, so the string is built from the returned byte count n.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // Failure gives an empty path, and then the executable-folder choices below are skipped.
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

AppPaths ResolveAppPaths(const std::optional<std::string>& homeOption,
                         const std::string& executablePath, const std::string& installedLanguages,
                         const std::string& buildDir, const std::string& buildTreeLanguages) {
    std::string home;
    const char* env = std::getenv("PELLMAR_HOME");
    // An empty --home value, like an empty PELLMAR_HOME, counts as not given.
    if (homeOption && !homeOption->empty()) {
        home = *homeOption;
    } else if (env && *env) {
        home = env;
    } else {
        std::string exeDir = FolderOf(executablePath);
        // Both are needed: an existing "sessions" folder and write access to the executable's
        // folder itself.
        if (!exeDir.empty() && DirectoryExists(JoinPath(exeDir, "sessions")) &&
            ::access(exeDir.c_str(), W_OK) == 0) {
            home = exeDir;
        } else {
            const char* xdg = std::getenv("XDG_DATA_HOME");
            const char* userHome = std::getenv("HOME");
            // XDG_DATA_HOME is used only when it is an absolute path; a relative value falls back
            // to HOME.
            if (xdg && *xdg && xdg[0] == '/')
                home = JoinPath(xdg, "pellmar");
            else if (userHome && *userHome)
                home = JoinPath(JoinPath(userHome, ".local/share"), "pellmar");
            else
                throw Error(Text(Msg::NoApplicationFolder));
        }
    }
    // The size check keeps a root home "/" from becoming empty; "/data/pm/" becomes "/data/pm".
    if (home.size() > 1)
        home = StripTrailing(home, "/");
    AppPaths p;
    p.home = home;
    p.sessions = JoinPath(home, "sessions");
    p.logs = JoinPath(home, "logs");
    p.settingsFile = JoinPath(home, "pellmar.ini");
    // The application folder's own languages win; else the share folder next
    // to the executable's bin folder, so an installed tree works wherever it
    // was unpacked; else the share folder of the configured install prefix;
    // else, for a program still in its build tree, the repository's own.
    std::string local = JoinPath(home, "languages");
    p.languagesSearched.push_back(local);
    if (std::string binDir = FolderOf(executablePath); !binDir.empty())
        p.languagesSearched.push_back(JoinPath(FolderOf(binDir), "share/pellmar/languages"));
    if (!installedLanguages.empty())
        p.languagesSearched.push_back(installedLanguages);
    // When the variable is set, the build-tree folder is never searched; an empty value adds no
    // folder and only sets systemTextsOnly.
    if (const char* override = std::getenv("PELLMAR_LANGUAGES")) {
        if (*override)
            p.languagesSearched.push_back(override);
        else
            p.systemTextsOnly = true;
    } else if (!buildDir.empty() && !buildTreeLanguages.empty() &&
               StartsWith(executablePath, WithSlash(buildDir))) {
        p.languagesSearched.push_back(buildTreeLanguages);
    }
    p.languagesMissing = true;
    for (const auto& folder : p.languagesSearched)
        if (DirectoryExists(folder)) {
            p.languages = folder;
            p.languagesMissing = false;
            break;
        }
    // Even when nothing exists, languages still names a folder (the installed one, else
    // home/languages), and languagesMissing records that it is absent.
    if (p.languagesMissing)
        p.languages = installedLanguages.empty() ? local : installedLanguages;
    return p;
}

AppPaths ResolveProgramPaths(const std::optional<std::string>& homeOption) {
    return ResolveAppPaths(homeOption, ExecutablePath(), PELLMAR_INSTALLED_LANGUAGES,
                           PELLMAR_BUILD_DIR, PELLMAR_BUILD_TREE_LANGUAGES);
}

void EnsureAppFolders(const AppPaths& paths) {
    ForceDirectories(paths.logs);
    ForceDirectories(paths.sessions);
}

}  // namespace pellmar
