/*
 * Helpers of the archive tests. ScratchDir makes a unique folder with mkdtemp and removes it at
 * the end; the other functions write and read whole files, make seeded random or text-like bytes,
 * stat and list folders, and run shell commands with their output captured. StandardToolsComplain
 * puts an archive through libzip, Python's zipfile and unzip, and gathers what any of them
 * reported.
 */
#include "archive_test_support.h"

#include <dirent.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace pellmar::archive::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    // mkdtemp fills in the six X characters in place, so the string's own buffer is handed to it.
    std::string base = fs::temp_directory_path().string() + "/pellmar-archive-XXXXXX";
    if (::mkdtemp(base.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = base;
}

ScratchDir::~ScratchDir() {
    // The error_code forms keep the destructor from throwing; the loop stops at the first error.
    std::error_code ec;
    // Give back the rights a test took away, so everything can be removed.
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink())
            ::chmod(it->path().c_str(), 0700);
    fs::remove_all(path_, ec);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open and a short write both throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    // Copies the whole stream through rdbuf, binary mode keeping every byte.
    s << in.rdbuf();
    return s.str();
}

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
    // The same seed gives the same bytes, so a failing test can be repeated.
    std::mt19937_64 rng(seed);
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(rng() & 0xFF);
    return out;
}

std::string TextBytes(std::size_t size, std::uint32_t seed) {
    static const char* words[] = {"backup", "restore", "archive", "session", "catalogue", "folder",
                                  "file",   "the",     "of",      "and",     "pellmar",   "run",
                                  "point",  "chain",   "member",  "zip",     "deflate",   "stored"};
    std::mt19937 rng(seed);
    std::string out;
    out.reserve(size + 16);
    while (out.size() < size) {
        out += words[rng() % (sizeof words / sizeof *words)];
        // About one separator in eleven is a newline, and after about one in twenty-nine a number
        // below 100000 is added.
        out += (rng() % 11 == 0) ? "\n" : " ";
        if (rng() % 29 == 0)
            out += std::to_string(rng() % 100000);
    }
    // The last word is cut, so the result is exactly size bytes.
    out.resize(size);
    return out;
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    // lstat describes a symlink itself, not what it points at.
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path);
    return st;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Sorted, since directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    // Standard error is merged into the captured output by "2>&1".
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    int status = ::pclose(pipe);
    // A command ended by a signal reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

namespace {

// libzip with its consistency check, every member read to its end (where
// libzip compares the CRC).
std::string LibzipComplains(const std::string& archive) {
    int code = 0;
    // ZIP_CHECKCONS makes libzip check the central directory against the local headers; an open
    // failure's code is turned into text.
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (z == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return "libzip: " + text + "\n";
    }
    std::string complaints;
    std::vector<char> buffer(1 << 16);
    const zip_int64_t count = zip_get_num_entries(z, 0);
    // Stops at the first complaint.
    for (zip_int64_t i = 0; i < count && complaints.empty(); ++i) {
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (f == nullptr) {
            complaints = std::string("libzip: ") + zip_strerror(z) + "\n";
            break;
        }
        zip_int64_t n;
        // Reading each member to its end is what makes libzip compare the CRC; a negative count is
        // a read error.
        while ((n = zip_fread(f, buffer.data(), buffer.size())) > 0) {
        }
        if (n < 0)
            complaints = std::string("libzip: ") + zip_file_strerror(f) + "\n";
        zip_fclose(f);
    }
    // The archive was opened read-only, so it is closed without writing.
    zip_discard(z);
    return complaints;
}

}  // namespace

std::string StandardToolsComplain(const std::string& archive) {
    std::string complaints = LibzipComplains(archive);
    // testzip returns the name of the first bad member; sys.exit with a message exits non-zero,
    // and with 0 when all members pass.
    auto py = RunCommand(
        "python3 -c 'import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "bad = z.testzip()\n"
        "sys.exit(\"bad member: %r\" % bad if bad else 0)' " +
        ShellQuote(archive));
    if (py.status != 0)
        complaints += "zipfile: " + py.output;
    // -t tests every member, -qq keeps unzip quiet unless it finds a fault.
    auto unzip = RunCommand("unzip -tqq " + ShellQuote(archive));
    if (unzip.status != 0)
        complaints += "unzip: " + unzip.output;
    // Empty when all three tools accepted the archive.
    return complaints;
}

}  // namespace pellmar::archive::test
