// The compression choice of `run`: the option and the setting reach the
// packer, any mix of levels in one archive and along a chain restores
// byte for byte, and a value that is not one of the three is bad usage.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "cli/cli_app.h"
#include "engine/archive/zip_reader.h"
#include "in_process.h"
#include "support/temp_dir.h"

namespace pellmar::cli {
namespace {

namespace fs = std::filesystem;

// Words drawn at random: text that each level packs to a different size.
std::string Words(std::size_t size, unsigned seed) {
    static const char* kWords[] = {"mentés ",  "archive ",  "folder ", "a ",  "the ",
                                   "restore ", "könyvtár ", "backup ", "of ", "file\n"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size)
        s += kWords[rng() % 10];
    s.resize(size);
    return s;
}

std::string Random(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

// A home with one daily session over a source tree.
class Workspace {
  public:
    Workspace() {
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        fs::create_directories(Src());
        Result r = Cli({"--home", Home(), "--now", "2024.03.05 09:00", "session", "new", "--desc",
                        "c", "--source", Src(), "--dest", Dest(), "--active", "--time", "10:00",
                        "--weekdays", "all"});
        EXPECT_EQ(r.code, 0) << r.err;
    }
    std::string Home() const { return dir / "home"; }
    std::string Src() const { return dir / "src"; }
    std::string Dest() const { return dir / "dest"; }
    std::string Archive(const std::string& stamp, const std::string& year = "2024") const {
        return Dest() + "/" + year + "/0001/Data/" + stamp + ".prt";
    }
    void Put(const std::string& rel, const std::string& content) const {
        dir.Write("src/" + rel, content);
    }
    void Setting(const std::string& compression) const {
        dir.Write("home/pellmar.ini", "[Data]\r\nCompression=" + compression + "\r\n");
    }
    Result Run(const std::string& now, std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"--home", Home(), "--now", now, "run", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Cli(args);
    }

    testing::TempDir dir;
};

// The packed size of one member.
std::uint64_t Packed(const std::string& archive, const std::string& member) {
    archive::ZipReader reader(archive);
    const archive::ZipMember* m = reader.Find(member);
    return m ? m->packedSize : 0;
}

bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// unzip -t and Python's zipfile read every member and check its CRC.
std::string ToolsComplain(const std::string& archive) {
    std::string said;
    const std::string quoted = "'" + archive + "'";
    if (std::system(("unzip -tqq " + quoted + " >/dev/null 2>&1").c_str()) != 0)
        said += "unzip refuses " + archive + "\n";
    if (std::system(("python3 -c 'import sys, zipfile; "
                     "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                     quoted + " >/dev/null 2>&1")
                        .c_str()) != 0)
        said += "zipfile refuses " + archive + "\n";
    return said;
}

// Every file of `a` is in `b` with the same bytes, and the other way round.
void ExpectSameTree(const std::string& a, const std::string& b) {
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(a)) {
        if (!e.is_regular_file())
            continue;
        ++files;
        const std::string rel = fs::relative(e.path(), a).string();
        ASSERT_TRUE(fs::exists(b + "/" + rel)) << rel;
        EXPECT_EQ(testing::ReadFile(b + "/" + rel), testing::ReadFile(e.path().string())) << rel;
    }
    std::size_t other = 0;
    for (const auto& e : fs::recursive_directory_iterator(b))
        other += e.is_regular_file();
    EXPECT_EQ(other, files);
}

TEST(CliCompression, TheOptionWinsOverTheSettingAndEachReachesThePacker) {
    Workspace w;
    w.Put("text.txt", Words(400'000, 1));
    w.Setting("fast");
    // Each run in another year is that year's first run, so the text is
    // packed every time; its packed size tells the level used.
    const struct {
        const char* year;
        std::vector<std::string> option;
        const char* sameAs;  // a run that must have packed at the same level
    } runs[] = {
        {"2024", {"--compression", "fast"}, nullptr},
        {"2025", {"--compression", "normal"}, nullptr},
        {"2026", {"--compression", "small"}, nullptr},
        {"2027", {}, "2024"},                          // the setting: fast
        {"2028", {"--compression", "SMALL"}, "2026"},  // overrides it
    };
    std::map<std::string, std::uint64_t> size;
    for (const auto& r : runs) {
        Result res = w.Run(std::string(r.year) + ".03.05 10:00", r.option);
        ASSERT_EQ(res.code, 0) << r.year << ": " << res.err;
        size[r.year] = Packed(w.Archive(std::string(r.year) + "0305_1000", r.year), "text.txt");
        ASSERT_GT(size[r.year], 0u) << r.year;
        if (r.sameAs) {
            EXPECT_EQ(size[r.year], size[r.sameAs]) << r.year;
        }
    }
    EXPECT_GT(size["2024"], size["2025"]);  // fast packs larger than normal
    EXPECT_GT(size["2025"], size["2026"]);  // normal larger than small
}

TEST(CliCompression, MixedLevelsInOneArchiveAndAlongTheChainRestoreExactly) {
    Workspace w;
    w.Put("a.txt", Words(200'000, 1));
    w.Put("sub/b.txt", Words(50'000, 2));
    w.Put("sub/random.bin", Random(300'000, 3));
    w.Put("big/log.txt", Words(6 << 20, 4));  // above the size packed in chunks
    ASSERT_EQ(w.Run("2024.03.05 10:00", {"--compression", "small"}).code, 0);
    // The same minute again at another level: the archive is rewritten with
    // the old members as they were and the changed ones at the new level.
    w.Put("a.txt", Words(210'000, 5));
    w.Put("sub/new.txt", Words(30'000, 6));
    Result same = w.Run("2024.03.05 10:00", {"--compression", "fast"});
    ASSERT_EQ(same.code, 0) << same.err;
    w.Setting("normal");
    w.Put("big/log.txt", Words(5 << 20, 7));
    w.Put("sub/b.txt", Words(60'000, 8));
    ASSERT_EQ(w.Run("2024.03.05 11:00").code, 0);
    w.Put("sub/b.txt", Words(70'000, 9));
    ASSERT_EQ(w.Run("2024.03.05 12:00", {"--compression", "small"}).code, 0);

    if (Have("unzip") && Have("python3")) {
        for (const char* stamp : {"20240305_1000", "20240305_1100", "20240305_1200"}) {
            EXPECT_EQ(ToolsComplain(w.Archive(stamp)), "");
        }
    }
    const std::string target = w.dir / "restored";
    Result restored = Cli({"--home", w.Home(), "restore", w.Archive("20240305_1200"), target});
    ASSERT_EQ(restored.code, 0) << restored.out << restored.err;
    ExpectSameTree(w.Src(), target);
    Result verified = Cli({"--home", w.Home(), "verify", w.Dest()});
    EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
}

TEST(CliCompression, AnUnknownValueIsBadUsageNamingTheAllowedOnes) {
    Workspace w;
    w.Put("a.txt", "a");
    auto expectRefused = [&](const Result& r, const std::string& value, const char* what) {
        EXPECT_EQ(r.code, 2) << what << ": " << r.err;
        EXPECT_NE(r.err.find("'" + value + "'"), std::string::npos) << what << ": " << r.err;
        EXPECT_NE(r.err.find("fast, normal or small"), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_FALSE(fs::exists(w.Dest() + "/2024")) << what << ": nothing may run";
    };
    expectRefused(w.Run("2024.03.05 10:00", {"--compression", "tiny"}), "tiny", "option");
    expectRefused(w.Run("2024.03.05 10:00", {"--compression", ""}), "", "empty option");

    w.Setting("9");
    Result fromFile = w.Run("2024.03.05 10:00");
    expectRefused(fromFile, "9", "setting");
    EXPECT_NE(fromFile.err.find(w.Home() + "/pellmar.ini"), std::string::npos) << fromFile.err;
    expectRefused(Cli({"--home", w.Home(), "--now", "2024.03.05 10:00", "check"}), "9", "check");
    expectRefused(Cli({"--home", w.Home(), "daemon"}), "9", "daemon");

    // The option overrides the setting for the run, so the broken setting is not read.
    Result overridden = w.Run("2024.03.05 10:00", {"--compression", "normal"});
    EXPECT_EQ(overridden.code, 0) << overridden.err;

    Result help = Cli({"run", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--compression"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("fast, normal or small"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace pellmar::cli
