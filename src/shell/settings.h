#pragma once
// The program's settings: section "Data" of pellmar.ini in the application
// folder (AppPaths::settingsFile).

#include <string>

#include "engine/compression_level.h"

namespace pellmar {

struct AppSettings {
    bool ShowSysTray = false;    // "Show in system tray"
    bool BRWinStart = false;     // start with the desktop session (autostart entry exists)
    bool BoxHint = false;        // controls show their hints
    bool AskOnExit = false;      // "Don't ask question on exit": true = no exit question
    int Lang = 0;                // index in languages/Lang.ini; -1 = none selected
    bool NotifyFailures = true;  // a failed scheduled backup is announced on the desktop
    CompressionLevel Compression = kDefaultCompression;  // what every run packs with
    bool operator==(const AppSettings&) const = default;
};

// Missing file or keys: the defaults; a key with an empty value counts as
// missing. A flag that does not read by the flag rule ("0" off, other
// numbers on, "true"/"false" any case) throws InputError naming the file and
// the key, followed by "'%s' is not a valid boolean value". A Lang that does
// not read as an integer: 0. A Compression other than fast, normal or
// small throws InputError naming the file, the key and the allowed values.
// An unreadable file throws Error naming it.
AppSettings LoadSettings(const std::string& iniPath);

// The Compression key alone, as LoadSettings reads it: what a run reads
// before it starts, so a broken flag elsewhere in the file stops no backup.
CompressionLevel LoadCompressionSetting(const std::string& iniPath);

// NotifyFailures (key "Notify") is on unless the file turns it off.
// Writes the seven keys into section "Data" ("1"/"0", Lang as decimal,
// Compression as its word), key=value lines with CR LF ends, UTF-8. Every other line of an existing
// file (other sections, other keys, comments) is kept as it stands; a key
// already present is rewritten where it is, a missing one is added at the
// end of the section. Atomic; throws Error naming the file.
void SaveSettings(const std::string& iniPath, const AppSettings& settings);

}  // namespace pellmar
