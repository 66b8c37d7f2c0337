// Feeds arbitrary bytes through the language list reader: the sections read
// back the same when written out again, and resolving any index gives paths
// inside the languages folder or a clear Error, never anything else.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/text.h"
#include "fuzz_checks.h"
#include "i18n/ini_file.h"
#include "i18n/language_paths.h"

namespace {

using namespace pellmar;
using fuzz::Check;

// Write puts a value in double quotes when it starts or ends with a blank or control byte, or is
// already wrapped in a matching pair of quotes. Parse trims blanks and strips enclosing quotes, so
// without this the value would not read back the same. An empty value is written bare as "k=".
bool NeedsQuotes(const std::string& v) {
    if (v.empty())
        return false;
    auto edge = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    bool quoted = v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\'');
    return edge(v.front()) || edge(v.back()) || quoted;
}

// Writes the sections in their parsed order: a header line, then one key=value line per stored
// value, every line ending in CR LF.
std::string Write(const IniFile& ini) {
    std::string out;
    for (const auto& s : ini.Sections()) {
        out += "[" + s.name + "]\r\n";
        for (const auto& [k, v] : s.values)
            out += k + "=" + (NeedsQuotes(v) ? "\"" + v + "\"" : v) + "\r\n";
    }
    return out;
}

// Sections are compared pairwise by position, so reordered sections count as a difference, just as
// a changed name or value set does.
bool SameIni(const IniFile& a, const IniFile& b) {
    if (a.Sections().size() != b.Sections().size())
        return false;
    for (std::size_t i = 0; i < a.Sections().size(); ++i)
        if (a.Sections()[i].name != b.Sections()[i].name ||
            a.Sections()[i].values != b.Sections()[i].values)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IniFile ini =
        IniFile::Parse(DecodeTextFile(std::string_view(reinterpret_cast<const char*>(data), size)));
    // Re-parsing what Write produced must give back the same sections.
    Check(SameIni(ini, IniFile::Parse(Write(ini))));

    // The folder is only a fixed prefix that the resolved paths are compared against.
    const std::string folder = "/opt/pellmar/languages";
    const std::string list = folder + "/Lang.ini";
    auto languages = LanguagesOf(ini);
    Check(languages.size() == ini.Sections().size());
    long long stored = ini.ReadInteger("Data", "Lang", 0);
    // Stored values beyond ±1000 count as 0 so the int cast cannot overflow; for example,
    // Lang=5000 gives a setting of 0.
    int setting = stored < -1000 || stored > 1000 ? 0 : static_cast<int>(stored);
    const int n = static_cast<int>(languages.size());
    // Probes below -1, then -1 itself (take the stored setting), both ends of the list, one past
    // its end, and the stored setting used as a direct index.
    for (int index : {-2, -1, 0, 1, n - 1, n, setting}) {
        bool valid = n > 0 && (index == -1 || (index >= 0 && index < n));
        try {
            LanguagePaths p = ResolveLanguagePaths(index, languages, folder, setting, list);
            Check(valid);
            // Index -1 takes the setting when it lies in range and the first language otherwise:
            // with n = 2 and Lang=7, chosen is 0.
            int chosen = index == -1 ? (setting >= 0 && setting < n ? setting : 0) : index;
            const LanguageEntry& lang = languages[static_cast<std::size_t>(chosen)];
            Check(p.shortName == lang.LangShort);
            Check(StartsWith(p.propertyFile, folder + "/") &&
                  EndsWith(p.propertyFile, "/Components.ini"));
            Check(StartsWith(p.systemTextFile, folder + "/") &&
                  EndsWith(p.systemTextFile, "/System.ksh"));
            for (const auto& [path, name] :
                 {std::pair{p.resourceFile, lang.ResFile}, std::pair{p.tipFile, lang.TipFile},
                  std::pair{p.helpFile, lang.HelpFile}}) {
                Check(path.empty() == name.empty());
                Check(path.empty() || StartsWith(path, folder + "/"));
                // No path keeps a backslash, even when the list names its files Windows-style.
                Check(path.find('\\') == std::string::npos);
            }
        } catch (const Error& e) {
            // Only an invalid index may throw, and the message must name the list file.
            Check(!valid && std::string_view(e.what()).find(list) != std::string_view::npos);
        }
    }
    return 0;
}
