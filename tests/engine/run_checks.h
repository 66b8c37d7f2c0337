#pragma once
// Checks shared by the run driver tests: what a backup point must hold and
// the texts of the run log.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "run_test_support.h"

namespace pellmar::runtest {

namespace fs = std::filesystem;

inline const std::string kStart = "\"0007\" folyamat futtatásának kezdése.";
inline const std::string kSnapshot = "Könyvtárszerkezet fényképezése...";
inline const std::string kCollect = "Állományok gyűjtése...";
inline const std::string kCompare = "Könyvtárszerkezet és állományok összehasonlítása...";
inline const std::string kPack = "Csomagolás megkezdése...";
inline const std::string kStopped = "A felhasználó megszakította a mentési folyamatot...";
inline const std::string kOk = " sikerült";
inline const std::string kFailed = " sikertelen";

inline std::string PackLine(std::size_t count, std::uint64_t bytes) {
    return kPack + " " + std::to_string(count) +
           " db állomány csomagolandó teljes méret: " + std::to_string(bytes / 1024) + " Kb" + kOk;
}

// What one backup point must be: the files packed (member name -> content)
// and the source tree whose catalogue it carries.
struct Point {
    std::string archive;
    std::map<std::string, std::string> packed;
    // The catalogue it carries; the source tree's as it is now when unset.
    std::optional<Rows> rows = std::nullopt;
};

// Checks the archive of a point against the standard tools, its members,
// its catalogue against the tree, and its saved log against the run's log.
inline void CheckPoint(const Bench& bench, const Outcome& run, const Point& point) {
    SCOPED_TRACE(point.archive);
    ASSERT_TRUE(fs::exists(point.archive));
    EXPECT_EQ(ToolsComplain(point.archive), "");
    Archive a = ReadArchive(point.archive);

    // Members: the catalogue pair, the log, the packed files and the folder
    // entries of their folders, each once.
    std::set<std::string> expected = {"dirnames.dda", "filenames.dda", "v0007log.log"};
    for (const auto& [name, content] : point.packed) {
        expected.insert(name);
        for (auto p = name.find('/'); p != std::string::npos; p = name.find('/', p + 1))
            expected.insert(name.substr(0, p + 1));
    }
    std::vector<std::string> names = a.Names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.size(), expected.size()) << "a member is in the archive twice";
    for (const auto& [name, content] : point.packed) {
        const Member* m = a.Find(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->content, content) << name;
    }

    // The catalogue in the archive is the tree's, and it is the new base.
    Rows inArchive = ReadRows(a.Find("dirnames.dda")->content, a.Find("filenames.dda")->content);
    Rows expectedRows = point.rows ? *point.rows : ExpectedRows(bench.Src());
    EXPECT_EQ(inArchive, expectedRows) << "archive:\n"
                                       << Describe(inArchive) << "expected:\n"
                                       << Describe(expectedRows);
    fs::path s = fs::path(point.archive).parent_path().parent_path();
    EXPECT_EQ(ReadRows(s.string()), inArchive);
    EXPECT_EQ(bench.Entries(s.string()),
              (std::vector<std::string>{"Data", "Temp", "dirnames.dda", "filenames.dda"}));
    EXPECT_EQ(bench.Entries((s / "Temp").string()), std::vector<std::string>{});

    // The saved log: the run's lines up to the packing line's " sikerült",
    // UTF-8 with CR LF after each line; the window's last line then also
    // tells the addition of the log file itself.
    ASSERT_FALSE(run.stampedLog.empty());
    const std::string& last = run.stampedLog.back();
    std::string saved;
    for (std::size_t i = 0; i + 1 < run.stampedLog.size(); ++i)
        saved += run.stampedLog[i] + "\r\n";
    saved += last.substr(0, last.rfind(kOk) + kOk.size()) + "\r\n";
    EXPECT_EQ(a.Find("v0007log.log")->content, saved);
    EXPECT_EQ(last, last.substr(0, last.rfind(kOk) + kOk.size()) +
                        " 1 db állomány csomagolandó teljes méret: " +
                        std::to_string(saved.size() / 1024) + " Kb");
}

// The packing line's count and size: the packed files and the two tables.
inline std::string ExpectedPackLine(const Point& point) {
    Archive a = ReadArchive(point.archive);
    std::uint64_t bytes =
        a.Find("dirnames.dda")->content.size() + a.Find("filenames.dda")->content.size();
    for (const auto& [name, content] : point.packed)
        bytes += content.size();
    return PackLine(point.packed.size() + 2, bytes);
}

inline std::string WithoutTail(const std::string& packLine) {
    return packLine.substr(0, packLine.rfind(kOk) + kOk.size());
}

}  // namespace pellmar::runtest

namespace pellmar::runtest {

// The relative path of each file row ("a/b/name"), from the keys of the rows.
inline std::vector<std::string> RowPaths(const Rows& rows) {
    std::map<std::string, std::string> nameOfKey;
    for (const auto& d : rows.dirs)
        nameOfKey[d.key] = d.name;
    std::vector<std::string> out;
    for (const auto& f : rows.files) {
        std::string path;
        for (std::size_t len = 2; len <= f.key.size() && f.key != "00"; len += 2) {
            const std::string& part = nameOfKey[f.key.substr(f.key.size() - len)];
            path = path.empty() ? part : path + "/" + part;
        }
        out.push_back(path.empty() ? f.name : path + "/" + f.name);
    }
    return out;
}

// The rows without the files whose relative paths are given (left out of a
// catalogue), numbered again.
inline Rows Without(Rows rows, const std::set<std::string>& files) {
    const std::vector<std::string> paths = RowPaths(rows);
    std::vector<FileRow> kept;
    for (std::size_t i = 0; i < rows.files.size(); ++i)
        if (!files.count(paths[i]))
            kept.push_back(rows.files[i]);
    for (std::size_t i = 0; i < kept.size(); ++i)
        kept[i].b = static_cast<std::int32_t>(i + 1);
    rows.files = std::move(kept);
    return rows;
}

// The rows with the given files' CRCNUM set: -1 lists a file no archive
// holds (left out by the session's filters).
inline Rows WithCrc(Rows rows, const std::set<std::string>& files, double crc) {
    const std::vector<std::string> paths = RowPaths(rows);
    for (std::size_t i = 0; i < rows.files.size(); ++i)
        if (files.count(paths[i]))
            rows.files[i].crc = crc;
    return rows;
}

}  // namespace pellmar::runtest
