#pragma once
// Helpers of the run driver tests: a source tree and a destination with a
// fixed clock, an observer that records the log, the catalogue rows read
// back with the table reader, the catalogue a tree must give (computed here
// by hand from the rules, not by the scanner), and the archives as Python's
// zipfile reads them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/progress.h"
#include "engine/backup_engine.h"

namespace pellmar::runtest {

// ---- catalogue rows ---------------------------------------------------------

struct DirRow {
    std::int32_t b = 0;
    std::string key, name;
    bool operator==(const DirRow&) const = default;
};
struct FileRow {
    std::int32_t b = 0;
    std::string key, name;
    double crc = 0;  // CRCNUM as stored
    bool operator==(const FileRow&) const = default;
};
struct Rows {
    std::vector<DirRow> dirs;
    std::vector<FileRow> files;
    bool operator==(const Rows&) const = default;
};
std::string Describe(const Rows& rows);
inline void PrintTo(const Rows& rows, std::ostream* os) {
    *os << "\n" << Describe(rows);
}

// The rows of dirnames.dda and filenames.dda of a folder, or of the two
// tables' bytes (members of an archive).
Rows ReadRows(const std::string& folder);
Rows ReadRows(const std::string& dirTable, const std::string& fileTable);

// The stored form of a name, written out from the escape rule.
std::string StoredName(const std::string& name);
// zlib's CRC-32 of the bytes.
std::uint32_t Crc32(const std::string& bytes);

// The catalogue the source tree must give: the root row, then depth first
// (a folder's row, its files, its sub-folders) in the order the folder
// lists them, keys by the key rule, stored names, CRCs of the contents.
Rows ExpectedRows(const std::string& sourceDir);

// ---- archives ---------------------------------------------------------------

struct Member {
    std::string name;  // the raw name bytes
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    bool dir = false;
    std::string content;
};
struct Archive {
    std::vector<Member> members;
    const Member* Find(const std::string& name) const;
    std::vector<std::string> Names() const;  // in archive order
};
// The archive as Python's zipfile reads it (every member read, so its CRC
// is checked). Throws std::runtime_error with Python's words on failure.
Archive ReadArchive(const std::string& path);
// "" when libzip, Python's zipfile and `unzip -t` accept the archive.
std::string ToolsComplain(const std::string& path);

// ---- the run ----------------------------------------------------------------

// Records the log as the backup window would show it; hooks let a test act
// at a given moment of the run.
class Recorder : public ProgressObserver {
  public:
    std::vector<std::string> lines;  // with their time stamps
    std::vector<std::string> phases;
    std::atomic<bool> stop{false};
    // Called when a new line starts (its text without the stamp).
    std::function<void(const std::string&)> onLine;
    // Called with the whole last line after text was appended to it.
    std::function<void(const std::string&)> onAppend;
    // Called with every phase text.
    std::function<void(const std::string&)> onPhase;
    // Called at every stop check.
    std::function<void()> onStopCheck;

    void LogLine(const std::string& text, bool append) override;
    void ShowPhase(const std::string& text) override;
    bool StopRequested() override;

    // The lines without their "YYYY.MM.DD hh:nn:ss " stamps.
    std::vector<std::string> Texts() const;
};

enum class Ended { Returned, SilentStop, Refused, Failed };
const char* EndedName(Ended e);

struct Outcome {
    Ended ended = Ended::Returned;
    std::string error;        // the message of a failure
    std::string failedPhase;  // the phase a PhaseFailure named
    RunSummary summary;
    std::vector<std::string> log;  // texts without stamps
    std::vector<std::string> stampedLog;
};

// A source tree and a destination below one scratch folder.
class Bench {
  public:
    explicit Bench(const std::string& number = "0007");
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    const std::string& Root() const { return root_; }
    std::string Src(const std::string& rel = {}) const;
    std::string Dest() const { return root_ + "/dest"; }

    // A file of the source tree (folders made as needed).
    std::string Put(const std::string& rel, const std::string& content) const;
    void MkDir(const std::string& rel) const;

    // Now = the given minute.
    void At(int year, int month, int day, int hour, int minute);
    std::shared_ptr<FixedClock> clock;
    RunRequest request;
    RunOptions options;
    BackupEngine engine;

    // One RunBackup of the request on the engine.
    Outcome Run(Recorder& recorder);
    Outcome Run();

    std::string SessionYear(int year) const;
    std::string ArchivePath(int year, const std::string& stamp) const;  // stamp "YYYYMMDD_hhmm"
    // Entries of a folder, sorted ("" when it is missing).
    std::vector<std::string> Entries(const std::string& folder) const;

  private:
    std::string root_;
};

// Runs fn in a child process with the rights of uid/gid 65534 (so that
// permission bits hold for it) and returns its exit status; fn's result is
// the child's exit status. Skips nothing itself.
int AsNobody(const std::function<int()>& fn);
// Gives the folder and everything below it to uid/gid 65534.
void GiveToNobody(const std::string& path);

}  // namespace pellmar::runtest
