// The compression choice: its words, its error, the cores the packer may
// use, and archives written at every level as the standard readers see them.

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "archive_test_support.h"
#include "common/errors.h"
#include "engine/archive/zip_reader.h"
#include "engine/archive/zip_writer.h"
#include "engine/compression_level.h"
#include "engine/run_request.h"
#include "engine/usable_cores.h"

namespace pellmar {
namespace {

using namespace archive::test;

// Checks the compression choice from end to end. ParseCompression and FormatCompression must
// round-trip the three words, and a bad word must raise an InputError that quotes it and lists the
// allowed ones. DeflateLevelOf must give rising levels, with Normal equal to the default
// RunOptions level. UsableCores is compared with the calling thread's affinity mask, then with a
// thread pinned to one CPU. The last test packs one tree at each level and checks the result with
// ZipReader and the external tools, then compares packed sizes. kAll holds the choices in Fast,
// Normal, Small order.
constexpr CompressionLevel kAll[] = {CompressionLevel::Fast, CompressionLevel::Normal,
                                     CompressionLevel::Small};

TEST(CompressionLevel, ReadsItsWordsInAnyCaseAndWritesThemBack) {
    const struct {
        const char* text;
        CompressionLevel level;
    } cases[] = {
        {"fast", CompressionLevel::Fast},     {"normal", CompressionLevel::Normal},
        {"small", CompressionLevel::Small},   {"FAST", CompressionLevel::Fast},
        {" Small ", CompressionLevel::Small}, {"Normal\t", CompressionLevel::Normal},
    };
    // Parsing ignores letter case and surrounding spaces or tabs, so " Small " and "Normal\t"
    // still match.
    for (const auto& c : cases)
        EXPECT_EQ(ParseCompression(c.text), c.level) << c.text;
    // The word FormatCompression gives must parse back to the same level for each choice.
    for (CompressionLevel level : kAll)
        EXPECT_EQ(ParseCompression(FormatCompression(level)), level);
}

TEST(CompressionLevel, AnythingElseIsAnErrorNamingTheValueAndTheAllowedOnes) {
    // The empty string, near misses, a number, two words joined by a comma or a space, and a
    // non-ASCII word must all be refused.
    for (const char* text : {"", "fastest", "6", "nomal", "fast,small", "small fast", "léna"}) {
        try {
            ParseCompression(text);
            // Reached only when ParseCompression returns; ADD_FAILURE records it and the loop goes
            // on to the next text.
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const InputError& e) {
            const std::string message = e.what();
            // The message must hold the rejected text inside single quotes, e.g. 'nomal'.
            EXPECT_NE(message.find(std::string("'") + text + "'"), std::string::npos) << message;
            for (const char* word : {"fast", "normal", "small"})
                EXPECT_NE(message.find(word), std::string::npos) << message;
        }
    }
}

TEST(CompressionLevel, NormalKeepsTheLevelRunsHadAndTheChoicesAreOrdered) {
    EXPECT_EQ(kDefaultCompression, CompressionLevel::Normal);
    // Normal must give the same deflate level as a default-built RunOptions, so a run that names
    // no choice and one that says normal pack alike.
    EXPECT_EQ(DeflateLevelOf(kDefaultCompression), RunOptions{}.level);
    EXPECT_LT(DeflateLevelOf(CompressionLevel::Fast), DeflateLevelOf(CompressionLevel::Normal));
    EXPECT_LT(DeflateLevelOf(CompressionLevel::Normal), DeflateLevelOf(CompressionLevel::Small));
    for (CompressionLevel level : kAll) {
        EXPECT_GE(DeflateLevelOf(level), 1);
        EXPECT_LE(DeflateLevelOf(level), 12);  // what libdeflate takes
    }
}

// The CPUs of the calling thread's affinity mask.
int AffinityCount() {
    // Gives -1 when the mask cannot be read, so the comparison in the test below then fails.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    return CPU_COUNT(&set);
}

TEST(UsableCores, FollowsTheAffinityMaskNotTheMachine) {
    EXPECT_EQ(static_cast<int>(UsableCores()), AffinityCount());
    // A thread held to one CPU (as `taskset -c 0` holds a process) sees one
    // core, however many the machine has.
    unsigned seen = 0;
    int pinned = -1;
    // The pinning happens on a separate thread so the test's own thread keeps its full mask;
    // sched_setaffinity with pid 0 changes only the calling thread.
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        ::sched_getaffinity(0, sizeof set, &set);
        // Pins to the first CPU the current mask allows, since CPU 0 may lie outside it.
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &set))
            ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        pinned = ::sched_setaffinity(0, sizeof set, &set);
        seen = UsableCores();
    }).join();
    // Both values are read only after join, so the lambda's writes are visible here.
    ASSERT_EQ(pinned, 0);
    EXPECT_EQ(seen, 1u);
}

bool HaveTool(const char* name) {
    // Asks the shell whether the tool is on PATH; a zero status means it was found.
    return RunCommand(std::string("command -v ") + name).status == 0;
}

// Whole members and members streamed in chunks, at each level: the archive
// must read back byte for byte with our reader, and libzip, Python's zipfile
// and unzip must accept it; text shrinks more the smaller the choice.
TEST(CompressionLevel, EveryLevelWritesMembersTheStandardReadersAccept) {
    if (!HaveTool("unzip") || !HaveTool("python3"))
        GTEST_SKIP() << "unzip or python3 is missing";
    ScratchDir dir;
    // The threshold below is 256 << 10 = 262144 bytes and the chunk 128 << 10 = 131072 bytes;
    // empty.txt and the 100000-byte random.bin stay under it. Random bytes barely compress, so
    // only the text members are compared across levels.
    const std::map<std::string, std::string> files = {
        {"text.txt", TextBytes(300'000, 1)},
        {"random.bin", RandomBytes(100'000, 2)},
        {"empty.txt", ""},
        {"big/text.log", TextBytes(700'000, 3)},  // over the threshold below: chunks
        {"big/mixed.dat", TextBytes(200'000, 4) + RandomBytes(200'000, 5)},
    };
    for (const auto& [name, content] : files) {
        // mkdir -p makes src and src/big and does no harm when repeated, so running it on each
        // pass covers every name.
        RunCommand("mkdir -p " + ShellQuote(dir / "src/big"));
        WriteBytes(dir / ("src/" + name), content);
    }
    // The packed size of the two text members at each level, summed for the comparison at the end.
    std::map<CompressionLevel, std::uint64_t> textPacked;
    for (CompressionLevel level : kAll) {
        SCOPED_TRACE(FormatCompression(level));
        const std::string archive = dir / (FormatCompression(level) + ".prt");
        archive::ZipWriterOptions options;
        options.level = DeflateLevelOf(level);
        options.bigFileThreshold = 256 << 10;
        options.chunkSize = 128 << 10;
        {
            archive::ZipWriter writer(archive, options);
            for (const auto& [name, content] : files)
                writer.AddFile(name, dir / ("src/" + name));
            for (const auto& result : writer.Pack())
                EXPECT_EQ(result.status, archive::PackStatus::Packed) << result.error;
            writer.Commit();
        }
        EXPECT_EQ(StandardToolsComplain(archive), "");
        archive::ZipReader reader(archive);
        for (const auto& [name, content] : files) {
            const archive::ZipMember* m = reader.Find(name);
            ASSERT_NE(m, nullptr) << name;
            EXPECT_EQ(reader.ReadMember(*m), content) << name;
        }
        textPacked[level] =
            reader.Find("text.txt")->packedSize + reader.Find("big/text.log")->packedSize;
    }
    // The inequalities are strict: each smaller choice must save bytes on text, not merely match
    // the one before.
    EXPECT_GT(textPacked[CompressionLevel::Fast], textPacked[CompressionLevel::Normal]);
    EXPECT_GT(textPacked[CompressionLevel::Normal], textPacked[CompressionLevel::Small]);
}

}  // namespace
}  // namespace pellmar
