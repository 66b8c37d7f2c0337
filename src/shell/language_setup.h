#pragma once
// The language of a program start, shared by the desktop program and the
// CLI: which language a first start takes from the user's locale, and
// applying a language's message file with a fallback to the built-in texts
// that never ends the program.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "i18n/language_paths.h"
#include "i18n/resource_strings.h"
#include "sessions/editor_texts.h"

namespace pellmar {

struct AppPaths;
class TStringHolder;

// Reads one environment variable; nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
Environment ProcessEnvironment();

// The language of the user's locale: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG; one beginning with "hu" takes the language whose
// folder name begins with "hu", anything else the one whose folder name
// begins with "en". When the list has no such language: the first one.
// -1 when the list is empty.
int LanguageForLocale(const std::vector<LanguageEntry>& languages, const Environment& env);

// A first start: when the settings file names no language (no `Lang`
// value) and the languages folder lists some, the language of the locale is
// written as `Lang` and returned. An explicit setting always wins: nullopt,
// nothing written. A settings file that cannot be read or written is left
// alone (the settings report it where they are loaded); the choice is still
// returned, so this start speaks the user's language.
std::optional<int> ChooseLanguageAtFirstStart(const AppPaths& paths, const Environment& env);

struct LanguageSetup {
    // The language resolved; nullopt when there is no language list or the
    // language could not be resolved (the built-in texts are in use).
    std::optional<LanguagePaths> language;
    // One message saying what was wrong and that built-in texts stand in;
    // empty when all went well.
    std::string problem;
};

// A start that found no language files anywhere: the built-in language
// (the English files compiled in) is written below `cacheFolder` and stands
// in, so every window and message speaks one language. Nothing happens when
// files were found, or when PELLMAR_LANGUAGES="" asks for the system's own
// texts; a cache folder that cannot be written leaves the system's own texts.
void StandInForMissingLanguages(AppPaths& paths, const std::string& cacheFolder);

// Resolves the language at `index` of the list (-1: the `Lang` setting) and
// applies its message file through `messages`, starting from the built-in
// texts. No language list: the built-in texts, no problem. A setting or index outside the list, a
// missing or unreadable message file: every message reads its built-in
// text and `problem` says why. A message file with fewer entries than the
// replaceable messages: its entries apply, the rest keep the built-in text,
// and `problem` says so. With no language files anywhere, `problem` says
// where they were looked for and which texts stand in. Never throws for a
// language file.
LanguageSetup ApplyLanguageTexts(int index, const AppPaths& paths, TLng_Machen& messages);

// Which language applying the settings must apply, with `selected` the
// language list's selection (-1: none): nullopt when nothing is to be done.
// Unless forced, a selection equal to the file's `Lang` changes nothing, so
// confirming the settings without a change of language reloads nothing.
// Without a language list nothing is applied; without a selection only a
// forced application (start-up) runs, and only when the file names a
// language (its problem is then said).
std::optional<int> LanguageToApply(const AppPaths& paths, int selected, bool force);

// ApplyLanguageTexts, then the language's system texts (the grid titles,
// the item lists) into `systemTexts` when its file exists. A system text
// file that does not read is said in `problem` and leaves the texts as
// they were.
LanguageSetup ApplyLanguage(int index, const AppPaths& paths, TLng_Machen& messages,
                            TStringHolder& systemTexts);

// The session editor's captions in a language, for the messages that name
// a field: the property file's entries of the backup session editor
// (its own section over "[Inherited]") and the system texts' item lists.
// A file that is missing or does not read leaves the built-in captions.
EditorCaptions EditorCaptionsOf(const LanguagePaths& language);

}  // namespace pellmar
