#pragma once
// A language's property file applied to every window at once, open or
// hidden, with one notice when the file is missing or has entries that
// cannot be applied: the windows then keep their built-in texts there.

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

namespace pellmar {
class TStringHolder;
}

namespace pellmar::ui {

// Runs every window's texts step over `propertyFile` (empty: the built-in
// texts). Returns the notice shown, empty when there was none.
QString ApplyPropertyFileToAll(const std::string& propertyFile);

// Shows one notice about the language, as the property file's notices are
// shown (not modal).
void ShowLanguageNotice(const QString& text);

// Grid titles from the first line of a system text section ("|"-separated);
// a blank field, a missing section or no system texts keep the built-in title.
QStringList TitlesFromSection(const pellmar::TStringHolder* systemTexts, std::string_view section,
                              QStringList builtIn);

// The last notice shown and how many were shown (tests).
QString LastLanguageNotice();
int LanguageNoticeCount();

}  // namespace pellmar::ui
