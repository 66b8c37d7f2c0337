/*
 * Reads and writes a session's extras, its keep policy and mirror target, as INI-style text with
 * Keep and Mirror sections, and parses the values they hold. ParseSessionExtras walks the text
 * line by line and checks each value with ParseKeepCount, ParseFreeSpaceFloor or
 * CheckMirrorTarget, which Confirm in the editor also uses. FormatSessionExtras writes only the
 * values that are set. A FreeSpaceFloor holds either a percentage or a byte count. Saving empty
 * extras removes the file, and a missing file loads as empty extras.
 */
#include "sessions/session_extras.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"

namespace pellmar {

namespace {

constexpr const char* kKeepSection = "Keep";
constexpr const char* kMirrorSection = "Mirror";

// Ties each keep key to its command-line option, named in error messages, and to the KeepPolicy
// field it sets; parsing and formatting share this table.
struct KeepKey {
    const char* key;
    const char* option;
    unsigned KeepPolicy::*field;
};
constexpr KeepKey kKeepKeys[] = {
    {"Last", "--keep-last", &KeepPolicy::last},
    {"Daily", "--keep-daily", &KeepPolicy::daily},
    {"Weekly", "--keep-weekly", &KeepPolicy::weekly},
    {"Monthly", "--keep-monthly", &KeepPolicy::monthly},
    {"Yearly", "--keep-yearly", &KeepPolicy::yearly},
};
constexpr const char* kMinFreeKey = "MinFree";
constexpr const char* kRemoteKey = "Remote";

struct SizeUnit {
    char letter;
    unsigned shift;
};
// Binary units: K is 2^10 bytes, up to P at 2^50.
constexpr SizeUnit kUnits[] = {{'K', 10}, {'M', 20}, {'G', 30}, {'T', 40}, {'P', 50}};

// Control bytes are those below 32 and DEL; bytes of 128 and above pass.
bool HasControlCharacter(std::string_view text) {
    for (unsigned char c : text)
        if (c < 32 || c == 127)
            return true;
    return false;
}

std::optional<std::uint64_t> ParseWhole(std::string_view digits) {
    // Only plain digits are accepted, at most 19 of them; "", "+5", "-1" and "5 " give nullopt.
    if (digits.empty() || !AllDigits(digits) || digits.size() > 19)
        return std::nullopt;
    long long v = 0;
    if (!TryParseInt(digits, v) || v < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

}  // namespace

std::uint64_t FreeSpaceFloor::RequiredBytes(std::uint64_t diskBytes) const {
    // Splitting by 100 keeps diskBytes * percent from overflowing: 1050 bytes at 10% gives 10 * 10
    // + 50 * 10 / 100 = 105.
    if (percent != 0)
        return diskBytes / 100 * percent + diskBytes % 100 * percent / 100;
    return bytes;
}

std::string FreeSpaceFloor::Text() const {
    if (percent != 0)
        return std::to_string(percent) + "%";
    // With neither a percent nor bytes the floor is unset and prints as an empty string.
    if (bytes == 0)
        return {};
    // The largest unit that divides the size, so the text reads back exactly.
    for (auto it = std::rbegin(kUnits); it != std::rend(kUnits); ++it) {
        // Tried from P down. For 3221225472 bytes, 2^50 and 2^40 do not divide it but 2^30 does,
        // giving "3G".
        std::uint64_t unit = std::uint64_t{1} << it->shift;
        if (bytes % unit == 0)
            return std::to_string(bytes / unit) + it->letter;
    }
    return std::to_string(bytes) + "B";
}

unsigned ParseKeepCount(std::string_view option, std::string_view text) {
    std::string trimmed = Trim(text);
    auto v = ParseWhole(trimmed);
    // The count must be 1..kMaxKeepCount; the error quotes the untrimmed text and the option name.
    if (!v || *v < 1 || *v > kMaxKeepCount)
        throw InputError(Message(Msg::BadKeepCount, {std::string(text), std::string(option),
                                                     std::to_string(kMaxKeepCount)}));
    return static_cast<unsigned>(*v);
}

FreeSpaceFloor ParseFreeSpaceFloor(std::string_view text) {
    std::string t = Trim(text);
    auto bad = [&] { return InputError(Message(Msg::BadFreeSpaceFloor, {std::string(text)})); };
    FreeSpaceFloor floor;
    if (EndsWith(t, "%")) {
        // "20%" gives percent 20, and the digits must sit directly before the '%'.
        auto v = ParseWhole(std::string_view(t).substr(0, t.size() - 1));
        // 0% keeps nothing free and 100% can never be met.
        if (!v || *v < 1 || *v > 99)
            throw bad();
        floor.percent = static_cast<unsigned>(*v);
        return floor;
    }
    // Only ASCII letters are upper-cased.
    std::string upper = t;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // "5gib" becomes "5GIB", then "5GB" here, then "5G" below.
    if (EndsWith(upper, "IB"))
        upper.erase(upper.size() - 2), upper += 'B';
    // A trailing B is dropped only after a unit letter; after a digit it stays and then fails the
    // unit lookup.
    if (upper.size() >= 2 && upper.back() == 'B' &&
        !(upper[upper.size() - 2] >= '0' && upper[upper.size() - 2] <= '9'))
        upper.pop_back();
    if (upper.empty())
        throw bad();
    const SizeUnit* unit = nullptr;
    for (const auto& u : kUnits)
        if (upper.back() == u.letter)
            unit = &u;
    // A bare number is refused: "1000" could be meant as bytes or as megabytes.
    if (!unit)
        throw bad();
    auto v = ParseWhole(std::string_view(upper).substr(0, upper.size() - 1));
    // The shifted value must fit in 64 bits: with G (shift 30) the largest accepted number is 2^34
    // - 1.
    if (!v || *v == 0 || *v > (std::numeric_limits<std::uint64_t>::max() >> unit->shift))
        throw bad();
    floor.bytes = *v << unit->shift;
    return floor;
}

void CheckMirrorTarget(std::string_view text) {
    // Apart from these checks, the target is kept exactly as given.
    if (IsBlank(text) || HasControlCharacter(text) || Trim(text) != text)
        throw InputError(Message(Msg::BadMirrorTarget, {std::string(text)}));
}

bool MirrorIsLocalFolder(std::string_view mirror) {
    std::size_t colon = mirror.find(':');
    // No colon, or a leading colon, means a local path.
    if (colon == std::string_view::npos || colon == 0)
        return true;
    std::size_t slash = mirror.find('/');
    // A slash before the first colon is also local: "/data/a:b" is a folder, while "host:/backup"
    // is not.
    return slash != std::string_view::npos && slash < colon;
}

std::string FormatSessionExtras(const SessionExtras& extras) {
    // Lines end in CRLF; zero counts and an unset floor are left out.
    if (extras.IsEmpty())
        return {};
    std::string out;
    auto line = [&out](const std::string& text) { out += text + "\r\n"; };
    if (!extras.keep.IsEmpty()) {
        line(std::string("[") + kKeepSection + "]");
        for (const auto& k : kKeepKeys)
            if (unsigned v = extras.keep.*(k.field))
                line(std::string(k.key) + " = " + std::to_string(v));
        if (extras.keep.minFree.IsSet())
            line(std::string(kMinFreeKey) + " = " + extras.keep.minFree.Text());
    }
    if (!extras.mirror.empty()) {
        line(std::string("[") + kMirrorSection + "]");
        line(std::string(kRemoteKey) + " = " + extras.mirror);
    }
    return out;
}

SessionExtras ParseSessionExtras(std::string_view bytes, const std::string& path) {
    std::string text = DecodeTextFile(bytes);
    SessionExtras extras;
    std::string section;
    // Holds the canonical "section/key" of each accepted key, so a repeat is caught whatever its
    // case.
    std::vector<std::string> seen;  // "section/key", each may appear once
    std::size_t lineNo = 0;
    std::size_t pos = 0;
    // The `<=` lets a last line without a terminator be read; after a final newline, one empty
    // line is visited and skipped.
    while (pos <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view raw(text.data() + pos, end - pos);
        ++lineNo;
        // CRLF counts as one terminator; a lone CR or LF also ends a line.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            pos = end + 2;
        else
            pos = end + 1;
        // Captures lineNo, so every message carries the path and the 1-based line number.
        auto fail = [&](const std::string& why) {
            return InputError(Message(Msg::ExtrasLineBad, {path, std::to_string(lineNo), why}));
        };
        std::string line = Trim(raw);
        // Blank lines and lines starting with ';' are skipped.
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                throw fail(Text(Msg::ExtrasBadHeader));
            std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
            // Section names match without regard to case and are stored in canonical form.
            if (EqualsNoCaseAscii(name, kKeepSection))
                section = kKeepSection;
            else if (EqualsNoCaseAscii(name, kMirrorSection))
                section = kMirrorSection;
            else
                throw fail(Message(Msg::ExtrasUnknownSection, {name}));
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw fail(Text(Msg::ExtrasNoValue));
        // A key before any section header is an error.
        if (section.empty())
            throw fail(Text(Msg::ExtrasNoSection));
        std::string key = Trim(std::string_view(line).substr(0, eq));
        std::string value = Trim(std::string_view(line).substr(eq + 1));
        // Set to the canonical key before its value is parsed, so "last" and "LAST" both become
        // "Keep/Last".
        std::string where;
        try {
            if (section == kKeepSection) {
                const KeepKey* keepKey = nullptr;
                for (const auto& k : kKeepKeys)
                    if (EqualsNoCaseAscii(key, k.key))
                        keepKey = &k;
                if (keepKey) {
                    where = std::string(kKeepSection) + "/" + keepKey->key;
                    extras.keep.*(keepKey->field) = ParseKeepCount(keepKey->option, value);
                } else if (EqualsNoCaseAscii(key, kMinFreeKey)) {
                    where = std::string(kKeepSection) + "/" + kMinFreeKey;
                    extras.keep.minFree = ParseFreeSpaceFloor(value);
                } else {
                    throw fail(Message(Msg::ExtrasUnknownKey, {key, section}));
                }
            } else if (EqualsNoCaseAscii(key, kRemoteKey)) {
                where = std::string(kMirrorSection) + "/" + kRemoteKey;
                CheckMirrorTarget(value);
                extras.mirror = value;
            } else {
                throw fail(Message(Msg::ExtrasUnknownKey, {key, section}));
            }
        } catch (const InputError& e) {
            // Errors from the value parsers are rewrapped with the path and line. Errors from fail
            // itself leave where empty and pass through unchanged.
            if (where.empty())
                throw;
            throw fail(e.what());
        }
        // Checked after the value is accepted, so a bad value is reported before a repeat.
        for (const auto& s : seen)
            if (s == where)
                throw fail(Message(Msg::ExtrasRepeatedKey, {key}));
        seen.push_back(where);
    }
    return extras;
}

SessionExtras LoadSessionExtras(const std::string& path) {
    // Only a confirmed missing file gives empty extras; any other failure of access falls through
    // to ReadWholeFile.
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT)
        return {};
    return ParseSessionExtras(ReadWholeFile(path), path);
}

void SaveSessionExtras(const std::string& path, const SessionExtras& extras) {
    if (extras.IsEmpty()) {
        // An already missing file is not an error; the folder is synced after the removal.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw Error(Message(Msg::ExtrasNotRemoved, {path, std::strerror(errno)}));
        SyncDirectory(FolderOf(path));
        return;
    }
    // Written through WriteFileAtomic.
    WriteFileAtomic(path, FormatSessionExtras(extras));
}

}  // namespace pellmar
