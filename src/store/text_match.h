#pragma once
// String comparison rules shared by filters and FindRecord: exact or
// letter-case-free equality, and the "*"/"?" pattern match.

#include <cstdint>
#include <string_view>

namespace pellmar {

// The fixed upper-case table: ASCII letters only, every other byte itself.
inline uint8_t UpperByte(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

bool SameText(std::string_view a, std::string_view b, bool ignoreCase);
// -1, 0, 1 in byte order (after the upper-case table when ignoring case).
int CompareText(std::string_view a, std::string_view b, bool ignoreCase);

// Whether `pattern` covers the whole of `text`: "*" any run of characters
// (none included), "?" exactly one. The part before the first "*" must
// start the text, each part between two "*"s is taken at its first
// occurrence after what matched so far, and the part after the last "*"
// must end the text without overlapping what matched before it.
bool MatchPattern(std::string_view text, std::string_view pattern, bool ignoreCase);

// 1-based position of `needle` in `haystack`, 0 when absent (an empty
// needle is absent).
std::size_t FindText(std::string_view needle, std::string_view haystack, bool ignoreCase);

}  // namespace pellmar
