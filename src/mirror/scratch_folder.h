#pragma once
// A folder of the system's temporary folder for one mirror operation's
// files (lists handed to rclone, links to the files it sends), removed
// with everything in it when the object goes.

#include <string>
#include <vector>

namespace pellmar {

class ScratchFolder {
  public:
    // Throws Error naming the temporary folder when none can be made.
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Writes a file in it (one line per entry) and returns its path.
    std::string WriteList(const std::string& name, const std::vector<std::string>& lines) const;

  private:
    std::string path_;
};

}  // namespace pellmar
