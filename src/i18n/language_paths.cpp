/*
 * Turns the language list into entries, picks one of them by explicit index or by the stored
 * setting, and builds its file paths below languagesFolder/LangShort. The AppPaths overload forces
 * index 0 for the built-in language. The folder overload checks that the list exists, loads it and
 * reads the setting only for index -1. The list overload validates the index and makes the choice.
 */
#include "i18n/language_paths.h"

#include <algorithm>
#include <climits>

#include "common/app_paths.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"

namespace pellmar {
namespace {

std::string SlashNames(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string PathIn(const std::string& folder, const std::string& name) {
    // An empty name gives an empty path, not the folder itself.
    return name.empty() ? std::string() : JoinPath(folder, name);
}

}  // namespace

std::vector<LanguageEntry> LanguagesOf(const IniFile& list) {
    std::vector<LanguageEntry> languages;
    languages.reserve(list.Sections().size());
    // Every section becomes an entry even when it has none of the keys, and backslashes are
    // replaced in all four values.
    for (const auto& s : list.Sections())
        languages.push_back(LanguageEntry{
            s.name, SlashNames(IniValue(s, "LangShort")), SlashNames(IniValue(s, "ResFile")),
            SlashNames(IniValue(s, "TipFile")), SlashNames(IniValue(s, "HelpFile"))});
    return languages;
}

std::vector<LanguageEntry> ReadLanguageList(const std::string& languagesFolder) {
    return LanguagesOf(IniFile::Load(JoinPath(languagesFolder, kLanguageListFile)));
}

LanguagePaths PathsOf(const LanguageEntry& language, const std::string& languagesFolder) {
    std::string folder = JoinPath(languagesFolder, language.LangShort);
    LanguagePaths p;
    p.shortName = language.LangShort;
    p.resourceFile = PathIn(folder, language.ResFile);
    p.tipFile = PathIn(folder, language.TipFile);
    p.helpFile = PathIn(folder, language.HelpFile);
    // These two file names are fixed; they are not read from the list.
    p.propertyFile = JoinPath(folder, kPropertyFileName);
    p.systemTextFile = JoinPath(folder, kSystemTextFileName);
    return p;
}

int ReadLanguageSetting(const std::string& settingsFile) {
    long long v = 0;
    try {
        // A missing settings file loads as an empty ini, so the key reads as 0.
        v = IniFile::Load(settingsFile).ReadInteger("Data", "Lang", 0);
    } catch (const Error&) {
        // An unreadable settings file is reported where the settings are
        // loaded; the language falls back to the first one.
    }
    // A value outside the int range reads as 0, the first language, instead of being narrowed.
    return v < INT_MIN || v > INT_MAX ? 0 : static_cast<int>(v);
}

LanguagePaths ResolveLanguagePaths(int index, const std::vector<LanguageEntry>& languages,
                                   const std::string& languagesFolder, int storedSetting,
                                   const std::string& listPath) {
    if (languages.empty())
        throw Error(Message(Msg::LanguageListEmpty, {listPath}));
    auto count = static_cast<long long>(languages.size());
    // With three languages, a stored setting of 5 or -1 gives index 0, while a stored 2 is kept.
    if (index == -1)
        index = storedSetting >= 0 && storedSetting < count ? storedSetting : 0;
    // An explicit index is never clamped: -2 or 3 with three languages throws, naming the index,
    // the list and the count.
    if (index < 0 || index >= count)
        throw Error(Message(Msg::LanguageIndexOutOfRange,
                            {std::to_string(index), listPath, std::to_string(count)}));
    return PathsOf(languages[static_cast<std::size_t>(index)], languagesFolder);
}

LanguagePaths ResolveLanguagePaths(int index, const std::string& languagesFolder,
                                   const std::string& settingsFile) {
    std::string listPath = JoinPath(languagesFolder, kLanguageListFile);
    if (!FileExists(listPath))
        throw Error(Message(Msg::LanguageListMissing, {listPath}));
    auto languages = LanguagesOf(IniFile::Load(listPath));
    // The settings file is read only when the index is -1, the one case where it matters.
    int stored = index == -1 ? ReadLanguageSetting(settingsFile) : 0;
    return ResolveLanguagePaths(index, languages, languagesFolder, stored, listPath);
}

LanguagePaths ResolveLanguagePaths(int index, const AppPaths& paths) {
    // The built-in language lists English alone, whatever the setting says.
    return ResolveLanguagePaths(paths.builtinLanguage ? 0 : index, paths.languages,
                                paths.settingsFile);
}

}  // namespace pellmar
