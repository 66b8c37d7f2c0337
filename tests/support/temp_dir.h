/*
 * Creates a unique folder under the system temp directory, ending the process with abort when
 * mkdtemp fails, and removes it with its contents on destruction. Copying is deleted, so one
 * object alone removes the folder. Paths inside it come from operator/, Write puts a file there,
 * and ReadFile reads any file back whole.
 */
#pragma once
// A temporary folder for one test, removed with everything in it afterwards.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pellmar::testing {

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pellmar-test-XXXXXX").string();
        // Since C++17 data() gives a writable buffer ending in NUL, so mkdtemp can replace the
        // XXXXXX in it directly.
        char* made = ::mkdtemp(pattern.data());
        if (!made)
            std::abort();
        path_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file (folders created), returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string p = *this / name;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

  private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace pellmar::testing
