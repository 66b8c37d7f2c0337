#include "engine/archive/member_path.h"

#include <algorithm>

#include "common/encoding.h"

namespace pellmar::archive {

std::optional<std::string> SafeMemberPath(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string out;
    bool first = true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        // A leading drive ("C:" as a whole part, or "C:\...") would leave the
        // target on Windows; refused so an archive means the same everywhere.
        // A Linux name such as "c:notes" stays an ordinary name.
        if (first && part.size() >= 2 && part[1] == ':' &&
            ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')) &&
            (part.size() == 2 || part[2] == '\\'))
            return std::nullopt;
        if (!out.empty())
            out += '/';
        out += part;
        first = false;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::string DecodeMemberName(std::string_view raw, bool utf8Flag, bool windowsHost) {
    std::string name = utf8Flag || IsValidUtf8(raw) ? std::string(raw) : Cp1250ToUtf8(raw);
    if (windowsHost)
        std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace pellmar::archive
