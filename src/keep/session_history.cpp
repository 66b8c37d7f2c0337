#include "keep/session_history.h"

#include <algorithm>

#include "common/files.h"
#include "engine/repository.h"
#include "restore/backup_browser.h"

namespace pellmar {

std::string SessionHistory::PathOf(const SessionPoint& p) const {
    return JoinPath(DataFolder(chains[p.chain].folder), p.name);
}

SessionHistory ListSessionHistory(const std::string& destination, const std::string& number) {
    SessionHistory h;
    for (const std::string& year : YearFolders(destination)) {
        SessionChain chain;
        chain.year = year;
        chain.folder = JoinPath(JoinPath(destination, year), number);
        if (!DirectoryExists(chain.folder))
            continue;
        chain.names = PointArchives(DataFolder(chain.folder));
        if (chain.names.empty())
            continue;
        h.chains.push_back(std::move(chain));
    }
    for (std::size_t c = 0; c < h.chains.size(); ++c)
        for (std::size_t i = 0; i < h.chains[c].names.size(); ++i)
            h.points.push_back({c, i, h.chains[c].names[i]});
    // Names are digits of the time: their order is the time order. A run
    // that packed after midnight on 31 December names its point in the new
    // year but keeps it in the old year's folder; the folder breaks the tie.
    std::stable_sort(h.points.begin(), h.points.end(),
                     [](const SessionPoint& a, const SessionPoint& b) {
                         return a.name != b.name ? a.name < b.name : a.chain < b.chain;
                     });
    return h;
}

}  // namespace pellmar
