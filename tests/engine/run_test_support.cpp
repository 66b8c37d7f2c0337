/*
 * Implements the helpers of the run driver tests. ExpectedRows builds the catalogue a source tree
 * should give by walking it with its own key, name-escape and CRC rules. ReadRows reads the real
 * tables back through DdaReader, from a folder or from bytes, so the two Rows can be compared.
 * ReadArchive parses the hex output of a Python zipfile script into Members. Recorder captures
 * lines and phases and calls test hooks. Bench owns a scratch tree and a fixed clock shared with
 * the engine, and turns each RunBackup ending into an Outcome.
 */
#include "run_test_support.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "archive_test_support.h"
#include "common/datetime.h"
#include "common/errors.h"
#include "store/dda_reader.h"
#include "store/dda_storage.h"

namespace pellmar::runtest {

namespace fs = std::filesystem;
using archive::test::ReadBytes;
using archive::test::RunCommand;
using archive::test::ShellQuote;
using archive::test::WriteBytes;

// ---- catalogue rows ---------------------------------------------------------

namespace {

// Looks up each column index once, then reads every record of the dir table before those of the
// file table, keeping table order.
template <class Reader>
Rows ReadBoth(Reader& dirs, Reader& files) {
    Rows rows;
    const std::size_t b = dirs.FieldIndex("b"), key = dirs.FieldIndex("DIR_VAR"),
                      name = dirs.FieldIndex("DIRNAME");
    while (dirs.Next()) {
        DdaRecord r = dirs.Record();
        rows.dirs.push_back({static_cast<std::int32_t>(r.Integer(b)), std::string(r.String(key)),
                             std::string(r.String(name))});
    }
    const std::size_t fb = files.FieldIndex("b"), fkey = files.FieldIndex("DIR_VAR"),
                      fname = files.FieldIndex("FILENAME"), crc = files.FieldIndex("CRCNUM");
    while (files.Next()) {
        DdaRecord r = files.Record();
        rows.files.push_back({static_cast<std::int32_t>(r.Integer(fb)), std::string(r.String(fkey)),
                              std::string(r.String(fname)), r.Float(crc)});
    }
    return rows;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// One key digit: 0 to 14 count up from '0', and 15 onward count up from 'A', e.g. 3 -> '3', 15 ->
// 'A', 20 -> 'F'.
char Digit77(int v) {
    return static_cast<char>(v < 15 ? '0' + v : 'A' + (v - 15));
}

// Two key digits, high then low: position 1 -> "01", and position 78 -> "11" because 78 / 77 = 1
// and 78 % 77 = 1.
std::string Group(int position) {
    return std::string{Digit77(position / 77 % 77), Digit77(position % 77)};
}

void Walk(const fs::path& folder, const std::string& key, bool isRoot, Rows& rows) {
    std::vector<fs::directory_entry> entries;
    for (const auto& e : fs::directory_iterator(folder))
        entries.push_back(e);
    // The walk takes a folder's entries in byte order of their names.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename().string() < b.path().filename().string();
              });
    // The folder's files come first, numbered by the running file count and all carrying the
    // folder's own key.
    for (const auto& e : entries) {
        if (!e.is_regular_file())
            continue;
        std::string name = e.path().filename().string();
        rows.files.push_back({static_cast<std::int32_t>(rows.files.size() + 1), key,
                              StoredName(name), static_cast<double>(Crc32(ReadBytes(e.path())))});
    }
    // The root's subfolders number from 1 because "00" is the root's own key; deeper folders start
    // at 0.
    int position = isRoot ? 1 : 0;
    for (const auto& e : entries) {
        // Symlinked folders are not descended.
        if (e.is_symlink() || !e.is_directory())
            continue;
        // A child's key puts its two digits in front of the parent's: the root's first child is
        // "01", and that child's first child is "0001".
        std::string childKey = Group(position++) + (isRoot ? "" : key);
        rows.dirs.push_back({static_cast<std::int32_t>(rows.dirs.size() + 1), childKey,
                             StoredName(e.path().filename().string())});
        Walk(e.path(), childKey, false, rows);
    }
}

}  // namespace

std::string Describe(const Rows& rows) {
    std::ostringstream o;
    for (const auto& d : rows.dirs)
        o << "dir " << d.b << " " << d.key << " " << d.name << "\n";
    for (const auto& f : rows.files)
        o << "file " << f.b << " " << f.key << " " << f.name << " " << std::fixed << f.crc << "\n";
    return o.str();
}

Rows ReadRows(const std::string& folder) {
    DdaReader dirs(folder + "/dirnames.dda");
    DdaReader files(folder + "/filenames.dda");
    return ReadBoth(dirs, files);
}

Rows ReadRows(const std::string& dirTable, const std::string& fileTable) {
    // MemoryStorage serves the table bytes taken from an archive member under the table's file
    // name.
    DdaReader dirs(std::make_unique<MemoryStorage>(Bytes(dirTable), "dirnames.dda"));
    DdaReader files(std::make_unique<MemoryStorage>(Bytes(fileTable), "filenames.dda"));
    return ReadBoth(dirs, files);
}

std::string StoredName(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // A byte of 128 or more becomes '@', the digit of v / 77, then Digit77 of v % 77, with v =
        // c - 127. So 0xC3 (v 68) -> "@0v" and 0xFF (v 128) -> "@1e".
        if (c >= 128) {
            int v = c - 127;
            out += '@';
            out += static_cast<char>('0' + v / 77);
            out += Digit77(v % 77);
        } else if (c == '@' && i + 1 < name.size() && (name[i + 1] == '0' || name[i + 1] == '1')) {
            out += "@1~";  // an "@" of the name itself, where it could pass for an escape
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::uint32_t Crc32(const std::string& bytes) {
    // crc32 seeded with 0 gives the plain CRC-32 of the bytes; an empty string gives 0.
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

Rows ExpectedRows(const std::string& sourceDir) {
    Rows rows;
    // The root row is always dir 1 with key "00"; Walk appends everything after it.
    rows.dirs.push_back({1, "00", "root"});
    Walk(sourceDir, "00", true, rows);
    // Directory rows are numbered in the order they were appended: root
    // first, then walk order, which is the order Walk pushed them.
    return rows;
}

// ---- archives ---------------------------------------------------------------

const Member* Archive::Find(const std::string& name) const {
    for (const auto& m : members)
        if (m.name == name)
            return &m;
    return nullptr;
}

std::vector<std::string> Archive::Names() const {
    std::vector<std::string> names;
    for (const auto& m : members)
        names.push_back(m.name);
    return names;
}

namespace {

// Decodes pairs of hex digits; an empty string decodes to empty, and a trailing odd digit is
// dropped.
std::string Unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Prints one line per member: hex name bytes, CRC, size, directory flag and hex content. Hex keeps
// every field free of spaces. Re-encoding the name as UTF-8 when flag 0x800 is set, and as cp437
// otherwise, gives back the stored name bytes.
const char* const kListScript = R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
    data = b'' if i.is_dir() else z.read(i)
    print(raw.hex(), i.CRC, i.file_size, int(i.is_dir()), data.hex())
)";

}  // namespace

Archive ReadArchive(const std::string& path) {
    // Both the script and the path are shell-quoted, so spaces or quotes in either survive.
    auto r = RunCommand("python3 -c " + ShellQuote(kListScript) + " " + ShellQuote(path));
    if (r.status != 0)
        throw std::runtime_error("zipfile cannot read " + path + ": " + r.output);
    Archive a;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, content;
        Member m;
        int dir = 0;
        fields >> name >> m.crc >> m.size >> dir;
        fields >> content;  // absent for empty members
        m.name = Unhex(name);
        m.dir = dir != 0;
        m.content = Unhex(content);
        a.members.push_back(std::move(m));
    }
    return a;
}

std::string ToolsComplain(const std::string& path) {
    return archive::test::StandardToolsComplain(path);
}

// ---- the run ----------------------------------------------------------------

void Recorder::LogLine(const std::string& text, bool append) {
    if (append && !lines.empty()) {
        lines.back() += text;
        if (onAppend)
            onAppend(lines.back().substr(20));
        return;
    }
    lines.push_back(text);
    if (onLine)
        onLine(text.size() > 20 ? text.substr(20) : text);
}

void Recorder::ShowPhase(const std::string& text) {
    phases.push_back(text);
    if (onPhase)
        onPhase(text);
}

bool Recorder::StopRequested() {
    // The hook runs before the flag is read, so a hook that sets stop is seen by this same check.
    if (onStopCheck)
        onStopCheck();
    return stop.load();
}

std::vector<std::string> Recorder::Texts() const {
    std::vector<std::string> texts;
    for (const auto& l : lines)
        texts.push_back(l.size() > 20 ? l.substr(20) : l);
    return texts;
}

const char* EndedName(Ended e) {
    switch (e) {
        case Ended::Returned:
            return "returned";
        case Ended::SilentStop:
            return "silent stop";
        case Ended::Refused:
            return "refused";
        case Ended::Failed:
            return "failed";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

Bench::Bench(const std::string& number)
    : clock(std::make_shared<FixedClock>(EncodeDate(2024, 3, 5) + EncodeTime(14, 9))),
      engine(clock) {
    std::string pattern = (fs::temp_directory_path() / "pellmar-run-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, giving a new folder for this bench
    // alone.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);  // the unprivileged child must reach the trees
    fs::create_directories(Src());
    request.number = number;
    request.sourceDir = Src();
    request.destDir = Dest();
    // Each run uses two packing threads unless a test changes options.
    options.threads = 2;
}

Bench::~Bench() {
    std::error_code ec;
    // Rights are reopened before removal so that folders a test made unreadable can be emptied.
    // Symlinks are skipped because chmod would follow them, and errors go to ec so the destructor
    // never throws.
    for (auto it = fs::recursive_directory_iterator(
             root_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink())
            ::chmod(it->path().c_str(), 0755);
    fs::remove_all(root_, ec);
}

std::string Bench::Src(const std::string& rel) const {
    return rel.empty() ? root_ + "/src" : root_ + "/src/" + rel;
}

std::string Bench::Put(const std::string& rel, const std::string& content) const {
    std::string p = Src(rel);
    fs::create_directories(fs::path(p).parent_path());
    WriteBytes(p, content);
    return p;
}

void Bench::MkDir(const std::string& rel) const {
    fs::create_directories(Src(rel));
}

void Bench::At(int year, int month, int day, int hour, int minute) {
    clock->Set(EncodeDate(year, month, day) + EncodeTime(hour, minute));
}

Outcome Bench::Run(Recorder& recorder) {
    Outcome o;
    try {
        // Each ending maps to an Ended value. PhaseFailure counts as a silent stop but keeps its
        // phase, RefusedError keeps its message, and any other std::exception counts as Failed.
        o.summary = engine.RunBackup(request, recorder, options);
    } catch (const PhaseFailure& e) {
        o.ended = Ended::SilentStop;
        o.failedPhase = e.Phase();
    } catch (const SilentStop&) {
        o.ended = Ended::SilentStop;
    } catch (const RefusedError& e) {
        o.ended = Ended::Refused;
        o.error = e.what();
    } catch (const std::exception& e) {
        o.ended = Ended::Failed;
        o.error = e.what();
    }
    // The log is copied whether the run returned or threw.
    o.log = recorder.Texts();
    o.stampedLog = recorder.lines;
    return o;
}

Outcome Bench::Run() {
    Recorder r;
    return Run(r);
}

std::string Bench::SessionYear(int year) const {
    return Dest() + "/" + std::to_string(year) + "/" + request.number;
}

std::string Bench::ArchivePath(int year, const std::string& stamp) const {
    return SessionYear(year) + "/Data/" + stamp + ".prt";
}

std::vector<std::string> Bench::Entries(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable folder sets ec and ends the loop, giving an empty list.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int AsNobody(const std::function<int()>& fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // Groups, then gid, then uid are dropped in that order, since after setuid the process can
        // no longer change its groups or gid. A non-root caller runs fn with its own rights.
        if (::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(120);
        }
        // Exit codes from this helper: 120 when dropping rights fails, 121 when fn throws, and 122
        // when the child does not exit normally.
        int code = 121;
        try {
            code = fn();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 122;
}

void GiveToNobody(const std::string& path) {
    std::error_code ec;
    ::chown(path.c_str(), 65534, 65534);
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        ::lchown(it->path().c_str(), 65534, 65534);
}

}  // namespace pellmar::runtest
