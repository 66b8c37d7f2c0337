/*
 * Implements the base-77 digits ('0' to '>' for 0 to 14, 'A' to '~' for 15 to 76), the "@" escape
 * of stored names and directory-key arithmetic. A key is a run of two-digit groups, one per level,
 * with the deepest level first. NextDirKey derives each new key from the previous row's key, which
 * relies on rows being appended depth first. ParentDirKey goes up a level by dropping the first
 * group.
 */
#include "scan/catalogue_codec.h"

#include "common/text.h"

namespace pellmar {
namespace {

// Marks an "@" of the name itself; its value (280) is above every byte.
constexpr std::string_view kAtEscape = "@1~";

}  // namespace

int Base77DigitValue(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= '0' && u <= '>')
        return u - '0';
    if (u >= 'A' && u <= '~')
        return u - 'A' + 15;
    return -1;
}

char Base77Digit(int value) {
    return static_cast<char>(value < 15 ? '0' + value : 'A' + (value - 15));
}

std::string EncodeBase77(uint64_t value, int width) {
    std::string digits;
    while (value > 0) {
        digits.insert(digits.begin(), Base77Digit(static_cast<int>(value % 77)));
        value /= 77;
    }
    if (width <= 0)
        return {};
    std::size_t w = static_cast<std::size_t>(width);
    if (digits.size() < w)
        digits.insert(0, w - digits.size(), '0');
    // Only the low width digits survive: with width 2, 5929 (77 squared) encodes as "00".
    return digits.substr(digits.size() - w);
}

uint64_t DecodeBase77(std::string_view text) {
    uint64_t value = 0;
    for (char c : text) {
        int d = Base77DigitValue(c);
        value = value * 77 + static_cast<uint64_t>(d < 0 ? 0 : d);
    }
    return value;
}

std::string EncodeStoredName(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 8);
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(name[i]);
        if (b >= 128) {
            // v runs 1 to 128, so the first digit is always '0' or '1'; byte 195 gives v 68 and
            // "@0v".
            int v = b - 127;
            out += '@';
            out += static_cast<char>('0' + v / 77);
            out += Base77Digit(v % 77);
        } else if (b == '@' && i + 1 < name.size() && (name[i + 1] == '0' || name[i + 1] == '1')) {
            out += kAtEscape;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

std::string DecodeStoredName(std::string_view stored) {
    std::string out;
    out.reserve(stored.size());
    std::size_t i = 0;
    while (i < stored.size()) {
        if (stored[i] == '@' && i + 2 < stored.size() &&
            (stored[i + 1] == '0' || stored[i + 1] == '1')) {
            if (stored.substr(i, 3) == kAtEscape) {
                out += '@';
                i += 3;
                continue;
            }
            // As the stored form was always read: a non-digit counts 0.
            int d = Base77DigitValue(stored[i + 2]);
            int v = (stored[i + 1] - '0') * 77 + (d < 0 ? 0 : d) + 127;
            // Above 255 (as "@1f" gives 256) it is no byte, and the "@" is copied as text.
            if (v <= 255) {
                out += static_cast<char>(static_cast<unsigned char>(v));
                i += 3;
                continue;
            }
        }
        out += stored[i++];
    }
    return out;
}

std::string DirKeyGroup(int position) {
    return EncodeBase77(static_cast<uint64_t>(position < 0 ? 0 : position), 2);
}

std::string NextDirKey(std::optional<std::string_view> lastKey, std::string_view relativePath) {
    // The trailing "//" leaves an empty field after the last component, marking it last and ending
    // the loop.
    std::string r = StripLeading(std::string(relativePath) + "//", "/");
    if (IsBlank(r))
        r = std::string(kRootDirName) + "//";
    if (!lastKey)
        return std::string(kRootDirKey);
    const std::string_view last = *lastKey;
    const long long length = static_cast<long long>(last.size());
    std::string key;
    for (int a = 0;; ++a) {
        std::string part = SplitField(r, "/", a);
        if (part.empty())
            break;
        // Two characters of the last key, a groups from its end.
        const long long start = length - 2 * a - 2;
        // For the new row's own folder, the group is the last key's group at that level plus one,
        // or "00" when the last key has no such level. After "01" (folder A), "A/B" gets "0001";
        // after that, "A/C" gets "0101".
        if (SplitField(r, "/", a + 1).empty()) {
            if (start < 0)
                key.insert(0, kRootDirKey);
            else
                key.insert(
                    0, EncodeBase77(
                           DecodeBase77(last.substr(static_cast<std::size_t>(start), 2)) + 1, 2));
        } else if (start >= 0) {
            // Ancestor levels reuse the last key's group for the same level, counted from its end.
            key.insert(0, last.substr(static_cast<std::size_t>(start), 2));
        }
    }
    return key;
}

std::string ParentDirKey(std::string_view key) {
    // A single group has the root as parent, save the root key itself.
    if (key.size() <= 2)
        return key == kRootDirKey ? std::string() : std::string(kRootDirKey);
    return std::string(key.substr(2));
}

}  // namespace pellmar
