/*
 * Keeps the text as a vector of lines, and every lookup starts from FindHeader's index of a header
 * and scans forward. GetSection and ReadValue stop at an empty line or a header, while WriteValue
 * and EraseSection stop only at a header. WriteValue, EraseSection and AddSection report through
 * Changed to OnStringsWrite, but LoadText and LoadFile replace the lines without calling it.
 */
#include "common/string_holder.h"

#include "common/encoding.h"
#include "common/files.h"
#include "common/text.h"

namespace pellmar {

namespace {
bool IsHeaderLine(std::string_view line) {
    return !line.empty() && line.front() == '[';
}
}  // namespace

long TStringHolder::FindHeader(std::string_view section) const {
    // The whole line must equal the bracketed name, so blanks around it or inside the brackets
    // give no match, and the first match wins.
    std::string header = "[" + std::string(section) + "]";
    for (std::size_t i = 0; i < Strings.size(); ++i)
        if (EqualsNoCaseAscii(Strings[i], header))
            return static_cast<long>(i);
    return -1;
}

void TStringHolder::GetSection(std::string_view name, std::vector<std::string>& list) const {
    list.clear();
    long h = FindHeader(name);
    if (h < 0)
        return;
    for (std::size_t i = static_cast<std::size_t>(h) + 1; i < Strings.size(); ++i) {
        const std::string& line = Strings[i];
        if (line.empty() || IsHeaderLine(line))
            break;
        list.push_back(line);
    }
}

std::vector<std::string> TStringHolder::GetSection(std::string_view name) const {
    std::vector<std::string> list;
    GetSection(name, list);
    return list;
}

bool TStringHolder::LineCountsFor(std::string_view line, std::string_view key, std::string* value) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    if (!EqualsNoCaseAscii(Trim(line.substr(0, eq)), key))
        return false;
    // A line "Key = " with a blank value counts for no key, so readers fall through to the next
    // line or to the default.
    std::string v = Trim(line.substr(eq + 1));
    if (v.empty())
        return false;
    if (value)
        *value = std::move(v);
    return true;
}

std::string TStringHolder::ReadValue(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const {
    std::vector<std::string> lines;
    GetSection(section, lines);
    std::string value;
    for (const auto& line : lines)
        if (LineCountsFor(line, key, &value))
            return value;
    return std::string(defaultValue);
}

void TStringHolder::WriteValue(std::string_view section, std::string_view key,
                               std::string_view value) {
    long h = FindHeader(section);
    if (h < 0)
        return;
    std::string newLine = std::string(key) + " = " + std::string(value);
    std::size_t i = static_cast<std::size_t>(h) + 1;
    for (; i < Strings.size(); ++i) {
        if (IsHeaderLine(Strings[i]))
            break;
        // A key line whose value is blank is not matched here, so it stays and the new line is
        // inserted further down.
        if (LineCountsFor(Strings[i], key, nullptr)) {
            Strings[i] = newLine;
            Changed();
            return;
        }
    }
    // i is now the next header's index or the end, so the line lands directly before that header,
    // after any empty lines between.
    Strings.insert(Strings.begin() + static_cast<long>(i), newLine);
    Changed();
}

void TStringHolder::EraseSection(std::string_view section) {
    long h = FindHeader(section);
    if (h >= 0) {
        std::size_t end = static_cast<std::size_t>(h) + 1;
        while (end < Strings.size() && !IsHeaderLine(Strings[end]))
            ++end;
        Strings.erase(Strings.begin() + h, Strings.begin() + static_cast<long>(end));
    }
    // Changed is called even when the section did not exist.
    Changed();
}

void TStringHolder::AddSection(std::string_view section) {
    EraseSection(section);
    Strings.push_back("[" + std::string(section) + "]");
    Changed();
}

void TStringHolder::LoadText(std::string_view text) {
    Strings.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF counts as one line end, and a lone CR or LF counts as one each; e.g. "a\r\nb\n\nc"
        // gives "a", "b", "", "c".
        if (text[i] == '\r' || text[i] == '\n') {
            Strings.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // A final line without a line end is kept, and text ending in a line end adds no empty last
    // line.
    if (start < text.size())
        Strings.emplace_back(text.substr(start));
}

bool TStringHolder::LoadFile(const std::string& path) {
    if (!FileExists(path))
        return false;
    LoadText(DecodeTextFile(ReadWholeFile(path)));
    return true;
}

std::string TStringHolder::Text() const {
    std::string out;
    for (const auto& line : Strings) {
        out += line;
        // Each line gets CR LF, so LoadText of this text gives back the same lines.
        out += "\r\n";
    }
    return out;
}

bool TStringHolder::SaveFile(const std::string& path) const {
    WriteFileAtomic(path, Text());
    return FileExists(path);
}

void TStringHolder::Changed() {
    if (OnStringsWrite)
        OnStringsWrite();
}

}  // namespace pellmar
