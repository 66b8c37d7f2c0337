/*
 * Gives each store test a fresh folder under the system temp directory, made by mkdtemp from a
 * six-X pattern and removed with everything in it when the object dies. The free functions read or
 * replace a whole file as raw bytes and build paths into the store test data below
 * PELLMAR_TEST_DATA.
 */
#pragma once
// Helpers of the store tests: a scratch folder per test and whole-file I/O.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pellmar::test {

class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pellmar_store_XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so it gets a writable copy of the pattern with a
        // terminating NUL added by hand.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        path_ = mkdtemp(buffer.data());
    }
    ~ScratchFolder() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads to end of file as unformatted bytes; a file that cannot be opened gives an empty
    // vector.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::string Fixture(const std::string& name) {
    return std::string(PELLMAR_TEST_DATA) + "/store/" + name;
}

}  // namespace pellmar::test
