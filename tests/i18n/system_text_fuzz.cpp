// Feeds arbitrary bytes through the system text file's reading: every
// section read is exactly the run of lines after its first header up to an
// empty line or the next header, and the holder's text reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/encoding.h"
#include "common/string_holder.h"
#include "common/text.h"
#include "i18n/system_texts.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// The section as a plain walk over the lines finds it.
std::vector<std::string> Expected(const std::vector<std::string>& lines, std::string_view name) {
    std::string header = "[" + std::string(name) + "]";
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < lines.size() && !pellmar::EqualsNoCaseAscii(lines[i], header))
        ++i;
    for (++i; i < lines.size() && !lines[i].empty() && lines[i][0] != '['; ++i)
        out.push_back(lines[i]);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pellmar;
    TStringHolder holder;
    holder.LoadText(DecodeTextFile(std::string_view(reinterpret_cast<const char*>(data), size)));
    for (const auto& line : holder.Strings)
        Check(line.find_first_of("\r\n") == std::string::npos && IsValidUtf8(line));

    TStringHolder again;
    again.LoadText(holder.Text());
    Check(again.Strings == holder.Strings);

    std::vector<std::string> names(std::begin(system_sections::kAll),
                                   std::end(system_sections::kAll));
    for (const auto& line : holder.Strings)
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']' && names.size() < 40)
            names.push_back(line.substr(1, line.size() - 2));
    for (const auto& name : names) {
        auto list = holder.GetSection(name);
        Check(list == Expected(holder.Strings, name));
        for (const auto& entry : list)
            Check(!entry.empty() && entry.front() != '[');
    }
    return 0;
}
