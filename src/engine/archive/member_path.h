#pragma once
// Member names and the paths they may be written to.

#include <optional>
#include <string>
#include <string_view>

namespace pellmar::archive {

// The relative path a member may be extracted to, with "/" between parts
// (a folder member keeps no trailing "/"), or nullopt when the name would
// leave the target folder or is no path at all: an absolute name, a leading
// drive ("C:" as a part, or "C:\..."), a ".." part, a NUL byte, or nothing but "." and empty
// parts. Empty and "." parts are dropped. Names use "/" only; a backslash
// is an ordinary character of a Linux name (readers turn the "\" of
// archives made on Windows into "/" before this check).
std::optional<std::string> SafeMemberPath(std::string_view name);

// The display name of stored name bytes: as they are when flagged UTF-8 or
// valid UTF-8, otherwise read as Windows-1250 (archives of a Windows
// installation). `windowsHost`: "\" separates folders as well.
std::string DecodeMemberName(std::string_view raw, bool utf8Flag, bool windowsHost);

}  // namespace pellmar::archive
