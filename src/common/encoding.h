#pragma once
// Text encodings of stored files: this build writes UTF-8; files written by
// a Windows installation are Windows-1250 and are converted on reading.

#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

bool IsValidUtf8(std::string_view bytes);

// Windows-1250 bytes to UTF-8 (the five unassigned bytes map to U+0080..U+009F).
std::string Cp1250ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1250; nullopt when a character has no Windows-1250 byte
// or the input is not valid UTF-8.
std::optional<std::string> Utf8ToCp1250(std::string_view utf8);

// The text of a stored text file: UTF-8 as is (a leading byte-order mark is
// dropped), anything else read as Windows-1250.
std::string DecodeTextFile(std::string_view bytes);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace pellmar
