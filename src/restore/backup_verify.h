#pragma once
// Verification of a backup folder (or of one archive): every member of
// every archive is read and checked against its CRC-32, and every point's
// catalogue is checked against its chain: the newest copy of each listed
// file at or before the point must carry the CRC the catalogue lists. That
// also finds a missing archive of a chain: a file whose newest version was
// in it then shows an older copy, or none at all. Further checks: the oldest
// archive of a folder must hold the files of its own catalogue unless it was
// a first run, and the base catalogue must be the catalogue of one of the
// archives.
//
// A file that a catalogue lists but no archive of its Data folder ever
// packed was left out by the session's file-name, size or directory filters:
// it is counted, not reported as damage. A file the chain's run logs name as
// unreadable is not reported either.

#include <cstddef>
#include <functional>
#include <string>

#include "common/progress.h"

namespace pellmar {

struct VerifyOutcome {
    std::size_t archives = 0;     // archives whose members were checked
    std::size_t members = 0;      // members checked
    std::size_t points = 0;       // catalogues checked against their chain
    std::size_t problems = 0;     // lines reported
    std::size_t neverPacked = 0;  // listed files no archive of their folder packed
};

// `path` is a backup folder or one archive. A folder that is not a backup
// folder throws InputError "A kiválasztott könyvtár nem mentési könyvtár!".
// Each problem is handed to onProblem as one line.
VerifyOutcome VerifyBackups(const std::string& path, int currentYear, ProgressObserver& observer,
                            const std::function<void(const std::string&)>& onProblem,
                            unsigned threads = 0);

}  // namespace pellmar
