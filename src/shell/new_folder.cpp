/*
 * Checks a folder name the user typed and creates that folder under a parent directory. Each
 * reason for refusal becomes an InputError the user can read. MakeNewFolder runs
 * CheckNewFolderName before mkdir. Something may take the name between the two steps, so both the
 * lstat check and the EEXIST branch end in the same "name taken" message.
 */
#include "shell/new_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"

namespace pellmar {

namespace {

// The limit counts bytes of the trimmed name, not characters: 128 two-byte characters make 256
// bytes and are refused.
constexpr std::size_t kMaxNameBytes = 255;

bool HasForbiddenByte(const std::string& name) {
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast stops bytes of 0x80 and above, such as parts of multibyte text, from reading as
        // negative and being refused.
        if (byte < 0x20 || byte == 0x7F || c == '/')
            return true;
    }
    return false;
}

[[noreturn]] void Taken(const std::string& parent, const std::string& name) {
    throw InputError(Message(Msg::NewFolderExists, {name, parent}));
}

}  // namespace

void CheckNewFolderName(const std::string& parent, const std::string& typed) {
    const std::string name = Trim(typed);
    if (name.empty())
        throw InputError(Text(Msg::NewFolderNameBlank));
    if (name == "." || name == ".." || HasForbiddenByte(name))
        throw InputError(Message(Msg::NewFolderNameInvalid, {name}));
    if (name.size() > kMaxNameBytes)
        throw InputError(Message(Msg::NewFolderNameTooLong, {name}));
    struct stat st {};
    // lstat is used rather than stat, so a dangling symbolic link of that name still counts as
    // taken.
    if (::lstat(JoinPath(parent, name).c_str(), &st) == 0)
        Taken(parent, name);
}

std::string MakeNewFolder(const std::string& parent, const std::string& typed) {
    CheckNewFolderName(parent, typed);
    // The name is trimmed the same way as in the check, so the folder made is the name that was
    // checked.
    const std::string name = Trim(typed);
    const std::string folder = JoinPath(parent, name);
    if (::mkdir(folder.c_str(), 0777) != 0) {
        // EEXIST here means the name was taken after the check passed.
        if (errno == EEXIST)
            Taken(parent, name);
        throw Error(Message(Msg::FolderNotCreated, {folder, std::strerror(errno)}));
    }
    return folder;
}

}  // namespace pellmar
