/*
 * Byte-wise text equality, ordering, wildcard matching and substring search, each optionally
 * folding case through UpperByte so that only ASCII letters fold. MatchPattern cuts a pattern at
 * its "*"s and checks each piece with PartMatchesAt, where "?" takes any one byte; FindText scans
 * with the same byte rule.
 */
#include "store/text_match.h"

#include <algorithm>

namespace pellmar {

namespace {

bool SameByte(char a, char b, bool ignoreCase) {
    if (!ignoreCase)
        return a == b;
    return UpperByte(static_cast<uint8_t>(a)) == UpperByte(static_cast<uint8_t>(b));
}

// A part of a pattern (no "*") against text of the same length.
bool PartMatchesAt(std::string_view text, std::size_t at, std::string_view part, bool ignoreCase) {
    // A part that would run past the end counts as no match, so callers may try any position
    // without a bounds check of their own.
    if (at + part.size() > text.size())
        return false;
    for (std::size_t i = 0; i < part.size(); ++i)
        if (part[i] != '?' && !SameByte(text[at + i], part[i], ignoreCase))
            return false;
    return true;
}

}  // namespace

bool SameText(std::string_view a, std::string_view b, bool ignoreCase) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameByte(a[i], b[i], ignoreCase))
            return false;
    return true;
}

int CompareText(std::string_view a, std::string_view b, bool ignoreCase) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t x = static_cast<uint8_t>(a[i]);
        uint8_t y = static_cast<uint8_t>(b[i]);
        if (ignoreCase) {
            x = UpperByte(x);
            y = UpperByte(y);
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Equal up to the shorter length: the shorter text sorts first, so "ab" comes before "abc".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool MatchPattern(std::string_view text, std::string_view pattern, bool ignoreCase) {
    std::size_t star = pattern.find('*');
    // With no "*" the pattern must match position for position, so "a?c" covers "abc" but not
    // "abcd".
    if (star == std::string_view::npos)
        return pattern.size() == text.size() && PartMatchesAt(text, 0, pattern, ignoreCase);
    std::string_view head = pattern.substr(0, star);
    if (!PartMatchesAt(text, 0, head, ignoreCase))
        return false;
    std::size_t matched = head.size();
    std::size_t lastStar = pattern.rfind('*');
    std::string_view tail = pattern.substr(lastStar + 1);
    // Middle parts, each at its first occurrence after what matched so far.
    std::size_t pos = star + 1;
    while (pos < lastStar) {
        std::size_t next = pattern.find('*', pos);
        std::string_view part = pattern.substr(pos, next - pos);
        pos = next + 1;
        // Adjacent stars ("a**b") leave an empty part, which fits anywhere and is skipped.
        if (part.empty())
            continue;
        bool found = false;
        // The search starts at the end of the previous match, so parts never overlap, and a later
        // occurrence is never tried after a first one is taken.
        for (std::size_t at = matched; at + part.size() <= text.size(); ++at) {
            if (PartMatchesAt(text, at, part, ignoreCase)) {
                matched = at + part.size();
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    // The tail may not reach back into matched text: "ab*b" against "ab" matches the head up to 2
    // and leaves 0 bytes for the one-byte tail, so it fails. The subtraction cannot wrap, since
    // the head and middle checks keep matched within the text.
    if (tail.size() > text.size() - matched)
        return false;
    return PartMatchesAt(text, text.size() - tail.size(), tail, ignoreCase);
}

std::size_t FindText(std::string_view needle, std::string_view haystack, bool ignoreCase) {
    if (needle.empty() || needle.size() > haystack.size())
        return 0;
    for (std::size_t at = 0; at + needle.size() <= haystack.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < needle.size() && same; ++i)
            same = SameByte(haystack[at + i], needle[i], ignoreCase);
        // Positions are 1-based so that 0 can mean absent.
        if (same)
            return at + 1;
    }
    return 0;
}

}  // namespace pellmar
