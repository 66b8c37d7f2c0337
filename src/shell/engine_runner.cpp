#include "shell/engine_runner.h"

#include <cstdlib>

#include "common/files.h"

namespace pellmar {

RunRequest RequestOf(const SessionRecord& s) {
    RunRequest r;
    r.number = s.number;
    r.sourceDir = s.ESourceDir;
    r.destDir = s.EDestDir;
    r.dirInclude = s.LBDirFilterCont;
    r.dirExclude = s.LBDirFilterInCont;
    r.fileInclude = s.LBFileFilterCont;
    r.fileExclude = s.LBFileFilterInCont;
    r.sizeConditions = s.LBFilterSize;
    r.dirIgnoreCase = s.ChBDirFilterCharC;
    r.fileIgnoreCase = s.ChBFileFilterCharC;
    return r;
}

std::string DefaultCacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/')
        return JoinPath(xdg, "pellmar");
    const char* home = std::getenv("HOME");
    if (home && *home)
        return JoinPath(home, ".cache/pellmar");
    return {};
}

RunOutcome EngineRunner::RunBackup(SessionRecord& session, ProgressObserver& observer) {
    last_ = engine_.RunBackup(RequestOf(session), observer, options_);
    return last_.stopped ? RunOutcome::Stopped : RunOutcome::Succeeded;
}

}  // namespace pellmar
