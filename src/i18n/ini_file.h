#pragma once
// A plain ini file as the language list and the settings file use it:
// "[section]" headers, key=value lines. Sections keep their file order.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellmar {

struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;  // in file order
};

class IniFile {
  public:
    // Parses decoded text. Lines are trimmed; a line opening with "[" is a
    // header (the name up to "]", trimmed); a line opening with ";" is a
    // comment; other lines with "=" are key=value with both sides trimmed
    // and one pair of matching quotes around the value removed. Lines
    // before the first header and lines without "=" are ignored.
    static IniFile Parse(std::string_view text);

    // Reads a file (UTF-8, or Windows-1250 converted); an empty file when it
    // does not exist. Throws Error naming the file when it cannot be read.
    static IniFile Load(const std::string& path);

    const std::vector<IniSection>& Sections() const { return sections_; }

    // The first section of that name, ignoring ASCII letter case.
    const IniSection* FindSection(std::string_view name) const;

    // The first value of the key in the section (names ignore ASCII letter
    // case); the default when the section or key is missing.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue = {}) const;

    // The value read as a decimal integer; the default when it does not read.
    long long ReadInteger(std::string_view section, std::string_view key,
                          long long defaultValue) const;

  private:
    std::vector<IniSection> sections_;
};

// The value of a section, as ReadString does for the file.
std::string IniValue(const IniSection& section, std::string_view key,
                     std::string_view defaultValue = {});

}  // namespace pellmar
