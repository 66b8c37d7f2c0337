#pragma once
// Makes a folder the process's working folder for one scope, and goes back
// to the one before at its end (for code that reads relative paths).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pellmar::testing {

class WorkingFolder {
  public:
    explicit WorkingFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
        if (::chdir(folder.c_str()) != 0)
            std::abort();
    }
    ~WorkingFolder() { (void)::chdir(before_.c_str()); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    std::string before_;
};

}  // namespace pellmar::testing
