#pragma once
// A language's property file applied to every window at once, open or
// hidden, with one notice when the file is missing or has entries that
// cannot be applied: the windows then keep their built-in texts there.

#include <QString>
#include <string>

namespace pellmar::ui {

// Runs every window's texts step over `propertyFile` (empty: the built-in
// texts). Returns the notice shown, empty when there was none.
QString ApplyPropertyFileToAll(const std::string& propertyFile);

// Shows one notice about the language, as the property file's notices are
// shown (not modal).
void ShowLanguageNotice(const QString& text);

// The last notice shown and how many were shown (tests).
QString LastLanguageNotice();
int LanguageNoticeCount();

}  // namespace pellmar::ui
