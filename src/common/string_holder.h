#pragma once
// A sectioned text in memory: header lines "[name]", value lines
// key " = " value; a section ends at an empty line or the next header.
// Reads and writes session files, property files and the system text file.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

class TStringHolder {
  public:
    std::vector<std::string> Strings;
    std::string SeparateChar = "\xC2\xA6";  // "¦", for callers that split lines themselves
    std::function<void()> OnStringsWrite;

    // The lines of a section (case-insensitive name), up to the first empty
    // line or line beginning with "["; empty when the header is missing.
    void GetSection(std::string_view name, std::vector<std::string>& list) const;
    std::vector<std::string> GetSection(std::string_view name) const;

    // The trimmed value of the first line of the section whose trimmed key
    // equals `key` (ignoring ASCII case) and whose trimmed value is not empty;
    // otherwise the default.
    std::string ReadValue(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;

    // Replaces the key's line of the section or inserts one before the next
    // header; nothing when the section does not exist.
    void WriteValue(std::string_view section, std::string_view key, std::string_view value);

    // Deletes the header and every following line up to the next header.
    void EraseSection(std::string_view section);
    // EraseSection, then appends the header at the end.
    void AddSection(std::string_view section);

    // Replaces the lines with the file's (UTF-8, or Windows-1250 converted);
    // false when the file does not exist. Throws Error when it cannot be read.
    bool LoadFile(const std::string& path);
    // Replaces the lines with those of a text (CR LF, LF or CR line ends).
    void LoadText(std::string_view text);
    // All lines, each followed by CR LF.
    std::string Text() const;
    // Writes Text() to the file as one atomic replacement; true when the
    // file exists afterwards. Throws Error when it cannot be written.
    bool SaveFile(const std::string& path) const;

  private:
    // Index of the first line equal to "[section]" ignoring case, or -1.
    long FindHeader(std::string_view section) const;
    // Whether a line counts for a key: has "=", trimmed key matches, value not blank.
    static bool LineCountsFor(std::string_view line, std::string_view key, std::string* value);
    void Changed();
};

}  // namespace pellmar
