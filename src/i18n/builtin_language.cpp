/*
 * Writes the compiled-in English language list and language files into a cache folder whose name
 * carries the program version and a hash of the content, so different content lands in a different
 * folder. Each file is written through WriteFileAtomic, and only when it is missing, unreadable or
 * differs from the embedded bytes.
 */
#include "i18n/builtin_language.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/embedded_file.h"
#include "common/errors.h"
#include "common/files.h"
#include "i18n/language_paths.h"

namespace pellmar {

extern const EmbeddedFile kBuiltinLanguageFiles[];
extern const std::size_t kBuiltinLanguageFilesCount;

namespace {

// One language: whatever the settings say, index 0 is English.
constexpr std::string_view kLanguageList =
    "[English]\r\nLangShort=en\r\nResFile=Messages.lng\r\nTipFile=\r\nHelpFile=\r\n";

// Mixes the list and every embedded file's name and bytes into one 64-bit value. Because the
// running value is multiplied before each step, the result also depends on the order of the files.
std::uint64_t ContentHash() {
    std::uint64_t h = PathHash(kLanguageList);
    for (std::size_t i = 0; i < kBuiltinLanguageFilesCount; ++i)
        h = h * 1099511628211ull ^ PathHash(kBuiltinLanguageFiles[i].name) * 31 ^
            PathHash(kBuiltinLanguageFiles[i].bytes);
    return h;
}

void WriteIfDifferent(const std::string& path, std::string_view bytes) {
    if (FileExists(path)) {
        try {
            // A read failure is swallowed here so that the file is simply written again.
            if (ReadWholeFile(path) == bytes)
                return;
        } catch (const Error&) {
            // Unreadable: written anew below.
        }
    }
    ForceDirectories(FolderOf(path));
    WriteFileAtomic(path, bytes);
}

}  // namespace

std::string WriteBuiltinLanguage(const std::string& cacheFolder) {
    char hash[17];
    // Sixteen hex digits and the terminator fill the 17-byte buffer exactly.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(ContentHash()));
    const std::string folder =
        JoinPath(cacheFolder, std::string("languages-") + PELLMAR_VERSION + "-" + hash);
    WriteIfDifferent(JoinPath(folder, kLanguageListFile), kLanguageList);
    for (std::size_t i = 0; i < kBuiltinLanguageFilesCount; ++i)
        WriteIfDifferent(JoinPath(folder, kBuiltinLanguageFiles[i].name),
                         kBuiltinLanguageFiles[i].bytes);
    return folder;
}

}  // namespace pellmar
