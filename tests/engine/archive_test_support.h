#pragma once
// Helpers of the archive tests: a scratch folder, file makers, and the
// cross-check of every archive with the standard tools.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pellmar::archive::test {

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// Random bytes (incompressible) and text-like bytes (compressible), seeded.
std::string RandomBytes(std::size_t size, std::uint32_t seed);
std::string TextBytes(std::size_t size, std::uint32_t seed);
struct stat StatOf(const std::string& path);
std::vector<std::string> FolderEntries(const std::string& folder);

struct CommandResult {
    int status = -1;
    std::string output;
};
// Runs a shell command, output and errors captured.
CommandResult RunCommand(const std::string& command);
std::string ShellQuote(const std::string& text);

// libzip (consistency check, every member read), Python's zipfile
// (testzip) and `unzip -t` all accept the archive.
// Returns "" or what they said.
std::string StandardToolsComplain(const std::string& archive);

}  // namespace pellmar::archive::test
