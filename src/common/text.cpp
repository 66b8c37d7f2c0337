/*
 * Byte-level helpers that never look at encodings: blanks are bytes up to code 32, and case
 * folding touches only A to Z. Splitting, stripping and padding work on string_view slices and
 * copy the result out once.
 */
#include "common/text.h"

#include <algorithm>
#include <charconv>

namespace pellmar {

bool IsBlank(std::string_view text) {
    // Bytes of 128 and above, as in UTF-8 sequences, are not blank.
    for (unsigned char c : text)
        if (c > 32)
            return false;
    return true;
}

std::string Trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return std::string(text.substr(b, e - b));
}

std::string SplitField(std::string_view text, std::string_view separator, int n) {
    if (n < 0 || separator.empty())
        return {};
    std::string_view rest = text;
    std::string_view result;
    // Each round takes the next field from rest, and once rest is empty further rounds yield
    // empty; e.g. "a,b," with "," and n 2 gives "a", then "b" leaving rest empty, then empty.
    for (int i = 0; i <= n; ++i) {
        if (rest.empty()) {
            result = {};
            continue;
        }
        std::size_t p = rest.find(separator);
        if (p == std::string_view::npos) {
            result = rest;
            rest = {};
        } else {
            result = rest.substr(0, p);
            rest = rest.substr(p + separator.size());
        }
    }
    return std::string(result);
}

std::vector<std::string> SplitAll(std::string_view text, std::string_view separator) {
    std::vector<std::string> out;
    if (separator.empty()) {
        out.emplace_back(text);
        return out;
    }
    // Unlike SplitField, a trailing separator does end in an empty field: "a,b," gives "a", "b",
    // "".
    std::size_t start = 0;
    while (true) {
        std::size_t p = text.find(separator, start);
        if (p == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, p - start));
        start = p + separator.size();
    }
}

std::string StripLeading(std::string_view text, std::string_view prefix) {
    // An empty affix would never shorten the text, so the loop is skipped.
    if (prefix.empty())
        return std::string(text);
    while (!text.empty() && text.substr(0, prefix.size()) == prefix)
        text.remove_prefix(prefix.size());
    return std::string(text);
}

std::string StripTrailing(std::string_view text, std::string_view suffix) {
    if (suffix.empty())
        return std::string(text);
    while (!text.empty() && text.size() >= suffix.size() &&
           text.substr(text.size() - suffix.size()) == suffix)
        text.remove_suffix(suffix.size());
    return std::string(text);
}

bool TryParseInt(std::string_view text, long long& value) {
    if (text.empty())
        return false;
    std::size_t i = 0;
    bool negative = false;
    // The sign is read here because from_chars into an unsigned type takes neither "+" nor "-", so
    // "+" or "-" alone and "+-5" are rejected.
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size())
        return false;
    unsigned long long magnitude = 0;
    auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
    // No surrounding bytes are allowed, so " 5" and "5 " are no integer, and magnitudes beyond 64
    // unsigned bits fail here with an error.
    if (ec != std::errc() || ptr != text.data() + text.size())
        return false;
    if (negative) {
        // The magnitude 9223372036854775808 fits only as a negative value, so it maps straight to
        // INT64_MIN instead of negating an out-of-range long long.
        if (magnitude > 9223372036854775808ULL)
            return false;
        value =
            magnitude == 9223372036854775808ULL ? INT64_MIN : -static_cast<long long>(magnitude);
    } else {
        if (magnitude > 9223372036854775807ULL)
            return false;
        value = static_cast<long long>(magnitude);
    }
    return true;
}

long long IntOrDefault(std::string_view text, std::string_view defaultText) {
    long long v = 0;
    // TryParseInt accepts no blanks, so " 5" falls back too: IntOrDefault(" 5", "7") gives 7.
    if (!IsBlank(text) && TryParseInt(text, v))
        return v;
    if (TryParseInt(defaultText, v))
        return v;
    return 0;
}

std::string PadLeftTo(std::string_view text, std::size_t length, char fill) {
    // Cutting keeps the first bytes: "12345" at 3 gives "123", and "7" at 3 with '0' gives "007".
    if (text.size() >= length)
        return std::string(text.substr(0, length));
    return std::string(length - text.size(), fill) + std::string(text);
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a shorter text just compares unequal, and an empty
    // prefix always matches.
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace pellmar
