// Members of other archives added to an archive as compressed bytes: what
// the forget relies on to move what kept points need out of dropped ones.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "archive_test_support.h"
#include "common/errors.h"
#include "common/files.h"
#include "engine/archive/zip_merge.h"
#include "engine/archive/zip_reader.h"
#include "engine/archive/zip_writer.h"
#include "support/scratch_mount.h"

namespace pellmar::archive {
namespace {

using namespace test;

// One member to write: its name, its content, the time and the mode bits passed to AddBytes.
struct Made {
    std::string name, bytes;
    std::int64_t mtime;
    std::uint32_t mode;
};

// Writes the folders first, each with the same time and mode 0750, then the members in the order
// given, and commits.
void MakeArchive(const std::string& path, const std::vector<Made>& members,
                 const std::vector<std::string>& folders = {}) {
    ZipWriter writer(path);
    for (const auto& f : folders)
        writer.AddDirectory(f, 1500000000, 0750);
    for (const auto& m : members)
        writer.AddBytes(m.name, m.bytes, m.mtime, m.mode);
    writer.Pack();
    writer.Commit();
}

// The raw bytes of a member as stored (compressed).
std::string PackedBytes(const ZipReader& reader, const ZipMember& m) {
    // Sized by packedSize and read from DataOffset, the buffer holds the stored, still compressed
    // bytes, so copies can be compared without decompressing.
    std::string out(m.packedSize, '\0');
    ::pread(reader.Fd(), out.data(), out.size(), static_cast<off_t>(reader.DataOffset(m)));
    return out;
}

// Pairs each name with its member in `from`, keeping the order given; a name the reader does not
// hold gives a null member.
std::vector<IncomingMember> Take(const ZipReader& from, const std::vector<std::string>& names) {
    std::vector<IncomingMember> out;
    for (const auto& n : names)
        out.push_back({&from, from.Find(n)});
    return out;
}

TEST(Merge, AddedMembersKeepTheirBytesTimesAndModesAndTheArchiveItsOwn) {
    ScratchDir dir;
    const std::string old = dir / "20240101_1000.prt", into = dir / "20240102_1000.prt";
    const std::string text = TextBytes(300000, 1), random = RandomBytes(50000, 2);
    MakeArchive(old,
                {{"dirnames.dda", "old catalogue", 1000, 0644},
                 {"docs/text.txt", text, 1111, 0600},
                 {"docs/random.bin", random, 2222, 0755},
                 {"gone.txt", "not wanted", 3333, 0644}},
                {"docs/"});
    MakeArchive(into, {{"dirnames.dda", "new catalogue", 4000, 0644},
                       {"new.txt", "added later", 4444, 0644}});
    ::chmod(into.c_str(), 0640);
    ZipReader from(old);
    std::map<std::string, std::string> packedBefore;
    // The stored bytes are captured before the merge, to show afterwards that they were copied
    // unchanged.
    for (const char* n : {"docs/text.txt", "docs/random.bin"})
        packedBefore[n] = PackedBytes(from, *from.Find(n));
    std::uint64_t size = 0;
    {
        ZipReader target(into);
        // docs/ and two of its files are taken; gone.txt is not, and must not appear in the
        // result.
        ArchiveMerge merge(target, Take(from, {"docs/", "docs/text.txt", "docs/random.bin"}));
        // MergedSize is read before Write and must equal the length of the file that Write
        // produces.
        size = merge.MergedSize();
        merge.Write();
    }
    EXPECT_EQ(StandardToolsComplain(into), "");
    EXPECT_EQ(StatOf(into).st_size, static_cast<off_t>(size));
    EXPECT_EQ(StatOf(into).st_mode & 0777, 0640u);
    // Only the two archives remain, so the merge left no temporary file behind.
    EXPECT_EQ(FolderEntries(dir.Path()),
              (std::vector<std::string>{"20240101_1000.prt", "20240102_1000.prt"}));

    ZipReader merged(into);
    std::vector<std::string> order;
    for (const auto& m : merged.Members())
        order.push_back(m.rawName);
    // The added members come first: they are the older ones.
    EXPECT_EQ(order, (std::vector<std::string>{"docs/", "docs/text.txt", "docs/random.bin",
                                               "dirnames.dda", "new.txt"}));
    for (const char* n : {"docs/text.txt", "docs/random.bin"}) {
        SCOPED_TRACE(n);
        const ZipMember* a = from.Find(n);
        const ZipMember* b = merged.Find(n);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(PackedBytes(merged, *b), packedBefore[n]);  // copied, not packed again
        EXPECT_EQ(b->crc, a->crc);
        EXPECT_EQ(b->method, a->method);
        EXPECT_EQ(b->mtime, a->mtime);
        EXPECT_EQ(b->mode, a->mode);
    }
    EXPECT_EQ(merged.ReadMember(*merged.Find("docs/text.txt")), text);
    EXPECT_EQ(merged.ReadMember(*merged.Find("docs/random.bin")), random);
    EXPECT_EQ(merged.ReadMember(*merged.Find("new.txt")), "added later");
    EXPECT_EQ(merged.ReadMember(*merged.Find("dirnames.dda")), "new catalogue");
    // The folder keeps the 0750 mode it was written with in MakeArchive.
    EXPECT_EQ(merged.Find("docs/")->mode, 0750u);
    EXPECT_EQ(merged.Find("gone.txt"), nullptr);
}

TEST(Merge, MembersOfSeveralArchivesComeInTheOrderGiven) {
    ScratchDir dir;
    const std::string a = dir / "a.prt", b = dir / "b.prt", into = dir / "c.prt";
    MakeArchive(a, {{"one.txt", "1", 1, 0644}, {"two.txt", "2", 2, 0644}, {"x.txt", "x", 3, 0644}});
    MakeArchive(b, {{"three.txt", "3", 4, 0644}});
    MakeArchive(into, {{"four.txt", "4", 5, 0644}});
    {
        ZipReader ra(a), rb(b), target(into);
        // The two members of a come first, in the order named, then three.txt from b; the target's
        // own four.txt follows them.
        std::vector<IncomingMember> incoming = Take(ra, {"one.txt", "two.txt"});
        incoming.push_back({&rb, rb.Find("three.txt")});
        ArchiveMerge(target, incoming).Write();
    }
    EXPECT_EQ(StandardToolsComplain(into), "");
    ZipReader merged(into);
    ASSERT_EQ(merged.Members().size(), 4u);
    const char* want[] = {"one.txt", "two.txt", "three.txt", "four.txt"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(merged.Members()[i].rawName, want[i]);
    EXPECT_EQ(merged.ReadMember(merged.Members()[2]), "3");
}

// Archives written where no seek is possible carry their sizes after the
// data: such a member is copied with them.
TEST(Merge, AMemberWhoseSizesFollowItsDataIsCopiedWithThem) {
    ScratchDir dir;
    const std::string streamed = dir / "streamed.zip", into = dir / "into.prt";
    const std::string script =
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.stdout.buffer,'w',zipfile.ZIP_DEFLATED)\n"
        "z.writestr('s/a.txt','streamed text '*500)\n"
        "z.writestr('s/b.txt','second')\n"
        "z.close()\n";
    // Piping through cat leaves Python's stdout unseekable, so zipfile has to write the sizes
    // after each member's data.
    ASSERT_EQ(
        RunCommand("python3 -c " + ShellQuote(script) + " | cat > " + ShellQuote(streamed)).status,
        0);
    MakeArchive(into, {{"own.txt", "own", 1, 0644}});
    {
        ZipReader from(streamed), target(into);
        // Bit 3 (0x0008) of the zip flags marks a member whose sizes follow its data; the test
        // checks the source really uses it before merging.
        ASSERT_TRUE(from.Find("s/a.txt")->flags & 0x0008);
        ArchiveMerge(target, Take(from, {"s/a.txt", "s/b.txt"})).Write();
    }
    EXPECT_EQ(StandardToolsComplain(into), "");
    ZipReader merged(into);
    std::string want;
    // Builds 'streamed text ' 500 times, the same string the Python script multiplied.
    for (int i = 0; i < 500; ++i)
        want += "streamed text ";
    EXPECT_EQ(merged.ReadMember(*merged.Find("s/a.txt")), want);
    EXPECT_EQ(merged.ReadMember(*merged.Find("s/b.txt")), "second");
}

TEST(Merge, ANameTheArchiveHoldsOrOneGivenTwiceIsRefusedAndNothingChanges) {
    ScratchDir dir;
    const std::string a = dir / "a.prt", into = dir / "b.prt";
    MakeArchive(a, {{"same.txt", "old", 1, 0644}, {"other.txt", "o", 1, 0644}});
    MakeArchive(into, {{"same.txt", "new", 2, 0644}});
    const std::string before = ReadBytes(into);
    ZipReader from(a), target(into);
    // A name the target already holds is refused when the merge is built, before Write is called.
    EXPECT_THROW(ArchiveMerge(target, Take(from, {"same.txt"})), Error);
    // The same name requested twice is refused in the same way.
    EXPECT_THROW(ArchiveMerge(target, Take(from, {"other.txt", "other.txt"})), Error);
    EXPECT_EQ(ReadBytes(into), before);
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"a.prt", "b.prt"}));
}

// Merges `names` of `from` into `into`, which must fail with E whose text
// names `named` (when given); the archive must stay byte for byte as it was
// and nothing may be left beside the two.
template <class E>
void ExpectFailedMerge(const std::string& from, const std::string& into,
                       const std::vector<std::string>& names, const std::string& named,
                       const CancelCheck& cancel = {}) {
    // The target's bytes are captured first; the readers live only in the inner block, so they are
    // closed before the archive is read again.
    const std::string before = ReadBytes(into);
    {
        ZipReader source(from), target(into);
        try {
            ArchiveMerge(target, Take(source, names)).Write(cancel);
            // ADD_FAILURE rather than FAIL, so the checks on the archive below still run when the
            // merge wrongly succeeds.
            ADD_FAILURE() << "the merge did not fail";
        } catch (const E& e) {
            // An empty `named` skips the text check, for errors whose wording the caller does not
            // care about.
            if (!named.empty()) {
                EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_EQ(ReadBytes(into), before);
    // Only the two archives may be left in their folder.
    EXPECT_EQ(FolderEntries(FolderOf(into)),
              (std::vector<std::string>{NameOf(from), NameOf(into)}));
}

TEST(Merge, ADamagedLocalHeaderInTheGivingArchiveIsNamedAndNothingChanges) {
    ScratchDir dir;
    const std::string a = dir / "20240101_1000.prt", into = dir / "20240102_1000.prt";
    MakeArchive(a, {{"x.txt", TextBytes(5000, 3), 1, 0644}});
    MakeArchive(into, {{"y.txt", "y", 2, 0644}});
    std::string bytes = ReadBytes(a);
    bytes[0] = 'X';  // the first member's local header
    WriteBytes(a, bytes);
    // The CorruptError must name the giving archive a, the one whose header was damaged, not the
    // target.
    ExpectFailedMerge<CorruptError>(a, into, {"x.txt"}, a);
}

TEST(Merge, AStopLeavesTheArchiveAsItWasAndNoTemporaryFile) {
    ScratchDir dir;
    const std::string a = dir / "a.prt", into = dir / "b.prt";
    MakeArchive(a, {{"x.txt", RandomBytes(10000, 4), 1, 0644}});
    MakeArchive(into, {{"y.txt", "y", 2, 0644}});
    // A cancel check that answers true every time must stop the merge with SilentStop and leave
    // the target unchanged.
    ExpectFailedMerge<SilentStop>(a, into, {"x.txt"}, "", [] { return true; });
}

TEST(Merge, AFullDiskFailsTheMergeNamingTheArchiveAndKeepsItWhole) {
    ScratchDir dir;
    const std::string disk = dir / "disk";
    // The 1 MiB tmpfs holds the 600 KiB random member once, but not a second merged copy of it
    // beside both archives, so the merge runs out of space.
    pellmar::testing::ScratchMount mount("tmpfs", disk, "tmpfs", 0, "size=1m");
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    const std::string a = disk + "/a.prt", into = disk + "/b.prt";
    MakeArchive(a, {{"big.bin", RandomBytes(600 << 10, 5), 1, 0644}});
    MakeArchive(into, {{"y.txt", "y", 2, 0644}});
    // The error must name the target archive, and the target must keep its old bytes.
    ExpectFailedMerge<Error>(a, into, {"big.bin"}, into);
}

}  // namespace
}  // namespace pellmar::archive
