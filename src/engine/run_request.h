#pragma once
// What one backup run needs to know of its session.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pellmar {

struct RunRequest {
    std::string number;  // session number, names the session-year folder
    std::string sourceDir;
    std::string destDir;
    std::vector<std::string> dirInclude, dirExclude;
    std::vector<std::string> fileInclude, fileExclude;
    std::vector<std::string> sizeConditions;
    bool dirIgnoreCase = true;  // the "Kis- és nagybetű független" boxes, as they say
    bool fileIgnoreCase = true;
};

struct RunOptions {
    // Read every file again instead of taking unchanged files' CRCs from the cache.
    bool reread = false;
    // Folder of the CRC cache; empty: no cache.
    std::string cacheFolder;
    unsigned threads = 0;  // 0: every core the process may use
    int level = 6;         // libdeflate level: DeflateLevelOf(the chosen compression)
    // Called once the run's folders passed their checks and before anything
    // is written (the free-space floor): its lines go into the run log, and
    // an error it throws ends the run there, as a failed preparation.
    std::function<void(const std::function<void(const std::string&)>& logLine)> beforeWriting;
};

struct RunSummary {
    bool stopped = false;  // a stop noticed between phases ended the run
    bool firstRun = false;
    std::string archivePath;  // empty when no archive was written
    std::size_t filesPacked = 0;
    std::size_t problems = 0;  // files or folders logged as not backed up
};

}  // namespace pellmar
