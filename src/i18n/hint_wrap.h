#pragma once
// Wrapping of control hints for the language files.

#include <cstddef>
#include <string>
#include <string_view>

namespace pellmar {

constexpr std::size_t kHintColumns = 45;

// Breaks a text into lines of at most `columns` columns with CR LF. A break
// goes only after a "." or ":" (the last one before the limit is passed) and
// after any further "." and ":" that follow it at once; existing CR LF pairs
// stay line breaks; text inside single or double quotes is never broken.
// A line without such a character stays long. Columns count characters of
// UTF-8 text. Only CR LF pairs are inserted; no character is lost.
std::string WrapHintText(std::string_view text, std::size_t columns = kHintColumns);

// A hint field of a value line: the part before the first "|" wrapped, then
// "|" and the part after it when that part is not blank (it is not wrapped).
std::string BuildHintText(std::string_view field);

// A hint as it is written to a value line: every CR and LF removed.
std::string RemoveLineBreaks(std::string_view text);

}  // namespace pellmar
