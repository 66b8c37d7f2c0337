/*
 * Reads and writes the program settings kept in one INI section. LoadSettings reads each key
 * through IniFile, and a value that does not parse becomes an InputError naming the file and the
 * key. SaveSettings does not rebuild the file. It edits the existing lines in place, using
 * Classify to find the same section and key lines that the reader would pick, and then appends any
 * keys that were not found.
 */
#include "shell/settings.h"

#include <array>
#include <climits>
#include <optional>
#include <string_view>
#include <utility>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/string_holder.h"
#include "common/text.h"
#include "i18n/ini_file.h"
#include "sessions/session_file.h"

namespace pellmar {

namespace {

constexpr std::string_view kSection = "Data";

// An empty value returns `missing`, so each key can have its own default. A parse failure is
// thrown again with the file path and the key added to the reader's own text.
bool ReadSettingsFlag(const IniFile& ini, const std::string& path, std::string_view key,
                      bool missing = false) {
    const std::string text = ini.ReadString(kSection, key);
    if (text.empty())
        return missing;
    try {
        return ReadFlag(text);
    } catch (const Error& e) {
        throw InputError(Message(Msg::SettingsBadValue, {path, std::string(key), e.what()}));
    }
}

// What the reader (IniFile::Parse) makes of one line; the writer must agree
// with it, or a rewritten key would stand where the reader does not look.
struct LineKind {
    std::optional<std::string> header;  // a "[name]" line
    std::optional<std::string> key;     // a key=value line
};

// For example, "  [ Data ]" gives header "Data", "[Data" with no ']' gives "Data", " Lang = 3"
// gives key "Lang", and a line starting with ';' or a blank line gives neither.
LineKind Classify(std::string_view raw) {
    const std::string line = Trim(raw);
    LineKind kind;
    if (line.empty() || line.front() == ';')
        return kind;
    if (line.front() == '[') {
        auto close = line.find(']');
        kind.header = Trim(std::string_view(line).substr(
            1, close == std::string::npos ? std::string::npos : close - 1));
        return kind;
    }
    if (auto eq = line.find('='); eq != std::string::npos)
        kind.key = Trim(std::string_view(line).substr(0, eq));
    return kind;
}

// Unlike the flags, a value made only of whitespace also counts as missing here and falls back to
// the default.
CompressionLevel ReadCompression(const IniFile& ini, const std::string& path) {
    const std::string text = ini.ReadString(kSection, "Compression");
    if (IsBlank(text))
        return kDefaultCompression;
    try {
        return ParseCompression(text);
    } catch (const Error& e) {
        throw InputError(Message(Msg::SettingsBadValue, {path, "Compression", e.what()}));
    }
}

}  // namespace

AppSettings LoadSettings(const std::string& iniPath) {
    const IniFile ini = IniFile::Load(iniPath);
    AppSettings s;
    s.ShowSysTray = ReadSettingsFlag(ini, iniPath, "ShowSysTray");
    s.BRWinStart = ReadSettingsFlag(ini, iniPath, "BRWinStart");
    s.BoxHint = ReadSettingsFlag(ini, iniPath, "BoxHint");
    s.AskOnExit = ReadSettingsFlag(ini, iniPath, "AskOnExit");
    const long long lang = ini.ReadInteger(kSection, "Lang", 0);
    // A value outside the int range falls back to 0 instead of being narrowed.
    s.Lang = lang < INT_MIN || lang > INT_MAX ? 0 : static_cast<int>(lang);
    s.NotifyFailures = ReadSettingsFlag(ini, iniPath, "Notify", true);
    s.Compression = ReadCompression(ini, iniPath);
    return s;
}

CompressionLevel LoadCompressionSetting(const std::string& iniPath) {
    // Loads the file again on its own, so only the Compression key can make it throw a bad-value
    // error.
    return ReadCompression(IniFile::Load(iniPath), iniPath);
}

void SaveSettings(const std::string& iniPath, const AppSettings& settings) {
    const std::array<std::pair<std::string_view, std::string>, 7> values = {{
        {"ShowSysTray", settings.ShowSysTray ? "1" : "0"},
        {"BRWinStart", settings.BRWinStart ? "1" : "0"},
        {"BoxHint", settings.BoxHint ? "1" : "0"},
        {"AskOnExit", settings.AskOnExit ? "1" : "0"},
        {"Lang", std::to_string(settings.Lang)},
        {"Notify", settings.NotifyFailures ? "1" : "0"},
        {"Compression", FormatCompression(settings.Compression)},
    }};
    auto lineOf = [](const auto& value) { return std::string(value.first) + "=" + value.second; };

    TStringHolder file;
    // A missing file starts with no lines, which takes the branch that appends a new section.
    if (FileExists(iniPath))
        file.LoadText(DecodeTextFile(ReadWholeFile(iniPath)));
    std::vector<std::string>& lines = file.Strings;

    // The reader takes the first section of the name and the first line of a
    // key in it, so those are the lines rewritten.
    std::optional<std::size_t> header;
    // The insert point for missing keys is the last non-blank line of the section, so new keys go
    // before the blank lines that separate it from the next section. For example, with "[Data]" at
    // 0, keys at 1 and 2, a blank at 3 and "[Other]" at 4, lastFilled is 2 and the insert happens
    // at 3.
    std::size_t lastFilled = 0;
    std::array<bool, values.size()> written{};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineKind kind = Classify(lines[i]);
        if (kind.header) {
            // Any header after the chosen section ends it, including a second "[Data]", which the
            // reader would not look at.
            if (header)
                break;
            if (EqualsNoCaseAscii(*kind.header, kSection)) {
                header = i;
                lastFilled = i;
            }
            continue;
        }
        if (!header)
            continue;
        if (!IsBlank(lines[i]))
            lastFilled = i;
        if (!kind.key)
            continue;
        for (std::size_t k = 0; k < values.size(); ++k) {
            // Only the first line of each key is rewritten, because written[k] stops the match.
            // Later duplicate lines stay as they are.
            if (!written[k] && EqualsNoCaseAscii(*kind.key, values[k].first)) {
                lines[i] = lineOf(values[k]);
                written[k] = true;
                break;
            }
        }
    }

    std::vector<std::string> missing;
    for (std::size_t k = 0; k < values.size(); ++k)
        if (!written[k])
            missing.push_back(lineOf(values[k]));
    if (header) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastFilled + 1), missing.begin(),
                     missing.end());
    } else {
        // With no section in the file, all seven keys are added under a new header at the end.
        lines.push_back("[" + std::string(kSection) + "]");
        lines.insert(lines.end(), missing.begin(), missing.end());
    }
    WriteFileAtomic(iniPath, file.Text());
}

}  // namespace pellmar
