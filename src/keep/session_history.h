#pragma once
// The backup points of one session below its destination, as forgetting
// sees them: each session-year folder is a chain, and the points of all of
// them form the session's history in time order.

#include <cstddef>
#include <string>
#include <vector>

namespace pellmar {

struct SessionChain {
    std::string year;                // the year folder's name
    std::string folder;              // <destination>/<year>/<number>
    std::vector<std::string> names;  // its point archives, oldest first
};

struct SessionPoint {
    std::size_t chain = 0;  // index into the chains
    std::size_t index = 0;  // index into the chain's names
    std::string name;       // "YYYYMMDD_hhmm.prt"
};

struct SessionHistory {
    std::vector<SessionChain> chains;  // by year, oldest first
    std::vector<SessionPoint> points;  // oldest first (by name, then year)

    std::string PathOf(const SessionPoint& p) const;
};

// Every chain of the session that holds at least one point. A year folder
// whose session folder has no point is left out: nothing of it can go.
SessionHistory ListSessionHistory(const std::string& destination, const std::string& number);

}  // namespace pellmar
