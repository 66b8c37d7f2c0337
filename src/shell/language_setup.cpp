/*
 * Chooses and applies the program's language. ChooseLanguageAtFirstStart picks an index from the
 * locale through LanguageForLocale and stores it only while no `Lang` is set;
 * StandInForMissingLanguages points the paths at a built-in language written to a cache folder.
 * ApplyLanguageTexts resolves an index and loads its message file into `messages`, falling back to
 * empty entries with a problem text on any Error, and ApplyLanguage adds the system texts on top.
 * LanguageToApply decides whether the settings dialog must apply anything, and EditorCaptionsOf
 * reads the session editor's captions. Language-file errors become problem text or built-in texts
 * rather than leaving these functions.
 */
#include "shell/language_setup.h"

#include <cstdlib>

#include "common/app_paths.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/string_holder.h"
#include "common/text.h"
#include "i18n/builtin_language.h"
#include "i18n/ini_file.h"
#include "i18n/property_file.h"
#include "shell/settings.h"

namespace pellmar {

namespace {

// Case-insensitive ASCII prefix test; the size check makes a prefix longer than the text false.
// "HU_hu.UTF-8" starts with "hu".
bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           EqualsNoCaseAscii(std::string_view(text).substr(0, prefix.size()), prefix);
}

// The raw `Lang` value; empty when the file or the key is missing.
std::string StoredLanguageSetting(const std::string& settingsFile) {
    return IniFile::Load(settingsFile).ReadString("Data", "Lang");
}

// A stored `Lang` that names no language is reported; -1 (written while no
// list existed) quietly means the first language, as the resolver reads it.
void CheckStoredSetting(const AppPaths& paths, std::size_t count) {
    const IniFile ini = IniFile::Load(paths.settingsFile);
    const std::string raw = ini.ReadString("Data", "Lang");
    // No `Lang` value at all: nothing to check.
    if (raw.empty())
        return;
    const long long v = ini.ReadInteger("Data", "Lang", 0);
    // With 3 languages, a stored 3 or -2 throws; -1, 0, 1 and 2 pass.
    if (v != -1 && (v < 0 || v >= static_cast<long long>(count)))
        throw Error(Message(Msg::LanguageSettingOutOfRange,
                            {raw, paths.settingsFile, JoinPath(paths.languages, kLanguageListFile),
                             std::to_string(count)}));
}

}  // namespace

Environment ProcessEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        // The value is copied into a string at once, so no later getenv call can change what is
        // returned.
        if (const char* v = std::getenv(name))
            return std::string(v);
        return std::nullopt;
    };
}

int LanguageForLocale(const std::vector<LanguageEntry>& languages, const Environment& env) {
    if (languages.empty())
        return -1;
    std::string locale;
    // First non-empty wins: an empty LC_ALL falls through to LC_MESSAGES, then LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto v = env(name); v && !v->empty()) {
            locale = *v;
            break;
        }
    }
    // LANG=hu_HU.UTF-8 wants "hu"; LANG=de_DE, or no variable set, wants "en".
    const std::string_view wanted = StartsWith(locale, "hu") ? "hu" : "en";
    for (std::size_t i = 0; i < languages.size(); ++i)
        if (StartsWith(languages[i].LangShort, wanted))
            return static_cast<int>(i);
    // Neither language listed: the first one.
    return 0;
}

std::optional<int> ChooseLanguageAtFirstStart(const AppPaths& paths, const Environment& env) {
    // The built-in language lists English alone: an index chosen from it
    // would name another language once the real files are back.
    if (paths.builtinLanguage)
        return std::nullopt;
    std::vector<LanguageEntry> languages;
    // An Error reading the setting or the list returns nullopt before anything is written.
    try {
        if (!StoredLanguageSetting(paths.settingsFile).empty())
            return std::nullopt;
        languages = ReadLanguageList(paths.languages);
    } catch (const Error&) {
        return std::nullopt;  // reported where the settings and languages are applied
    }
    const int index = LanguageForLocale(languages, env);
    if (index < 0)
        return std::nullopt;
    // The choice is returned even when saving fails below.
    try {
        AppSettings settings = LoadSettings(paths.settingsFile);
        settings.Lang = index;
        SaveSettings(paths.settingsFile, settings);
    } catch (const Error&) {
        // A broken or read-only settings file is not rewritten; the next
        // start chooses again.
    }
    return index;
}

void StandInForMissingLanguages(AppPaths& paths, const std::string& cacheFolder) {
    if (!paths.languagesMissing || paths.systemTextsOnly || paths.builtinLanguage)
        return;
    try {
        // builtinLanguage is set only after the write succeeded, so a failure leaves the paths
        // untouched.
        paths.languages = WriteBuiltinLanguage(cacheFolder);
        paths.builtinLanguage = true;
    } catch (const Error&) {
        // The notice of ApplyLanguageTexts says that the system's texts stand in.
    }
}

LanguageSetup ApplyLanguageTexts(int index, const AppPaths& paths, TLng_Machen& messages) {
    LanguageSetup setup;
    // This problem can be replaced further down by a later one, since only one message is kept.
    if (paths.languagesMissing && !paths.systemTextsOnly) {
        std::string searched;
        for (const auto& folder : paths.languagesSearched)
            searched += (searched.empty() ? "\"" : ", \"") + folder + "\"";
        setup.problem = Message(
            paths.builtinLanguage ? Msg::LanguageFilesMissingBuiltin : Msg::LanguageFilesMissing,
            {searched});
    }
    // No list: empty entries give the built-in texts, keeping only the missing-files problem, if
    // any.
    if (!FileExists(JoinPath(paths.languages, kLanguageListFile))) {
        messages.ApplyEntries({});
        return setup;
    }
    // The built-in list has English alone at index 0, so every index is taken as 0.
    if (paths.builtinLanguage)
        index = 0;
    try {
        // -1 reads the stored setting; it is checked against the list's size first so that an
        // out-of-range value is reported with its file.
        if (index == -1)
            CheckStoredSetting(paths, ReadLanguageList(paths.languages).size());
        setup.language = ResolveLanguagePaths(index, paths);
        const std::string& file = setup.language->resourceFile;
        if (file.empty()) {
            // A language without a message file speaks with the built-in texts.
            messages.ApplyEntries({});
            return setup;
        }
        if (!FileExists(file))
            throw Error(Message(Msg::LanguageResourceMissing, {file, setup.language->shortName}));
        messages.ResourceFileName = file;
        // Apply returns how many entries it read; fewer than the replaceable messages keeps those
        // entries and reports the count against kReplaceableMessageCount.
        const std::size_t entries = messages.Apply();
        if (entries < kReplaceableMessageCount)
            setup.problem =
                Message(Msg::LanguageResourceShort,
                        {file, std::to_string(entries), std::to_string(kReplaceableMessageCount)});
    } catch (const Error& e) {
        // Any Error drops whatever was applied and returns to the built-in texts wholesale.
        messages.ApplyEntries({});
        setup.problem = Message(Msg::LanguageNotApplied, {e.what()});
    }
    return setup;
}

std::optional<int> LanguageToApply(const AppPaths& paths, int selected, bool force) {
    // Unforced, a selection equal to the stored `Lang` needs nothing.
    if (!force && ReadLanguageSetting(paths.settingsFile) == selected)
        return std::nullopt;
    if (!FileExists(JoinPath(paths.languages, kLanguageListFile)))
        return std::nullopt;
    // Nothing selected: a stored setting that names no language of the list
    // is said at start-up (built-in texts stand in); -1 means none chosen.
    if (selected < 0 && (!force || ReadLanguageSetting(paths.settingsFile) == -1))
        return std::nullopt;
    return selected;
}

LanguageSetup ApplyLanguage(int index, const AppPaths& paths, TLng_Machen& messages,
                            TStringHolder& systemTexts) {
    LanguageSetup setup = ApplyLanguageTexts(index, paths, messages);
    // System texts are loaded only for a resolved language whose system text file exists.
    if (!setup.language || setup.language->systemTextFile.empty() ||
        !FileExists(setup.language->systemTextFile))
        return setup;
    try {
        systemTexts.LoadFile(setup.language->systemTextFile);
    } catch (const Error& e) {
        // The first problem is kept; a system text failure is said only when none came before.
        if (setup.problem.empty())
            setup.problem = Message(Msg::LanguageNotApplied, {e.what()});
    }
    return setup;
}

EditorCaptions EditorCaptionsOf(const LanguagePaths& language) {
    EditorCaptions captions;
    try {
        TStringHolder file;
        if (FileExists(language.propertyFile))
            file.LoadFile(language.propertyFile);
        // The entries of section "TFFilterDlgBCK" of the property file; with no file the holder
        // stays empty and lookups find nothing.
        const WindowProperties editor(file, "TFFilterDlgBCK");
        const std::pair<std::string*, const char*> labels[] = {
            {&captions.Label6, "Label6"},   {&captions.Label7, "Label7"},
            {&captions.Label8, "Label8"},   {&captions.Label9, "Label9"},
            {&captions.Label10, "Label10"}, {&captions.Label11, "Label11"},
            {&captions.Label12, "Label12"}, {&captions.FlatGroupBox3, "FlatGroupBox3"}};
        // Only a non-empty caption replaces the built-in one.
        for (const auto& [caption, name] : labels)
            if (auto entry = editor.Lookup(name);
                entry && entry->caption && !entry->caption->empty())
                *caption = *entry->caption;
        // The system texts' item lists are applied after the labels.
        if (FileExists(language.systemTextFile)) {
            TStringHolder systemTexts;
            systemTexts.LoadFile(language.systemTextFile);
            captions.ApplySystemTexts(systemTexts);
        }
    } catch (const Error&) {
        // Half a language is worse than none: the built-in captions.
        return EditorCaptions{};
    }
    return captions;
}

}  // namespace pellmar
