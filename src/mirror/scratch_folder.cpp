/*
 * Creates a uniquely named folder under the system temporary folder on construction and removes
 * it, with its contents, on destruction; WriteList puts text files inside it.
 */
#include "mirror/scratch_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/errors.h"
#include "common/files.h"

namespace pellmar {

ScratchFolder::ScratchFolder() {
    std::string pattern = SystemTempDir() + "pellmar-mirror-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so after success `pattern` holds the path of
    // the folder it created.
    if (!::mkdtemp(pattern.data()))
        throw Error("Cannot create a temporary folder in \"" + SystemTempDir() +
                    "\": " + std::strerror(errno));
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind silently.
    std::filesystem::remove_all(path_, ec);
}

std::string ScratchFolder::WriteList(const std::string& name,
                                     const std::vector<std::string>& lines) const {
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    const std::string path = JoinPath(path_, name);
    WriteFileAtomic(path, text);
    return path;
}

}  // namespace pellmar
