/*
 * Parses ini text into sections kept in file order, each holding its key-value pairs in file
 * order. Lookups scan in that order and compare names ignoring ASCII case, so when a name is
 * repeated the first section or key wins.
 */
#include "i18n/ini_file.h"

#include "common/encoding.h"
#include "common/files.h"
#include "common/string_holder.h"
#include "common/text.h"

namespace pellmar {

IniFile IniFile::Parse(std::string_view text) {
    TStringHolder lines;
    lines.LoadText(text);
    IniFile ini;
    for (const auto& raw : lines.Strings) {
        std::string line = Trim(raw);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            auto close = line.find(']');
            // Without "]" the rest of the line is the name. With it, the count close-1 takes the
            // characters between the brackets, so "[Data]" gives "Data". Any text after "]" is
            // ignored.
            std::string_view name = std::string_view(line).substr(
                1, close == std::string::npos ? std::string::npos : close - 1);
            ini.sections_.push_back(IniSection{Trim(name), {}});
            continue;
        }
        auto eq = line.find('=');
        // Lines before the first header, and lines without "=", are dropped.
        if (eq == std::string::npos || ini.sections_.empty())
            continue;
        std::string value = Trim(std::string_view(line).substr(eq + 1));
        // Only a matching pair of quotes is removed, so a value opening with one kind of quote and
        // closing with the other keeps both. A value of a single quote character stays as it is,
        // and two matching quotes become an empty value.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        ini.sections_.back().values.emplace_back(Trim(std::string_view(line).substr(0, eq)),
                                                 std::move(value));
    }
    return ini;
}

IniFile IniFile::Load(const std::string& path) {
    // A missing file gives an empty ini, in which every lookup returns its default.
    if (!FileExists(path))
        return IniFile();
    return Parse(DecodeTextFile(ReadWholeFile(path)));
}

const IniSection* IniFile::FindSection(std::string_view name) const {
    for (const auto& s : sections_)
        if (EqualsNoCaseAscii(s.name, name))
            return &s;
    return nullptr;
}

std::string IniValue(const IniSection& section, std::string_view key,
                     std::string_view defaultValue) {
    for (const auto& [k, v] : section.values)
        if (EqualsNoCaseAscii(k, key))
            return v;
    return std::string(defaultValue);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const IniSection* s = FindSection(section);
    return s ? IniValue(*s, key, defaultValue) : std::string(defaultValue);
}

long long IniFile::ReadInteger(std::string_view section, std::string_view key,
                               long long defaultValue) const {
    long long v = 0;
    // A missing key reads as empty text; whenever the text does not parse, the default is
    // returned.
    return TryParseInt(ReadString(section, key), v) ? v : defaultValue;
}

}  // namespace pellmar
