/*
 * Builds the default restore destination under the home folder from a cleaned session label and
 * the point's date, then picks or makes a numbered variant of it. CleanLabel keeps the label to
 * one path component of bounded size, and Numbered gives the sequence base, "base (2)", "base
 * (3)". FreeFolderName only probes that sequence with lstat. CreateFreshFolder claims a name by
 * creating it, so the name it returns can be later in the sequence than one probed earlier.
 */
#include "restore/restore_target.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"

namespace pellmar {

namespace {

// Room for the words, the date and a number suffix within 255 bytes.
constexpr std::size_t kLabelBytes = 160;
// Names 1 to 9999 are probed; the 10000th is the last resort of both searches.
constexpr int kMaxNumber = 10000;

std::string CleanLabel(const std::string& label) {
    std::string out;
    for (char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte == 0x7F || c == '/' ? ' ' : c;
    }
    out = Trim(out);
    if (out.size() > kLabelBytes) {
        std::size_t cut = kLabelBytes;
        // Never inside a UTF-8 sequence: back up to the start of a character.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        // Trimmed again because the cut can leave a trailing space.
        out = Trim(out.substr(0, cut));
    }
    return out;
}

std::string Numbered(const std::string& base, int number) {
    return number == 1 ? base : base + " (" + std::to_string(number) + ")";
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat, not stat: a dangling symbolic link still makes the name taken.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string RestoreTargetBase(const std::string& home, const std::string& sessionLabel,
                              PointDateParts day) {
    char date[32];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u", unsigned{day.year}, unsigned{day.month},
                  unsigned{day.day});
    // Message puts the cleaned label and the zero-padded year-month-day into the folder name,
    // which JoinPath places under home.
    return JoinPath(home, Message(Msg::RestoredFolderName, {CleanLabel(sessionLabel), date}));
}

std::string FreeFolderName(const std::string& base) {
    for (int n = 1; n < kMaxNumber; ++n)
        if (!Exists(Numbered(base, n)))
            return Numbered(base, n);
    // When 1 to 9999 are all taken, the 10000th name is returned without a check.
    return Numbered(base, kMaxNumber);
}

std::string CreateFreshFolder(const std::string& base) {
    for (int n = 1; n <= kMaxNumber; ++n) {
        const std::string folder = Numbered(base, n);
        // mkdir fails with EEXIST for anything already at the path, so a successful call is itself
        // what claims the name, with no gap between check and use.
        if (::mkdir(folder.c_str(), 0777) == 0)
            return folder;
        // Any other failure, such as a missing permission, stops at once rather than trying the
        // next number.
        if (errno != EEXIST)
            throw Error(Message(Msg::FolderNotCreated, {folder, std::strerror(errno)}));
    }
    throw Error(
        Message(Msg::FolderNotCreated, {Numbered(base, kMaxNumber), std::strerror(EEXIST)}));
}

}  // namespace pellmar
