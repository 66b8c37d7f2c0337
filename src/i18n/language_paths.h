#pragma once
// The language list (Lang.ini in the languages folder) and the file paths
// of the chosen language.

#include <string>
#include <string_view>
#include <vector>

#include "i18n/ini_file.h"

namespace pellmar {

struct AppPaths;

inline constexpr std::string_view kLanguageListFile = "Lang.ini";
inline constexpr std::string_view kPropertyFileName = "Components.ini";
inline constexpr std::string_view kSystemTextFileName = "System.ksh";

// One section of the language list.
struct LanguageEntry {
    std::string name;       // the section name, shown as the choice
    std::string LangShort;  // the language's folder below the languages folder
    std::string ResFile;
    std::string TipFile;
    std::string HelpFile;
};

struct LanguagePaths {
    std::string shortName;
    std::string resourceFile;
    std::string tipFile;
    std::string helpFile;
    std::string propertyFile;    // always Components.ini
    std::string systemTextFile;  // always System.ksh
};

// The languages of a parsed list, in file order; missing keys are empty.
// Backslashes in folder and file names (lists written on Windows) become "/".
std::vector<LanguageEntry> LanguagesOf(const IniFile& list);

// The languages of languagesFolder/Lang.ini; empty when the file is missing.
std::vector<LanguageEntry> ReadLanguageList(const std::string& languagesFolder);

// The paths of one language: languagesFolder/LangShort/file name. A file
// name that the list leaves empty gives an empty path, so callers can tell
// "no such file" without probing a folder.
LanguagePaths PathsOf(const LanguageEntry& language, const std::string& languagesFolder);

// The `Lang` setting (section "Data" of the settings ini file); 0 when the
// file, the key or a number is missing.
int ReadLanguageSetting(const std::string& settingsFile);

// The paths of the language at `index` of Lang.ini in `languagesFolder`.
// Index -1 takes the `Lang` setting; a stored setting that names no language
// of the list (for example -1, written while no list existed) means the
// first language. Throws Error with a clear message when the list is
// missing or empty, or an explicit index is outside it.
LanguagePaths ResolveLanguagePaths(int index, const std::string& languagesFolder,
                                   const std::string& settingsFile);
LanguagePaths ResolveLanguagePaths(int index, const AppPaths& paths);

// The same on a parsed list; `listPath` only names the list in messages.
LanguagePaths ResolveLanguagePaths(int index, const std::vector<LanguageEntry>& languages,
                                   const std::string& languagesFolder, int storedSetting,
                                   const std::string& listPath);

}  // namespace pellmar
