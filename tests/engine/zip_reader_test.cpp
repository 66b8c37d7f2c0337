// Reading archives made elsewhere, damaged archives, and safe extraction.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "archive_test_support.h"
#include "common/errors.h"
#include "engine/archive/extract.h"
#include "engine/archive/member_path.h"
#include "engine/archive/zip_reader.h"
#include "engine/archive/zip_writer.h"

namespace pellmar::archive {
namespace {

using namespace test;

// Tests the archive reader against fixture archives, damaged archives and ones written by
// ZipWriter. It also checks the piecewise MemberStream against whole reads, SafeMemberPath's
// refusal of names that leave the target, and extraction through ExtractMember and ExtractMany.
// Fixture builds each fixture path under the PELLMAR_TEST_DATA folder, so error messages can be
// searched for that full path. The Extraction fixture writes a two-member archive in SetUp into
// one scratch folder and extracts into another, so every extraction test starts with an empty
// target. A damaged fixture may be refused when it is opened or only when its members are read,
// and the tests accept either point.
std::string Fixture(const std::string& name) {
    return std::string(PELLMAR_TEST_DATA) + "/engine/" + name;
}

TEST(ReadArchive, TheSoundFixtureReadsAndVerifies) {
    ZipReader reader(Fixture("sound.prt"));
    ASSERT_EQ(reader.Members().size(), 3u);
    // Find returns a pointer or null; the directory is looked up by its name with the trailing
    // slash.
    EXPECT_TRUE(reader.Find("docs/")->isDirectory);
    EXPECT_EQ(reader.ReadMember(*reader.Find("stored.bin")).size(), 3000u);
    // VerifyArchive reports damage as a list of messages, so an empty list means no member was
    // found damaged.
    EXPECT_TRUE(VerifyArchive(reader).empty());
}

// Written by Info-ZIP zip: forced zip64 records, and a member streamed from
// standard input with a data descriptor.
TEST(ReadArchive, ArchivesOfOtherToolsRead) {
    ZipReader zip64(Fixture("infozip_zip64.zip"));
    EXPECT_TRUE(VerifyArchive(zip64).empty());
    ASSERT_NE(zip64.Find("sub/b.txt"), nullptr);
    EXPECT_EQ(zip64.ReadMember(*zip64.Find("a.txt")), "hello\n");
    EXPECT_TRUE(zip64.Find("a.txt")->madeOnUnix);
    ZipReader streamed(Fixture("infozip_data_descriptor.zip"));
    ASSERT_EQ(streamed.Members().size(), 1u);
    EXPECT_EQ(streamed.ReadMember(streamed.Members()[0]), "streamed\n");
}

// Each fixture carries the damage its name says; every one is reported as
// damage of that archive, at opening or when its members are read.
TEST(ReadArchive, DamagedArchivesGiveCorruptErrorsNamingTheArchive) {
    // Each name is opened and verified in turn. A CorruptError from the constructor skips the
    // member loop, and its message is checked in place of the first problem.
    for (const char* name :
         {"truncated.prt", "truncated_central_directory.prt", "flipped_crc.prt",
          "bad_compressed_data.prt", "bad_central_directory.prt", "bad_local_offset.prt",
          "local_offset_past_end.prt", "bad_end_record.prt", "bad_entry_count.prt",
          "no_end_record.prt", "zip64_field_missing.prt", "not_a_zip.prt", "empty.prt"}) {
        SCOPED_TRACE(name);
        const std::string path = Fixture(name);
        std::string message;
        try {
            ZipReader reader(path);
            auto problems = VerifyArchive(reader);
            // An ASSERT returns from the whole test, so the first fixture that opens and verifies
            // without a problem stops the later names from being checked at all.
            ASSERT_FALSE(problems.empty());
            message = problems.front();
            // Reading the damaged member itself throws as well.
            bool threw = false;
            // Every member is read, since the damaged one is not singled out; a single failing
            // read is enough to set threw.
            for (const auto& m : reader.Members()) {
                try {
                    reader.ReadMember(m);
                } catch (const CorruptError& e) {
                    threw = true;
                }
            }
            EXPECT_TRUE(threw);
        } catch (const CorruptError& e) {
            message = e.what();
        }
        // Whichever message was kept, from the constructor or from VerifyArchive, must carry both
        // the archive's full path and the word damaged.
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find("damaged"), std::string::npos) << message;
    }
}

// Pulls a member through a MemberStream in pieces of an odd size.
std::string Streamed(const ZipReader& reader, const ZipMember& member, std::size_t piece) {
    MemberStream stream(reader, member);
    std::string out;
    std::vector<unsigned char> buffer(piece);
    // Read returns 0 only at the end of the member, which ends the loop. With a piece of 1, every
    // byte takes its own call.
    while (std::size_t n = stream.Read(buffer.data(), buffer.size()))
        out.append(reinterpret_cast<const char*>(buffer.data()), n);
    EXPECT_EQ(stream.Read(buffer.data(), buffer.size()), 0u);  // stays at the end
    return out;
}

TEST(MemberStream, PiecesPulledMakeUpTheContentOfEveryKindOfMember) {
    ScratchDir dir;
    const std::string path = dir / "m.prt";
    // The empty member must give no bytes at all, while the large one makes the stream go through
    // packed input in more than one piece.
    const std::vector<std::pair<std::string, std::string>> members = {
        {"empty.txt", ""},
        {"random.bin", RandomBytes(300000, 1)},  // stored: it does not shrink
        {"small.txt", TextBytes(5000, 2)},
        {"large.txt", TextBytes(3u << 20, 3)},  // several pieces of packed input
    };
    {
        ZipWriter writer(path);
        for (const auto& [name, bytes] : members)
            writer.AddBytes(name, bytes, 1400000000);
        writer.Pack();
        writer.Commit();
    }
    ZipReader reader(path);
    for (const auto& [name, bytes] : members) {
        SCOPED_TRACE(name);
        const ZipMember* m = reader.Find(name);
        ASSERT_NE(m, nullptr);
        // The pieces are 1 byte, an odd 7777 bytes and 1048576 bytes, so reads are much smaller
        // than, out of step with, and larger than the smaller members.
        for (std::size_t piece : {1u, 7777u, 1u << 20})
            EXPECT_EQ(Streamed(reader, *m, piece), bytes);
        // Only ten bytes are pulled (none for the empty member) before Finish, which must still
        // end the stream without throwing.
        MemberStream partly(reader, *m);
        unsigned char first[10];
        partly.Read(first, sizeof first);
        EXPECT_NO_THROW(partly.Finish());
    }
}

// Streaming finds the same damage as reading a member whole, at the latest
// when Finish reaches the end.
TEST(MemberStream, DamageIsFoundAsByReadingWhole) {
    for (const char* name : {"flipped_crc.prt", "bad_compressed_data.prt", "truncated.prt",
                             "bad_local_offset.prt", "sound.prt"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<ZipReader> reader;
        try {
            // The reader is held in a unique_ptr so that a fixture refused at opening can be
            // skipped without leaving a reader in scope.
            reader = std::make_unique<ZipReader>(Fixture(name));
        } catch (const CorruptError&) {
            continue;  // refused at opening: no member to stream
        }
        for (const ZipMember& m : reader->Members()) {
            if (m.isDirectory)
                continue;
            bool wholeFails = false, streamFails = false;
            try {
                reader->ReadMember(m);
            } catch (const CorruptError&) {
                wholeFails = true;
            }
            try {
                MemberStream stream(*reader, m);
                // Finish is called without any Read, so it alone must go through the member far
                // enough to meet the same damage the whole read meets.
                stream.Finish();
            } catch (const CorruptError& e) {
                streamFails = true;
                EXPECT_NE(std::string(e.what()).find(Fixture(name)), std::string::npos);
            }
            EXPECT_EQ(streamFails, wholeFails) << m.name;
        }
    }
}

TEST(ReadArchive, AMissingArchiveIsAnErrorNamingIt) {
    // Any CorruptError fails the test, so a missing file must raise another Error that names the
    // path. The FAIL after the constructor catches an open that succeeded.
    try {
        ZipReader reader("/nonexistent/folder/x.prt");
        FAIL();
    } catch (const CorruptError&) {
        FAIL() << "a missing file is not damage";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/folder/x.prt"), std::string::npos);
    }
}

TEST(ReadArchive, WindowsArchivesGetTheirNamesDecodedAndDefaultRights) {
    ZipReader reader(Fixture("windows_names.prt"));
    const ZipMember* accented = reader.Find("árvíztűrő.txt");
    ASSERT_NE(accented, nullptr);
    EXPECT_EQ(reader.ReadMember(*accented), "tukorfurogep");
    // rawName keeps the name bytes as stored in the archive. Find accepts them as well as the
    // decoded name and returns the same member.
    EXPECT_EQ(accented->rawName, "\xe1rv\xedzt\xfbr\xf5.txt");
    EXPECT_EQ(reader.Find(accented->rawName), accented);
    EXPECT_FALSE(accented->madeOnUnix);
    // Without Unix rights in the archive, a member gets 0644, and the one marked read-only gets
    // 0444.
    EXPECT_EQ(accented->mode, 0644u);
    const ZipMember* inner = reader.Find("sub/inner.txt");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->mode, 0444u);  // the read-only attribute
    const ZipMember* folder = reader.Find("sub/");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_GT(accented->mtime, 0);  // from the DOS time
    // DiskName gives the name used on disk, which for these two members equals the decoded name.
    EXPECT_EQ(DiskName(*inner), "sub/inner.txt");
    EXPECT_EQ(DiskName(*accented), "árvíztűrő.txt");
}

TEST(SafeMemberPath, RefusesEveryNameThatLeavesTheTarget) {
    struct Case {
        const char* name;
        std::optional<std::string> expected;
    };
    // Names that are empty, absolute, begin with a drive letter followed by a slash or backslash,
    // are just a drive, or climb out with .. give nullopt. Kept names lose a leading ./, doubled
    // slashes and a trailing slash. A colon without a slash after it and a backslash elsewhere
    // stay as plain characters.
    const Case cases[] = {
        {"a.txt", "a.txt"},
        {"sub/dir/a.txt", "sub/dir/a.txt"},
        {"sub/dir/", "sub/dir"},
        {"./sub//a.txt", "sub/a.txt"},
        {"c:notes.txt", "c:notes.txt"},
        {"back\\slash.txt", "back\\slash.txt"},
        {"..", std::nullopt},
        {"../a.txt", std::nullopt},
        {"sub/../../a.txt", std::nullopt},
        {"sub/..", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"C:", std::nullopt},
        {"C:/Windows/a.txt", std::nullopt},
        {"c:\\Windows\\a.txt", std::nullopt},
        {"", std::nullopt},
        {"./", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeMemberPath(c.name), c.expected);
    }
    // The length 3 keeps the NUL byte inside the std::string, and such a name is refused.
    EXPECT_EQ(SafeMemberPath(std::string("a\0b", 3)), std::nullopt);
}

TEST(SafeMemberPath, TheEscapeFixtureKeepsOnlyItsHarmlessNames) {
    ZipReader reader(Fixture("escape_names.prt"));
    std::vector<std::string> safe;
    for (const auto& m : reader.Members())
        if (auto p = SafeMemberPath(m.name))
            safe.push_back(*p);
    // Of all the fixture's names, only these two pass SafeMemberPath, in member order.
    EXPECT_EQ(safe, (std::vector<std::string>{"ok.txt", "dot/ok2.txt"}));
}

// SetUp writes a.prt into scratch_ before each test, with a.txt at 0644 and sub/b.txt at 0666.
// target_ starts empty for each extraction.
class Extraction : public ::testing::Test {
  protected:
    void SetUp() override {
        archive_ = scratch_ / "a.prt";
        ZipWriter writer(archive_);
        writer.AddBytes("a.txt", "from the archive", 1400000000, 0644);
        writer.AddBytes("sub/b.txt", "bee", 1400000000, 0666);
        writer.Pack();
        writer.Commit();
    }
    ScratchDir scratch_;
    ScratchDir target_;
    std::string archive_;
};

TEST_F(Extraction, APlantedSymlinkIsReplacedNotWrittenThrough) {
    ScratchDir outside;
    WriteBytes(outside / "victim.txt", "precious");
    ::symlink((outside / "victim.txt").c_str(), (target_ / "a.txt").c_str());
    ZipReader reader(archive_);
    // The symlink at the target must be replaced by a regular file; writing through it would
    // change victim.txt outside the target folder.
    ExtractMember(reader, *reader.Find("a.txt"), target_ / "a.txt");
    EXPECT_EQ(ReadBytes(outside / "victim.txt"), "precious");
    EXPECT_TRUE(S_ISREG(StatOf(target_ / "a.txt").st_mode));
    EXPECT_EQ(ReadBytes(target_ / "a.txt"), "from the archive");
}

TEST_F(Extraction, ModesAreMaskedByTheUmaskAndNeverWorldWritableUnlessItAllows) {
    // The member's 0666 under umask 022 becomes 0644, and under umask 0 it stays 0666, so the
    // archive mode is masked by the umask rather than applied as is.
    mode_t old = ::umask(022);
    ZipReader reader(archive_);
    ExtractMember(reader, *reader.Find("sub/b.txt"), target_ / "sub/b.txt");
    EXPECT_EQ(StatOf(target_ / "sub/b.txt").st_mode & 0777, 0644u);
    ::umask(0);
    ExtractMember(reader, *reader.Find("sub/b.txt"), target_ / "sub/b2.txt");
    EXPECT_EQ(StatOf(target_ / "sub/b2.txt").st_mode & 0777, 0666u);
    ::umask(old);
}

TEST_F(Extraction, ADamagedMemberNeverReplacesTheFileAlreadyThere) {
    WriteBytes(target_ / "stored.bin", "the user's own file");
    // The fixture's stored.bin fails its check. The file already there keeps its bytes, and the
    // listing shows that nothing else is left beside it.
    ZipReader reader(Fixture("flipped_crc.prt"));
    EXPECT_THROW(ExtractMember(reader, *reader.Find("stored.bin"), target_ / "stored.bin"),
                 CorruptError);
    EXPECT_EQ(ReadBytes(target_ / "stored.bin"), "the user's own file");
    EXPECT_EQ(FolderEntries(target_.Path()), std::vector<std::string>{"stored.bin"});
}

TEST_F(Extraction, ACancelStopsABigMemberPartWayAndLeavesNoPartFile) {
    // Incompressible, so the member is big in the archive too.
    std::string bytes(24u << 20, '\0');
    // A linear congruential step seeded with 12345 supplies each byte from the top 8 bits of the
    // state, giving 24 MiB of repeatable bytes that deflate cannot shrink.
    std::uint32_t x = 12345;
    for (char& c : bytes)
        c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    const std::string big = scratch_ / "big.prt";
    {
        ZipWriter writer(big);
        writer.AddBytes("big.bin", bytes, 1400000000, 0644);
        writer.Pack();
        writer.Commit();
    }
    ZipReader reader(big);
    int asked = 0;
    // The cancel callback answers true on its second call, so one check passes before the
    // extraction stops with SilentStop and removes what it wrote.
    EXPECT_THROW(ExtractMember(reader, *reader.Find("big.bin"), target_ / "big.bin",
                               [&asked] { return ++asked >= 2; }),
                 SilentStop);
    EXPECT_EQ(asked, 2);  // stopped a few megabytes in, not at the end
    EXPECT_TRUE(FolderEntries(target_.Path()).empty());

    // ExtractMany on one thread polls its cancel option as well; the third poll stops it, and the
    // folder must again be empty.
    ExtractOptions options;
    options.threads = 1;
    int checks = 0;
    options.cancel = [&checks] { return ++checks >= 3; };
    EXPECT_THROW(ExtractMany({{&reader, reader.Find("big.bin"), target_ / "many.bin"}}, options),
                 SilentStop);
    EXPECT_EQ(checks, 3);
    EXPECT_TRUE(FolderEntries(target_.Path()).empty());
}

TEST_F(Extraction, ManyMembersFromSeveralArchivesEachTargetWrittenOnce) {
    const std::string newer = scratch_ / "b.prt";
    {
        ZipWriter writer(newer);
        writer.AddBytes("a.txt", "newer version", 1500000000);
        writer.AddDirectory("empty/", 1300000000, 0755);
        writer.Pack();
        writer.Commit();
    }
    ZipReader first(archive_), second(newer);
    std::vector<ExtractTask> tasks;
    // Targets come from SafeMemberPath of the raw names. Both archives hold a.txt, so two tasks
    // share one target, and the one from the later archive is written last.
    for (const ZipReader* r : {&first, &second})
        for (const auto& m : r->Members())
            tasks.push_back({r, &m, target_ / *SafeMemberPath(m.rawName)});
    // A target below a file cannot be written; the others still are.
    WriteBytes(target_ / "blocker", "a file");
    // The blocked task is added last, so only the last outcome may fail, and its error must name
    // that target.
    tasks.push_back({&first, first.Find("a.txt"), target_ / "blocker/a.txt"});
    int started = 0;
    ExtractOptions options;
    // The comparison adds 1 for each ItemStarts event and 0 for any other kind.
    options.progress = [&](const ZipProgress& p) { started += p.kind == ZipProgress::ItemStarts; };
    auto outcomes = ExtractMany(tasks, options);
    ASSERT_EQ(outcomes.size(), tasks.size());
    for (std::size_t i = 0; i + 1 < outcomes.size(); ++i)
        EXPECT_TRUE(outcomes[i].ok) << outcomes[i].error;
    EXPECT_FALSE(outcomes.back().ok);
    EXPECT_NE(outcomes.back().error.find("blocker/a.txt"), std::string::npos)
        << outcomes.back().error;
    EXPECT_EQ(ReadBytes(target_ / "a.txt"), "newer version");  // the later task wins
    EXPECT_EQ(ReadBytes(target_ / "sub/b.txt"), "bee");
    EXPECT_EQ(StatOf(target_ / "a.txt").st_mtim.tv_sec, 1500000000);
    // The empty directory from b.prt also gets its member time, 1300000000.
    EXPECT_EQ(StatOf(target_ / "empty").st_mtim.tv_sec, 1300000000);
    EXPECT_EQ(started, 3);  // a.txt once, sub/b.txt, and the blocked one
}

TEST_F(Extraction, AProgressHandlerThatStopsEndsTheExtractionCleanly) {
    ZipReader reader(archive_);
    std::vector<ExtractTask> tasks;
    for (const auto& m : reader.Members())
        tasks.push_back({&reader, &m, target_ / m.name});
    ExtractOptions options;
    options.threads = 2;
    // A SilentStop thrown by the handler at the first ItemStarts ends ExtractMany with that same
    // exception. Later, a plain Error thrown at ItemEnded comes out as an Error.
    options.progress = [](const ZipProgress& p) {
        if (p.kind == ZipProgress::ItemStarts)
            throw SilentStop();
    };
    EXPECT_THROW(ExtractMany(tasks, options), SilentStop);
    options.progress = [](const ZipProgress& p) {
        if (p.kind == ZipProgress::ItemEnded)
            throw Error("the display went away");
    };
    EXPECT_THROW(ExtractMany(tasks, options), Error);
}

TEST_F(Extraction, CancellingStopsWithASilentStop) {
    ZipReader reader(archive_);
    std::vector<ExtractTask> tasks;
    for (const auto& m : reader.Members())
        tasks.push_back({&reader, &m, target_ / m.name});
    ExtractOptions options;
    // cancel answers true from the first check, so neither target may exist afterwards.
    options.cancel = [] { return true; };
    EXPECT_THROW(ExtractMany(tasks, options), SilentStop);
    EXPECT_NE(::access((target_ / "a.txt").c_str(), F_OK), 0);
    EXPECT_NE(::access((target_ / "sub/b.txt").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace pellmar::archive
