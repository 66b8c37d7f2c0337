#pragma once
// Small text helpers used all over the system. Texts are byte strings
// (UTF-8 on this platform); positions and lengths count bytes.

#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

// True when the text is empty after removing leading and trailing blanks
// and control characters (every byte up to code 32).
bool IsBlank(std::string_view text);

// The text without leading and trailing bytes of code 32 or below.
std::string Trim(std::string_view text);

// Field n (from 0) of the text split at the separator, or empty when the
// text has fewer fields. A trailing separator does not open an empty field.
std::string SplitField(std::string_view text, std::string_view separator, int n);

// All fields of the text split at the separator (every occurrence; an empty
// text gives one empty field).
std::vector<std::string> SplitAll(std::string_view text, std::string_view separator);

// The text with every leading / trailing repetition of the affix removed.
std::string StripLeading(std::string_view text, std::string_view prefix);
std::string StripTrailing(std::string_view text, std::string_view suffix);

// Reads a decimal integer with an optional sign; false when the text is not one
// (or does not fit in 64 bits).
bool TryParseInt(std::string_view text, long long& value);

// The integer value of the text; when the text is blank or no integer, the
// integer value of the default text (0 when that is no integer either).
long long IntOrDefault(std::string_view text, std::string_view defaultText);

// The text brought to exactly `length` bytes: cut, or filled on the left.
std::string PadLeftTo(std::string_view text, std::size_t length, char fill);

// ASCII-only letter case helpers (names and keys of stored files).
std::string ToLowerAscii(std::string_view text);
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
// Not empty and only the ASCII digits 0 to 9.
bool AllDigits(std::string_view text);

}  // namespace pellmar
